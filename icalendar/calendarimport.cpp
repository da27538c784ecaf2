// Import: the events of an iCalendar file that map exactly onto the program's five kinds.
#include "icalendar/calendarimport.h"

#include "dates/calendarmath.h"
#include "events/counted.h"
#include "events/textlimit.h"
#include "icalendar/calendarexport.h"
#include "icalendar/calendarlayout.h"
#include "icalendar/emptytext.h"
#include "icalendar/eventcomponent.h"
#include "icalendar/icalhandles.h"
#include "icalendar/libicalsetup.h"
#include "icalendar/recurrence.h"
#include "icalendar/shapedstart.h"

#include <QHash>

#include <algorithm>
#include <optional>
#include <variant>

namespace {

// The physical lines of bytes, each without its line feed, one at a time: a file of a hundred
// thousand events has millions of them, too many to copy.
template <typename Visit> void forEachPhysicalLine(QByteArrayView bytes, Visit visit)
{
    for (qsizetype at = 0; at <= bytes.size();) {
        qsizetype stop = bytes.indexOf('\n', at);
        if (stop < 0)
            stop = bytes.size();
        if (!visit(bytes.sliced(at, stop - at)))
            return;
        at = stop + 1;
    }
}

// Why a line is too long for the reader, physically or with the physical lines folded into it
// joined (a property folded over thousands of lines is one line to the reader); empty when none
// is.
QString longLineProblem(QByteArrayView bytes)
{
    QString problem;
    qsizetype number = 0;
    qsizetype unfolded = 0;
    qsizetype unfoldedFrom = 0;
    forEachPhysicalLine(bytes, [&](QByteArrayView line) {
        ++number;
        if (line.size() > LongestLine) {
            problem = QStringLiteral("line %1 is longer than %2 bytes").arg(number).arg(LongestLine);
            return false;
        }
        const bool continues = number > 1 && (line.startsWith(' ') || line.startsWith('\t'));
        const qsizetype length = line.endsWith('\r') ? line.size() - 1 : line.size();
        if (continues) {
            unfolded += length - 1;
        } else {
            unfolded = length;
            unfoldedFrom = number;
        }
        if (unfolded > LongestLine) {
            problem = QStringLiteral("line %1 is longer than %2 bytes with its folded lines joined")
                          .arg(unfoldedFrom)
                          .arg(LongestLine);
            return false;
        }
        return true;
    });
    return problem;
}

// The first or the last line of bytes that is not blank, trimmed and in capitals.
QByteArray outerLine(QByteArrayView bytes, bool first)
{
    QByteArray found;
    forEachPhysicalLine(bytes, [&](QByteArrayView line) {
        if (!line.trimmed().isEmpty())
            found = line.trimmed().toByteArray().toUpper();
        return !(first && !found.isEmpty());
    });
    return found;
}

// Why the bytes cannot be an iCalendar file at all; empty when they may be one.
QString fileProblem(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("the file is empty");
    const bool controls = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u == 0x7f;
    });
    if (controls || !QByteArrayView(bytes).isValidUtf8())
        return QStringLiteral("the file holds binary data, not iCalendar text");

    const QString tooLong = longLineProblem(bytes);
    if (!tooLong.isEmpty())
        return tooLong;
    QByteArray opening = outerLine(bytes, true);
    if (opening.startsWith("\xEF\xBB\xBF"))
        opening.remove(0, 3);
    if (opening != "BEGIN:VCALENDAR")
        return QStringLiteral("it is not an iCalendar file (it does not begin with BEGIN:VCALENDAR)");
    if (outerLine(bytes, false) != "END:VCALENDAR")
        return QStringLiteral("it is cut short (it does not end with END:VCALENDAR)");
    return {};
}

// The line of each component's BEGIN line, by component name, in the order of the file: libical
// keeps no line numbers, and the components come back in the order they were written.
QHash<QByteArray, QList<int>> beginLines(const QByteArray &bytes)
{
    QHash<QByteArray, QList<int>> lines;
    int number = 0;
    for (const QByteArray &line : bytes.split('\n')) {
        ++number;
        const QByteArray upper = line.trimmed().toUpper();
        if (upper.startsWith("BEGIN:"))
            lines[upper.mid(6)].append(number);
    }
    return lines;
}

QString zoneName(const icaltimezone *zone)
{
    if (zone == icaltimezone_get_utc_timezone())
        return QStringLiteral("UTC");
    auto *writable = const_cast<icaltimezone *>(zone);
    const char *location = icaltimezone_get_location(writable);
    return QString::fromUtf8(location ? location : icaltimezone_get_tzid(writable));
}

// A wall-clock date and time of day.
struct WallTime
{
    QDate date;
    int hour = 0;
    int minute = 0;

    QString text() const
    {
        return date.toString(Qt::ISODate) +
               QStringLiteral(" %1:%2").arg(hour, 2, 10, QLatin1Char('0')).arg(minute, 2, 10, QLatin1Char('0'));
    }
    bool operator==(const WallTime &other) const
    {
        return date == other.date && hour == other.hour && minute == other.minute;
    }
};

// Where an event starts: its first occurrence as the file writes it and in local time, and the
// shape of its rule when it recurs.
struct Start
{
    WallTime written;
    WallTime local;
    std::optional<Shape> shape;
};

// The first error libical's reader found in component's own lines; empty when it found none. An
// empty text (a DESCRIPTION: line with nothing after it) is no error: the component reads as one
// without that property, as another program that wrote it means.
QString libicalError(icalcomponent *component)
{
    for (icalproperty *error = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY); error;
         error = icalcomponent_get_next_property(component, ICAL_XLICERROR_PROPERTY)) {
        if (!isEmptyTextError(error))
            return QString::fromUtf8(icalproperty_get_xlicerror(error));
    }
    return {};
}

QString twoDigits(int value)
{
    return QStringLiteral("%1").arg(value, 2, 10, QLatin1Char('0'));
}

// Why a date and time, as libical read it from the file, names no moment of the calendar;
// empty when it names one.
QString momentProblem(const icaltimetype &time)
{
    const QString date = QStringLiteral("%1-%2-%3")
                             .arg(time.year, 4, 10, QLatin1Char('0'))
                             .arg(twoDigits(time.month), twoDigits(time.day));
    if (!QDate(time.year, time.month, time.day).isValid())
        return QStringLiteral("its start %1 is no date").arg(date);
    if (isOmittedDay(time.day, time.month, time.year))
        return QStringLiteral("its start %1 is a day the calendar does not have (left out in the change of "
                              "September 1752)")
            .arg(date);
    if (!time.is_date && (time.hour > 23 || time.minute > 59 || time.second > 60))
        return QStringLiteral("its start time %1:%2:%3 is no time of day")
            .arg(twoDigits(time.hour), twoDigits(time.minute), twoDigits(time.second));
    return {};
}

// The ACTION of an alarm that shows no text on the screen (AUDIO, EMAIL, ...) as the file names
// it; empty for DISPLAY and for an alarm without ACTION.
QString alarmAction(icalcomponent *alarm)
{
    icalproperty *action = icalcomponent_get_first_property(alarm, ICAL_ACTION_PROPERTY);
    if (!action || icalproperty_get_action(action) == ICAL_ACTION_DISPLAY)
        return {};
    return QString::fromUtf8(icalproperty_get_value_as_string(action));
}

// Reads one VEVENT. Either the event, or why it is left out.
class EventReader
{
public:
    EventReader(icalcomponent *vevent, const QString &origin, QStringList &notes)
        : vevent_(vevent), origin_(origin), notes_(notes)
    {
    }

    std::variant<Event, QString> read();

private:
    void note(const QString &text) { notes_ << origin_ + QStringLiteral(": ") + text; }
    // Why the component as a whole is left out before its times are read; empty when it is not.
    QString componentProblem() const;
    // DTSTART with its zone, or why there is none the program can use.
    std::variant<icaltimetype, QString> startTime() const;
    // The first occurrence and the rule's shape: the rule's parts are checked before any
    // occurrence is searched for.
    std::variant<Start, QString> firstStart(const icaltimetype &start);
    // start.local made a local wall time, each change noted; or why it cannot be one.
    QString localise(const icaltimetype &first, Start &start);
    // The event of the start's kind, or why the kind cannot keep it.
    std::variant<Event, QString> eventAt(const Start &start, const QString &text) const;
    // SUMMARY, cut to the longest text an event keeps (noted).
    QString text();
    // The notices of the VALARMs that map; each one that does not is noted.
    QList<int> notices();

    icalcomponent *vevent_;
    const QString &origin_;
    QStringList &notes_;
};

std::variant<Event, QString> EventReader::read()
{
    const QString problem = componentProblem();
    if (!problem.isEmpty())
        return problem;
    const std::variant<icaltimetype, QString> startTime = this->startTime();
    if (const QString *reason = std::get_if<QString>(&startTime))
        return *reason;
    std::variant<Start, QString> start = firstStart(std::get<icaltimetype>(startTime));
    if (const QString *reason = std::get_if<QString>(&start))
        return *reason;
    std::variant<Event, QString> event = eventAt(std::get<Start>(start), text());
    if (Event *stored = std::get_if<Event>(&event)) {
        for (const int minutes : notices())
            stored->addNotify(minutes);
    }
    return event;
}

QString EventReader::componentProblem() const
{
    const QString error = libicalError(vevent_);
    if (!error.isEmpty())
        return QStringLiteral("libical could not read it: %1").arg(error);
    if (icalcomponent_get_first_property(vevent_, ICAL_RECURRENCEID_PROPERTY))
        return QStringLiteral("it changes one occurrence of a repeating event (RECURRENCE-ID)");
    if (icalcomponent_get_status(vevent_) == ICAL_STATUS_CANCELLED)
        return QStringLiteral("it is cancelled");
    if (icalcomponent_get_first_property(vevent_, ICAL_EXDATE_PROPERTY))
        return QStringLiteral("it leaves out some of its dates (EXDATE)");
    if (icalcomponent_get_first_property(vevent_, ICAL_RDATE_PROPERTY))
        return QStringLiteral("it adds dates to its rule (RDATE)");
    if (icalcomponent_count_properties(vevent_, ICAL_RRULE_PROPERTY) > 1)
        return QStringLiteral("it has several rules (RRULE)");
    return {};
}

std::variant<icaltimetype, QString> EventReader::startTime() const
{
    icalproperty *startProperty = icalcomponent_get_first_property(vevent_, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return QStringLiteral("it has no start (DTSTART)");
    icaltimetype start = icalcomponent_get_dtstart(vevent_);
    if (icaltime_is_null_time(start))
        return QStringLiteral("it has no start (DTSTART)");
    const QString problem = momentProblem(start);
    if (!problem.isEmpty())
        return problem;
    if (icalparameter *tzid = icalproperty_get_first_parameter(startProperty, ICAL_TZID_PARAMETER);
        tzid && !start.zone) {
        // A TZID without its VTIMEZONE: libical's own zones know the common names.
        const char *name = icalparameter_get_tzid(tzid);
        start.zone = icaltimezone_get_builtin_timezone(name);
        if (!start.zone)
            return QStringLiteral("its time zone %1 is unknown").arg(QString::fromUtf8(name));
    }
    return start;
}

std::variant<Start, QString> EventReader::firstStart(const icaltimetype &start)
{
    Start found;
    icaltimetype first = start;
    if (icalproperty *property = icalcomponent_get_first_property(vevent_, ICAL_RRULE_PROPERTY)) {
        const icalrecurrencetype rule = icalproperty_get_rrule(property);
        const bool bounded = rule.count > 0 || !icaltime_is_null_time(rule.until);
        // An endless rule must have one of the kinds' shapes; a bounded one must occur only
        // once. Either way no search starts before the rule's parts say it may find something.
        if (!bounded) {
            const std::variant<Shape, QString> shape = shapeOf(rule);
            if (const QString *reason = std::get_if<QString>(&shape))
                return *reason + ruleText(rule);
            found.shape = std::get<Shape>(shape);
        }
        const QString impossible = unsearchableProblem(rule);
        if (!impossible.isEmpty())
            return impossible + ruleText(rule);
        if (found.shape && startFallsOnShape(*found.shape, QDate(start.year, start.month, start.day))) {
            const QString reason = localise(start, found);
            if (!reason.isEmpty())
                return reason;
            return found;
        }
        const FirstOccurrences occurrences = firstOccurrences(rule, start);
        if (occurrences.times.empty() || (bounded && occurrences.times.size() == 1 && occurrences.searchBounded))
            return (occurrences.searchBounded
                        ? QStringLiteral("its occurrences are too far apart to be found within %1 steps of its rule")
                              .arg(OccurrenceSearchSteps)
                        : QStringLiteral("it has no occurrence")) +
                   ruleText(rule);
        if (bounded && occurrences.times.size() > 1)
            return (rule.count > 0 ? QStringLiteral("it repeats a limited number of times")
                                   : QStringLiteral("it repeats until a date")) +
                   ruleText(rule);
        first = occurrences.times.front();
    }
    const QString reason = localise(first, found);
    if (!reason.isEmpty())
        return reason;
    return found;
}

QString EventReader::localise(const icaltimetype &first, Start &start)
{
    start.written = {QDate(first.year, first.month, first.day), first.hour, first.minute};
    if (!start.written.date.isValid())
        return QStringLiteral("its start is no date");
    start.local = start.written;
    if (first.is_date) {
        start.local.hour = AllDayTime.hour();
        start.local.minute = AllDayTime.minute();
        note(QStringLiteral("all-day, stored at %1").arg(AllDayTime.toString(QStringLiteral("HH:mm"))));
    } else if (first.zone && zoneName(first.zone).toUtf8() != localZoneName()) {
        // In the local zone itself a wall time stays as written, even one that a change of summer
        // time skips or repeats; any other zone is converted at the first occurrence.
        const QDateTime moment =
            QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(first, first.zone)), Qt::LocalTime);
        start.local = {moment.date(), moment.time().hour(), moment.time().minute()};
        if (!(start.local == start.written))
            note(QStringLiteral("converted from %1 %2 to local time %3")
                     .arg(zoneName(first.zone), start.written.text(), start.local.text()));
    }
    const QDate &date = start.local.date;
    if (date.year() < 1 || date.year() > 9999)
        return QStringLiteral("its start is outside the years 1 to 9999");
    if (!start.shape && isOmittedDay(date.day(), date.month(), date.year()))
        return QStringLiteral("it falls on %1, a day the calendar does not have (left out in the change of "
                              "September 1752)")
            .arg(date.toString(Qt::ISODate));
    return {};
}

std::variant<Event, QString> EventReader::eventAt(const Start &start, const QString &text) const
{
    const WallTime &written = start.written;
    const WallTime &local = start.local;
    const std::optional<Shape> &shape = start.shape;
    const int shift = int(written.date.daysTo(local.date));
    if (!shape)
        return Event(local.date.year(), local.date.month(), local.date.day(), text, local.hour, local.minute);
    if (shape->kind == Event::Weekday) {
        const int writtenWeekday = written.date.dayOfWeek() % 7;
        const int weekday = shape->weekday >= 0 ? shape->weekday : writtenWeekday;
        return Event(DayName((weekday + shift + 7) % 7), text, local.hour, local.minute);
    }
    if (shift != 0)
        return QStringLiteral("in the local time zone it moves to another day, which its rule cannot follow");
    if (shape->kind == Event::MonthDay)
        return Event(shape->monthDay ? shape->monthDay : written.date.day(), text, local.hour, local.minute);
    if (shape->kind == Event::MonthWkday)
        return Event(DayName(shape->weekday), shape->week, text, local.hour, local.minute);
    const int month = shape->month ? shape->month : written.date.month();
    const int day = shape->monthDay ? shape->monthDay : written.date.day();
    if (!QDate(2000, month, day).isValid())
        return QStringLiteral("its date %1-%2 is no day of a year").arg(month).arg(day);
    return Event(month, day, text, local.hour, local.minute);
}

QString EventReader::text()
{
    // A carriage return inside a line is no line break, and libical drops it when it writes the
    // text: the event keeps the text that a file written from it says.
    const QString summary = QString::fromUtf8(icalcomponent_get_summary(vevent_)).remove(QLatin1Char('\r'));
    if (!exceedsEventText(summary))
        return summary;
    const QString kept = boundedEventText(summary);
    note(QStringLiteral("its text was cut to its first %1 of %2 bytes (an event keeps at most %3)")
             .arg(kept.toUtf8().size())
             .arg(summary.toUtf8().size())
             .arg(LongestEventText));
    return kept;
}

QList<int> EventReader::notices()
{
    QList<int> found;
    for (icalcomponent *alarm = icalcomponent_get_first_component(vevent_, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent_, ICAL_VALARM_COMPONENT)) {
        const std::variant<int, QString> notice = alarmNotice(alarm);
        if (const QString *problem = std::get_if<QString>(&notice)) {
            note(QStringLiteral("a notice left out: %1").arg(*problem));
            continue;
        }
        const int minutes = std::get<int>(notice);
        found << minutes;
        if (const QString action = alarmAction(alarm); !action.isEmpty())
            note(QStringLiteral("its %1 alarm became a notice on the screen, %2 before the start")
                     .arg(action, counted(minutes, "minute")));
    }
    return found;
}

QString componentNoun(icalcomponent_kind kind)
{
    switch (kind) {
    case ICAL_VTODO_COMPONENT:
        return QStringLiteral("a to-do (VTODO) is no event");
    case ICAL_VJOURNAL_COMPONENT:
        return QStringLiteral("a journal entry (VJOURNAL) is no event");
    case ICAL_VFREEBUSY_COMPONENT:
        return QStringLiteral("free/busy time (VFREEBUSY) is no event");
    default:
        return QStringLiteral("a %1 is no event").arg(QString::fromUtf8(icalcomponent_kind_to_string(kind)));
    }
}

} // namespace

namespace {

// Where the events of a reading go: false from it stops the reading.
using FoundSink = std::function<bool(FoundEvent &&found)>;

// Reads one component found in a calendar: an event that maps goes to found, anything else is
// reported. line is the number of its BEGIN line, 0 when not known. False when found asked to
// stop.
bool readComponent(icalcomponent *component, int line, CalendarReading &reading, const FoundSink &found)
{
    const icalcomponent_kind kind = icalcomponent_isa(component);
    if (kind == ICAL_VTIMEZONE_COMPONENT || kind == ICAL_X_COMPONENT)
        return true;
    const QString at = line > 0 ? QStringLiteral(" (line %1)").arg(line) : QString();
    const char *summary = icalcomponent_get_summary(component);
    const QString origin = QLatin1Char('"') + QString::fromUtf8(summary ? summary : "") + QLatin1Char('"') + at;
    if (kind != ICAL_VEVENT_COMPONENT) {
        reading.skipped << QStringLiteral("skipped %1: %2").arg(origin, componentNoun(kind));
        return true;
    }
    std::variant<Event, QString> result = readEventComponent(component, origin, reading.notes);
    if (const QString *reason = std::get_if<QString>(&result)) {
        reading.skipped << QStringLiteral("skipped %1: %2").arg(origin, *reason);
        return true;
    }
    return found({std::get<Event>(std::move(result)), origin});
}

IcalComponentPtr parsed(QByteArrayView text)
{
    // libical reads a text that ends in a zero byte.
    const QByteArray terminated = text.toByteArray();
    return IcalComponentPtr(icalparser_parse_string(terminated.constData()));
}

// The whole text parsed as one tree: the way for a text whose components do not pair up, which
// libical reads and judges as it can.
CalendarReading readWhole(const QByteArray &text, const FoundSink &found)
{
    CalendarReading reading;
    const IcalComponentPtr root = parsed(text);
    std::vector<icalcomponent *> calendars;
    if (root && icalcomponent_isa(root.get()) == ICAL_VCALENDAR_COMPONENT) {
        calendars.push_back(root.get());
    } else if (root && icalcomponent_isa(root.get()) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent *c = icalcomponent_get_first_component(root.get(), ICAL_VCALENDAR_COMPONENT); c;
             c = icalcomponent_get_next_component(root.get(), ICAL_VCALENDAR_COMPONENT))
            calendars.push_back(c);
    }
    if (calendars.empty()) {
        reading.error = QStringLiteral("it is not an iCalendar file (libical found no VCALENDAR in it)");
        return reading;
    }
    for (icalcomponent *calendar : calendars) {
        const QString error = libicalError(calendar);
        if (!error.isEmpty()) {
            reading.error = QStringLiteral("libical could not read it: %1").arg(error);
            return reading;
        }
    }

    const QHash<QByteArray, QList<int>> lines = beginLines(text);
    QHash<QByteArray, int> seen;
    for (icalcomponent *calendar : calendars) {
        for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT)) {
            const QByteArray name = QByteArray(icalcomponent_kind_to_string(icalcomponent_isa(c))).toUpper();
            const int index = seen[name]++;
            const QList<int> &at = lines[name];
            if (!readComponent(c, index < at.size() ? at[index] : 0, reading, found))
                return reading;
        }
    }
    return reading;
}

// The calendars one component at a time: each calendar's own properties and time zones are
// parsed once, as the parent through which its events find their zones, and every other
// component is parsed, read and freed in turn, so that the memory an import takes does not
// grow with the file.
CalendarReading readByComponent(const std::vector<CalendarText> &calendars, const FoundSink &found)
{
    CalendarReading reading;
    for (const CalendarText &calendar : calendars) {
        QByteArray head = "BEGIN:VCALENDAR\r\n" + calendar.properties;
        for (const CalendarComponentText &component : calendar.components) {
            if (component.name == "VTIMEZONE")
                head += component.text;
        }
        head += "END:VCALENDAR\r\n";
        const IcalComponentPtr parent = parsed(head);
        const QString error = parent && icalcomponent_isa(parent.get()) == ICAL_VCALENDAR_COMPONENT
                                  ? libicalError(parent.get())
                                  : QStringLiteral("its VCALENDAR could not be parsed");
        if (!error.isEmpty()) {
            reading.error = QStringLiteral("libical could not read it: %1").arg(error);
            return reading;
        }
        for (const CalendarComponentText &component : calendar.components) {
            if (component.name == "VTIMEZONE")
                continue;
            IcalComponentPtr child = parsed(component.text);
            if (!child || icalcomponent_isa(child.get()) == ICAL_XROOT_COMPONENT) {
                // libical nests its lines otherwise than their BEGIN and END lines say.
                reading.skipped << QStringLiteral(
                                       "skipped the %1 at line %2: libical could not read it as one component")
                                       .arg(QString::fromLatin1(component.name))
                                       .arg(component.line);
                continue;
            }
            icalcomponent_add_component(parent.get(), child.get());
            const bool more = readComponent(child.get(), component.line, reading, found);
            icalcomponent_remove_component(parent.get(), child.get());
            if (!more)
                return reading;
        }
    }
    return reading;
}

} // namespace

namespace {

CalendarReading readCalendarInto(const QByteArray &bytes, const FoundSink &found)
{
    prepareLibical();
    CalendarReading reading;
    reading.error = fileProblem(bytes);
    if (!reading.error.isEmpty())
        return reading;

    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    if (const std::optional<std::vector<CalendarText>> layout = calendarLayout(text))
        return readByComponent(*layout, found);
    return readWhole(text, found);
}

} // namespace

CalendarReading readCalendar(const QByteArray &bytes)
{
    CalendarReading reading;
    std::vector<FoundEvent> events;
    reading = readCalendarInto(bytes, [&events](FoundEvent &&found) {
        events.push_back(std::move(found));
        return true;
    });
    reading.events = std::move(events);
    return reading;
}

CalendarReading readCalendar(const QByteArray &bytes, const std::function<bool(FoundEvent &&found)> &found)
{
    return readCalendarInto(bytes, found);
}

std::variant<int, QString> alarmNotice(icalcomponent *alarm)
{
    const QString error = libicalError(alarm);
    if (!error.isEmpty())
        return QStringLiteral("libical could not read it: %1").arg(error);
    icalproperty *property = icalcomponent_get_first_property(alarm, ICAL_TRIGGER_PROPERTY);
    if (!property)
        return QStringLiteral("it has no TRIGGER");
    const icaltriggertype trigger = icalproperty_get_trigger(property);
    if (!icaltime_is_null_time(trigger.time))
        return QStringLiteral("it comes at a fixed moment, not before the start");
    icalparameter *related = icalproperty_get_first_parameter(property, ICAL_RELATED_PARAMETER);
    if (related && icalparameter_get_related(related) == ICAL_RELATED_END)
        return QStringLiteral("it counts from the end of the event");
    const qint64 seconds = icaldurationtype_as_int(trigger.duration);
    if (seconds > 0)
        return QStringLiteral("it comes after the start");
    if (seconds % 60 != 0)
        return QStringLiteral("it is no whole number of minutes before the start");
    if (-seconds / 60 > LongestNotice)
        return QStringLiteral("it comes more than a week before the start");
    return int(-seconds / 60);
}

std::variant<Event, QString> readEventComponent(icalcomponent *vevent, const QString &origin, QStringList &notes)
{
    EventReader reader(vevent, origin, notes);
    return reader.read();
}

QByteArray identityOf(const Event &event)
{
    const QString text = event.comment();
    std::optional<Event> canonical;
    switch (event.type()) {
    case Event::Individual:
        canonical.emplace(event.year(), event.month(), event.day(), text, event.hour(), event.minute());
        break;
    case Event::Weekday:
        canonical.emplace(DayName(event.dayName()), text, event.hour(), event.minute());
        break;
    case Event::MonthDay:
        canonical.emplace(event.day(), text, event.hour(), event.minute());
        break;
    case Event::MonthWkday:
        canonical.emplace(DayName(event.dayName()), event.weekNum(), text, event.hour(), event.minute());
        break;
    case Event::Yearly:
        canonical.emplace(event.month(), event.day(), text, event.hour(), event.minute());
        break;
    default:
        return event.encode();
    }
    QList<qint32> notices = event.notifyList();
    std::sort(notices.begin(), notices.end());
    notices.resize(std::unique(notices.begin(), notices.end()) - notices.begin());
    for (const qint32 n : notices)
        canonical->addNotify(n);
    return canonical->encode();
}
