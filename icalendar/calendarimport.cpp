// Import: the events of an iCalendar file that map exactly onto the program's five kinds.
#include "icalendar/calendarimport.h"

#include "icalendar/calendarexport.h"
#include "icalendar/eventcomponent.h"
#include "icalendar/icalhandles.h"
#include "icalendar/libicalsetup.h"

#include <QHash>
#include <QStringDecoder>

#include <algorithm>
#include <optional>
#include <variant>

namespace {

// Why the bytes cannot be an iCalendar file at all; empty when they may be one.
QString fileProblem(const QByteArray &bytes)
{
    if (bytes.trimmed().isEmpty())
        return QStringLiteral("the file is empty");
    const bool controls = std::any_of(bytes.cbegin(), bytes.cend(), [](char c) {
        const auto u = static_cast<unsigned char>(c);
        return (u < 0x20 && u != '\t' && u != '\r' && u != '\n') || u == 0x7f;
    });
    // The decoder reports bad UTF-8 only once the text is made.
    QStringDecoder utf8(QStringDecoder::Utf8);
    const QString decoded = utf8.decode(bytes); // clazy:exclude=unused-non-trivial-variable
    if (controls || utf8.hasError())
        return QStringLiteral("the file holds binary data, not iCalendar text");

    const QList<QByteArray> lines = bytes.split('\n');
    for (qsizetype i = 0; i < lines.size(); ++i) {
        if (lines[i].size() > longestLine)
            return QStringLiteral("line %1 is longer than %2 bytes").arg(i + 1).arg(longestLine);
    }
    auto firstOrLast = [&lines](bool first) {
        for (qsizetype n = 0; n < lines.size(); ++n) {
            const QByteArray line = lines[first ? n : lines.size() - 1 - n].trimmed();
            if (!line.isEmpty())
                return line.toUpper();
        }
        return QByteArray();
    };
    QByteArray opening = firstOrLast(true);
    if (opening.startsWith("\xEF\xBB\xBF"))
        opening.remove(0, 3);
    if (opening != "BEGIN:VCALENDAR")
        return QStringLiteral("it is not an iCalendar file (it does not begin with BEGIN:VCALENDAR)");
    if (firstOrLast(false) != "END:VCALENDAR")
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

// The number of values in one of libical's BY lists, which end at ICAL_RECURRENCE_ARRAY_MAX
// unless full.
template <std::size_t Size> int valueCount(const short (&values)[Size])
{
    int count = 0;
    while (count < int(Size) && values[count] != ICAL_RECURRENCE_ARRAY_MAX)
        ++count;
    return count;
}

// A recurring event's kind and the fields its rule gives; a 0 field comes from the first
// occurrence.
struct Shape
{
    Event::Kind kind;
    int weekday = -1; // 0 = Sunday
    int week = 0;
    int monthDay = 0;
    int month = 0;
};

// Our weekday (0 = Sunday) of a BYDAY value.
int weekdayOf(short byDay)
{
    return int(icalrecurrencetype_day_day_of_week(byDay)) - 1;
}

// The kind a rule without COUNT or UNTIL maps to, or why it maps to none.
std::variant<Shape, QString> shapeOf(const icalrecurrencetype &rule)
{
    if (rule.rscale)
        return QStringLiteral("it follows another calendar (RSCALE)");
    static const QHash<int, QString> frequencies = {
        {ICAL_SECONDLY_RECURRENCE, QStringLiteral("every second")},
        {ICAL_MINUTELY_RECURRENCE, QStringLiteral("every minute")},
        {ICAL_HOURLY_RECURRENCE, QStringLiteral("hourly")},
        {ICAL_DAILY_RECURRENCE, QStringLiteral("daily")},
    };
    if (frequencies.contains(rule.freq))
        return QStringLiteral("it repeats %1").arg(frequencies[rule.freq]);
    if (rule.interval > 1) {
        const char *unit = rule.freq == ICAL_WEEKLY_RECURRENCE    ? "weeks"
                           : rule.freq == ICAL_MONTHLY_RECURRENCE ? "months"
                                                                  : "years";
        return QStringLiteral("it repeats every %1 %2").arg(rule.interval).arg(QLatin1String(unit));
    }
    if (valueCount(rule.by_second) || valueCount(rule.by_minute) || valueCount(rule.by_hour))
        return QStringLiteral("it repeats at several times of a day");
    if (valueCount(rule.by_year_day) || valueCount(rule.by_week_no))
        return QStringLiteral("it falls on days or weeks of the year");

    const int days = valueCount(rule.by_day);
    const int monthDays = valueCount(rule.by_month_day);
    const int months = valueCount(rule.by_month);
    const int positions = valueCount(rule.by_set_pos);
    if (days > 1)
        return QStringLiteral("it falls on several days of the week");
    if (monthDays > 1)
        return QStringLiteral("it falls on several days of the month");
    if (months > 1)
        return QStringLiteral("it falls in several months");
    if (monthDays == 1 && rule.by_month_day[0] < 0)
        return QStringLiteral("it counts days from the end of the month");

    Shape shape{Event::Weekday};
    switch (rule.freq) {
    case ICAL_WEEKLY_RECURRENCE:
        if (monthDays || months || positions || (days && icalrecurrencetype_day_position(rule.by_day[0]) != 0))
            return QStringLiteral("its weekly rule also names days, months or positions");
        shape.kind = Event::Weekday;
        if (days)
            shape.weekday = weekdayOf(rule.by_day[0]);
        return shape;
    case ICAL_MONTHLY_RECURRENCE: {
        if (months)
            return QStringLiteral("it falls in some months only");
        if (days && monthDays)
            return QStringLiteral("it falls on a weekday that is also a day of the month");
        if (!days) {
            if (positions)
                return QStringLiteral("its monthly rule names positions without a weekday");
            shape.kind = Event::MonthDay;
            shape.monthDay = monthDays ? rule.by_month_day[0] : 0;
            return shape;
        }
        int week = icalrecurrencetype_day_position(rule.by_day[0]);
        if (week == 0 && positions == 1)
            week = rule.by_set_pos[0];
        else if (positions)
            return QStringLiteral("its monthly rule names several positions");
        if (week == 0)
            return QStringLiteral("it falls on every such weekday of the month");
        if (week < 0)
            return QStringLiteral("it counts weeks from the end of the month");
        if (week > 5)
            return QStringLiteral("it falls in a week that no month has");
        shape.kind = Event::MonthWkday;
        shape.weekday = weekdayOf(rule.by_day[0]);
        shape.week = week;
        return shape;
    }
    case ICAL_YEARLY_RECURRENCE:
        if (days || positions)
            return QStringLiteral("it falls on a weekday of a month of the year");
        shape.kind = Event::Yearly;
        shape.month = months ? icalrecurrencetype_month_month(rule.by_month[0]) : 0;
        shape.monthDay = monthDays ? rule.by_month_day[0] : 0;
        return shape;
    default:
        return QStringLiteral("its rule has no frequency the program knows");
    }
}

QString ruleText(const icalrecurrencetype &rule)
{
    icalrecurrencetype copy = rule;
    const IcalStringPtr text(icalrecurrencetype_as_string_r(&copy));
    return QStringLiteral(" (RRULE:%1)").arg(QString::fromUtf8(text.get()));
}

// The first two occurrences of a rule from start; fewer when it has fewer.
std::vector<icaltimetype> firstOccurrences(const icalrecurrencetype &rule, const icaltimetype &start)
{
    std::vector<icaltimetype> found;
    icalrecur_iterator *iterator = icalrecur_iterator_new(rule, start);
    if (!iterator)
        return found;
    for (int i = 0; i < 2; ++i) {
        icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next))
            break;
        next.zone = start.zone;
        next.is_date = start.is_date;
        found.push_back(next);
    }
    icalrecur_iterator_free(iterator);
    return found;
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
    // The notices of the VALARMs that map; each one that does not is noted.
    QList<int> notices();

    icalcomponent *vevent_;
    const QString &origin_;
    QStringList &notes_;
};

QString libicalError(icalcomponent *component)
{
    icalproperty *error = icalcomponent_get_first_property(component, ICAL_XLICERROR_PROPERTY);
    return error ? QString::fromUtf8(icalproperty_get_xlicerror(error)) : QString();
}

std::variant<Event, QString> EventReader::read()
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
    icalproperty *startProperty = icalcomponent_get_first_property(vevent_, ICAL_DTSTART_PROPERTY);
    if (!startProperty)
        return QStringLiteral("it has no start (DTSTART)");
    icaltimetype start = icalcomponent_get_dtstart(vevent_);
    if (icaltime_is_null_time(start))
        return QStringLiteral("it has no start (DTSTART)");
    if (icalparameter *tzid = icalproperty_get_first_parameter(startProperty, ICAL_TZID_PARAMETER);
        tzid && !start.zone) {
        // A TZID without its VTIMEZONE: libical's own zones know the common names.
        const char *name = icalparameter_get_tzid(tzid);
        start.zone = icaltimezone_get_builtin_timezone(name);
        if (!start.zone)
            return QStringLiteral("its time zone %1 is unknown").arg(QString::fromUtf8(name));
    }

    int rules = 0;
    for (icalproperty *p = icalcomponent_get_first_property(vevent_, ICAL_RRULE_PROPERTY); p;
         p = icalcomponent_get_next_property(vevent_, ICAL_RRULE_PROPERTY))
        ++rules;
    if (rules > 1)
        return QStringLiteral("it has several rules (RRULE)");

    std::optional<Shape> shape;
    icaltimetype first = start;
    if (rules == 1) {
        const icalrecurrencetype rule =
            icalproperty_get_rrule(icalcomponent_get_first_property(vevent_, ICAL_RRULE_PROPERTY));
        const std::vector<icaltimetype> occurrences = firstOccurrences(rule, start);
        if (occurrences.empty())
            return QStringLiteral("it has no occurrence") + ruleText(rule);
        first = occurrences.front();
        const bool bounded = rule.count > 0 || !icaltime_is_null_time(rule.until);
        if (bounded && occurrences.size() > 1) {
            return (rule.count > 0 ? QStringLiteral("it repeats a limited number of times")
                                   : QStringLiteral("it repeats until a date")) +
                   ruleText(rule);
        }
        if (!bounded) {
            const std::variant<Shape, QString> found = shapeOf(rule);
            if (const QString *reason = std::get_if<QString>(&found))
                return *reason + ruleText(rule);
            shape = std::get<Shape>(found);
        }
    }

    const WallTime written{QDate(first.year, first.month, first.day), first.hour, first.minute};
    if (!written.date.isValid())
        return QStringLiteral("its start is no date");
    WallTime local = written;
    if (first.is_date) {
        local.hour = allDayTime.hour();
        local.minute = allDayTime.minute();
        note(QStringLiteral("all-day, stored at %1").arg(allDayTime.toString(QStringLiteral("HH:mm"))));
    } else if (first.zone && zoneName(first.zone).toUtf8() != localZoneName()) {
        // In the local zone itself a wall time stays as written, even one that a change of summer
        // time skips or repeats; any other zone is converted at the first occurrence.
        const QDateTime moment =
            QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(first, first.zone)), Qt::LocalTime);
        local = {moment.date(), moment.time().hour(), moment.time().minute()};
        if (!(local == written))
            note(QStringLiteral("converted from %1 %2 to local time %3")
                     .arg(zoneName(first.zone), written.text(), local.text()));
    }
    if (local.date.year() < 1 || local.date.year() > 9999)
        return QStringLiteral("its start is outside the years 1 to 9999");

    const QString text = QString::fromUtf8(icalcomponent_get_summary(vevent_));
    std::optional<Event> event;
    const int shift = int(written.date.daysTo(local.date));
    const int writtenWeekday = written.date.dayOfWeek() % 7;
    if (!shape) {
        event.emplace(local.date.year(), local.date.month(), local.date.day(), text, local.hour, local.minute);
    } else if (shape->kind == Event::Weekday) {
        const int weekday = shape->weekday >= 0 ? shape->weekday : writtenWeekday;
        event.emplace(DayName((weekday + shift + 7) % 7), text, local.hour, local.minute);
    } else if (shift != 0) {
        return QStringLiteral("in the local time zone it moves to another day, which its rule cannot follow");
    } else if (shape->kind == Event::MonthDay) {
        event.emplace(shape->monthDay ? shape->monthDay : written.date.day(), text, local.hour, local.minute);
    } else if (shape->kind == Event::MonthWkday) {
        event.emplace(DayName(shape->weekday), shape->week, text, local.hour, local.minute);
    } else {
        const int month = shape->month ? shape->month : written.date.month();
        const int day = shape->monthDay ? shape->monthDay : written.date.day();
        if (!QDate(2000, month, day).isValid())
            return QStringLiteral("its date %1-%2 is no day of a year").arg(month).arg(day);
        event.emplace(month, day, text, local.hour, local.minute);
    }
    for (const int minutes : notices())
        event->addNotify(minutes);
    return *event;
}

QList<int> EventReader::notices()
{
    QList<int> found;
    for (icalcomponent *alarm = icalcomponent_get_first_component(vevent_, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent_, ICAL_VALARM_COMPONENT)) {
        const std::variant<int, QString> notice = alarmNotice(alarm);
        if (const int *minutes = std::get_if<int>(&notice))
            found << *minutes;
        else
            note(QStringLiteral("a notice left out: %1").arg(std::get<QString>(notice)));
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

CalendarReading readCalendar(const QByteArray &bytes)
{
    prepareLibical();
    CalendarReading reading;
    reading.error = fileProblem(bytes);
    if (!reading.error.isEmpty())
        return reading;

    QByteArray text = bytes;
    if (text.startsWith("\xEF\xBB\xBF"))
        text.remove(0, 3);
    const IcalComponentPtr root(icalparser_parse_string(text.constData()));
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
            const icalcomponent_kind kind = icalcomponent_isa(c);
            const QByteArray name = QByteArray(icalcomponent_kind_to_string(kind)).toUpper();
            const int index = seen[name]++;
            if (kind == ICAL_VTIMEZONE_COMPONENT || kind == ICAL_X_COMPONENT)
                continue;
            const QList<int> &at = lines[name];
            const QString line = index < at.size() ? QStringLiteral(" (line %1)").arg(at[index]) : QString();
            const char *summary = icalcomponent_get_summary(c);
            const QString origin =
                QLatin1Char('"') + QString::fromUtf8(summary ? summary : "") + QLatin1Char('"') + line;
            if (kind != ICAL_VEVENT_COMPONENT) {
                reading.skipped << QStringLiteral("skipped %1: %2").arg(origin, componentNoun(kind));
                continue;
            }
            std::variant<Event, QString> result = readEventComponent(c, origin, reading.notes);
            if (const QString *reason = std::get_if<QString>(&result))
                reading.skipped << QStringLiteral("skipped %1: %2").arg(origin, *reason);
            else
                reading.events.push_back({std::get<Event>(std::move(result)), origin});
        }
    }
    return reading;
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
    if (-seconds / 60 > longestNotice)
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
