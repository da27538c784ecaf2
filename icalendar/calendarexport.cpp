// Export: stored events written as one iCalendar file, one VEVENT each.
#include "icalendar/calendarexport.h"

#include "dates/walkeddate.h"
#include "icalendar/calendarimport.h"
#include "icalendar/eventcomponent.h"
#include "icalendar/eventuid.h"
#include "icalendar/icalhandles.h"
#include "icalendar/libicalsetup.h"

#include <QBuffer>
#include <QTimeZone>

#include <climits>
#include <optional>

ExportZone exportZone()
{
    const QByteArray name = localZoneName();
    static const QByteArrayList utcNames = {"", "UTC", "Etc/UTC", "UTC0", "GMT", "Etc/GMT", "Universal", "Zulu"};
    if (utcNames.contains(name))
        return {nullptr, true};
    // A zone that libical does not know by name (a POSIX rule in TZ, say) cannot be described
    // to another program; its times are then written as floating local times.
    return {icaltimezone_get_builtin_timezone(name.constData()), false};
}

QString unwritableReason(const Event &event)
{
    if (event.hour() > 23 || event.minute() > 59)
        return QStringLiteral("its time of day %1:%2 is no time").arg(event.hour()).arg(event.minute());
    switch (event.type()) {
    case Event::Individual:
        if (!QDate(event.year(), event.month(), event.day()).isValid() || event.year() > 9999)
            return QStringLiteral("its date %1-%2-%3 is no date").arg(event.year()).arg(event.month()).arg(event.day());
        // libical holds no date after the year 3000 to be valid: it writes 00000000T000000.
        if (event.year() > 3000)
            return QStringLiteral("its date %1-%2-%3 is after the year 3000, which libical cannot write")
                .arg(event.year())
                .arg(event.month())
                .arg(event.day());
        return {};
    case Event::Weekday:
        return event.dayName() <= 6 ? QString() : QStringLiteral("its weekday %1 is no weekday").arg(event.dayName());
    case Event::MonthDay:
        return event.day() >= 1 && event.day() <= 31
                   ? QString()
                   : QStringLiteral("its day %1 is no day of a month").arg(event.day());
    case Event::MonthWkday:
        if (event.dayName() > 6)
            return QStringLiteral("its weekday %1 is no weekday").arg(event.dayName());
        return event.weekNum() >= 1 && event.weekNum() <= 5
                   ? QString()
                   : QStringLiteral("its week %1 is no week of a month").arg(event.weekNum());
    case Event::Yearly:
        // 29 February is a date of leap years.
        return QDate(2000, event.month(), event.day()).isValid()
                   ? QString()
                   : QStringLiteral("its date %1-%2 is no day of a year").arg(event.month()).arg(event.day());
    default:
        return QStringLiteral("its kind %1 is none of the five").arg(event.type());
    }
}

namespace {

icaltimetype localTime(const QDate &date, int hour, int minute, const ExportZone &zone)
{
    icaltimetype time = icaltime_null_time();
    time.year = date.year();
    time.month = date.month();
    time.day = date.day();
    time.hour = hour;
    time.minute = minute;
    time.zone = zone.utc ? icaltimezone_get_utc_timezone() : zone.zone;
    return time;
}

icaltimetype utcTime(const QDateTime &moment)
{
    const QDateTime utc = moment.toUTC();
    icaltimetype time = icaltime_null_time();
    time.year = utc.date().year();
    time.month = utc.date().month();
    time.day = utc.date().day();
    time.hour = utc.time().hour();
    time.minute = utc.time().minute();
    time.second = utc.time().second();
    time.zone = icaltimezone_get_utc_timezone();
    return time;
}

// A BYDAY value: our weekday (0 = Sunday) in the week of the month (1..5, or 0 for every week),
// as libical packs it (its weekdays start at 1 = Sunday, eight values to a week).
short byDayValue(int dayName, int week)
{
    return static_cast<short>(week * 8 + dayName + 1);
}

// The rule of a recurring event; none for a one-off one.
std::optional<icalrecurrencetype> recurrenceOf(const Event &event)
{
    icalrecurrencetype rule;
    icalrecurrencetype_clear(&rule);
    switch (event.type()) {
    case Event::Weekday:
        rule.freq = ICAL_WEEKLY_RECURRENCE;
        rule.by_day[0] = byDayValue(event.dayName(), 0);
        break;
    case Event::MonthDay:
        rule.freq = ICAL_MONTHLY_RECURRENCE;
        rule.by_month_day[0] = static_cast<short>(event.day());
        break;
    case Event::MonthWkday:
        rule.freq = ICAL_MONTHLY_RECURRENCE;
        rule.by_day[0] = byDayValue(event.dayName(), event.weekNum());
        break;
    case Event::Yearly:
        rule.freq = ICAL_YEARLY_RECURRENCE;
        rule.by_month[0] = static_cast<short>(event.month());
        rule.by_month_day[0] = static_cast<short>(event.day());
        break;
    default:
        return std::nullopt;
    }
    return rule;
}

icalcomponent *alarmOf(const QByteArray &text, int minutes)
{
    icalcomponent *alarm = icalcomponent_new_valarm();
    icalcomponent_add_property(alarm, icalproperty_new_action(ICAL_ACTION_DISPLAY));
    // DESCRIPTION must be there and must not be empty; the reminder box's caption stands in for
    // an event without text.
    icalcomponent_add_property(alarm, icalproperty_new_description(text.isEmpty() ? "Reminder" : text.constData()));
    icaltriggertype trigger;
    trigger.time = icaltime_null_time();
    trigger.duration = icaldurationtype_from_int(-60 * minutes);
    icalcomponent_add_property(alarm, icalproperty_new_trigger(trigger));
    return alarm;
}

} // namespace

QByteArray localZoneName()
{
    QByteArray name = qgetenv("TZ");
    if (name.startsWith(':'))
        name.remove(0, 1);
    if (!qEnvironmentVariableIsSet("TZ"))
        name = QTimeZone::systemTimeZoneId();
    return name;
}

QDate firstOccurrence(const Event &event, const QDate &from)
{
    // occursOn records each date it matches; the caller's event stays as it is.
    Event probe(event);
    if (!from.isValid())
        return {};
    const QDate last = from.addYears(8);
    for (WalkedDate date(from); date.date().isValid() && date.date() <= last; date.next()) {
        if (probe.occursOn(date.year(), date.month(), date.day(), date.weekday()))
            return date.date();
    }
    return {};
}

ExportCount writeCalendar(const std::vector<Event> &events, const QDateTime &stamp, const KeptUids &uids,
                          QIODevice &out)
{
    prepareLibical();
    ExportCount result;
    const ExportZone zone = exportZone();

    // The first pass finds what can be written and the first date written on, which the
    // VTIMEZONE ahead of the events must cover.
    std::vector<const Event *> writable;
    writable.reserve(events.size());
    QDate earliest = RecurrenceAnchor;
    for (const Event &event : events) {
        const QString reason = unwritableReason(event);
        if (!reason.isEmpty()) {
            result.skipped << QStringLiteral("record %1: %2").arg(event.key()).arg(reason);
            ++result.leftOut;
            continue;
        }
        earliest = qMin(earliest, writtenStartDate(event));
        writable.push_back(&event);
    }

    // The head is the calendar without its events: its text up to the closing line.
    IcalComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(),
                               icalproperty_new_prodid("-//velmorin//velmorin " VELMORIN_VERSION "//EN"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));
    if (icalcomponent *vtimezone = zoneComponent(zone, earliest))
        icalcomponent_add_component(calendar.get(), vtimezone);
    static constexpr QByteArrayView end = "END:VCALENDAR\r\n";
    QByteArray head(IcalStringPtr(icalcomponent_as_ical_string_r(calendar.get())).get());
    head.chop(end.size());
    if (out.write(head) != head.size())
        return result;

    // Each event is made, written and freed in turn, so that memory does not grow with the file.
    const icaltimetype dtstamp = utcTime(stamp);
    for (const Event *event : writable) {
        IcalComponentPtr vevent(icalcomponent_new_vevent());
        icalcomponent_add_property(vevent.get(), icalproperty_new_uid(eventUid(*event, uids).constData()));
        icalcomponent_add_property(vevent.get(), icalproperty_new_dtstamp(dtstamp));
        QStringList left;
        writeEventInto(vevent.get(), *event, zone, left);
        for (const QString &line : left)
            result.skipped << QStringLiteral("record %1: %2").arg(event->key()).arg(line);
        const IcalStringPtr written(icalcomponent_as_ical_string_r(vevent.get()));
        const qsizetype length = qsizetype(qstrlen(written.get()));
        if (out.write(written.get(), length) != length)
            return result;
        ++result.exported;
    }
    result.written = out.write(end.data(), end.size()) == end.size();
    return result;
}

ExportedCalendar exportCalendar(const std::vector<Event> &events, const QDateTime &stamp, const KeptUids &uids)
{
    ExportedCalendar result;
    QBuffer buffer(&result.text);
    buffer.open(QIODevice::WriteOnly);
    const ExportCount count = writeCalendar(events, stamp, uids, buffer);
    result.exported = count.exported;
    result.skipped = count.skipped;
    return result;
}

namespace {

// The start and rule of event alone, without its text and notices: equal for two events that
// fall on the same moments.
QByteArray scheduleOf(const Event &event)
{
    std::optional<Event> bare;
    switch (event.type()) {
    case Event::Individual:
        bare.emplace(event.year(), event.month(), event.day(), QString(), event.hour(), event.minute());
        break;
    case Event::Weekday:
        bare.emplace(DayName(event.dayName()), QString(), event.hour(), event.minute());
        break;
    case Event::MonthDay:
        bare.emplace(event.day(), QString(), event.hour(), event.minute());
        break;
    case Event::MonthWkday:
        bare.emplace(DayName(event.dayName()), event.weekNum(), QString(), event.hour(), event.minute());
        break;
    case Event::Yearly:
        bare.emplace(event.month(), event.day(), QString(), event.hour(), event.minute());
        break;
    default:
        return {};
    }
    return bare->encode();
}

void removeProperties(icalcomponent *component, icalproperty_kind kind)
{
    while (icalproperty *property = icalcomponent_get_first_property(component, kind)) {
        icalcomponent_remove_property(component, property);
        icalproperty_free(property);
    }
}

// Seconds from start to end, each in its own zone.
qint64 secondsBetween(const icaltimetype &start, const icaltimetype &end)
{
    return qint64(icaltime_as_timet_with_zone(end, end.zone)) - qint64(icaltime_as_timet_with_zone(start, start.zone));
}

// The zone's plain IANA name ("Europe/Berlin"), which other programs read: libical names the
// zones it builds from the system's zone data under a prefix of its own, which they do not.
QByteArray plainZoneName(icaltimezone *zone)
{
    const char *location = icaltimezone_get_location(zone);
    return QByteArray(location ? location : icaltimezone_get_tzid(zone));
}

// Gives a date-time property in zone the zone's plain name as its TZID.
void setPlainTzid(icalproperty *property, const ExportZone &zone)
{
    if (!property || !zone.zone)
        return;
    if (icalparameter *tzid = icalproperty_get_first_parameter(property, ICAL_TZID_PARAMETER))
        icalparameter_set_tzid(tzid, plainZoneName(zone.zone).constData());
}

// Moves DTSTART (and DTEND with it, so that the event keeps its length) to the event's start,
// and sets its RRULE.
void writeSchedule(icalcomponent *vevent, const Event &event, const ExportZone &zone)
{
    const icaltimetype start = localTime(writtenStartDate(event), event.hour(), event.minute(), zone);
    icalproperty *oldStart = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY);
    icalproperty *oldEnd = icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY);
    std::optional<qint64> length;
    if (oldStart && oldEnd)
        length = secondsBetween(icalcomponent_get_dtstart(vevent), icalcomponent_get_dtend(vevent));
    removeProperties(vevent, ICAL_DTSTART_PROPERTY);
    removeProperties(vevent, ICAL_RRULE_PROPERTY);
    icalcomponent_set_dtstart(vevent, start);
    setPlainTzid(icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY), zone);
    if (const std::optional<icalrecurrencetype> rule = recurrenceOf(event))
        icalcomponent_add_property(vevent, icalproperty_new_rrule(*rule));
    if (length) {
        removeProperties(vevent, ICAL_DTEND_PROPERTY);
        const qint64 seconds = qBound(qint64(0), *length, qint64(INT_MAX));
        const icaltimetype end = icaltime_add(start, icaldurationtype_from_int(int(seconds)));
        // libical writes no time after the year 3000 (it writes 00000000T000000): an end that
        // late is kept as the length itself.
        if (!icaltime_is_valid_time(end)) {
            icalcomponent_add_property(vevent, icalproperty_new_duration(icaldurationtype_from_int(int(seconds))));
            return;
        }
        icalcomponent_set_dtend(vevent, end);
        setPlainTzid(icalcomponent_get_first_property(vevent, ICAL_DTEND_PROPERTY), zone);
    }
}

} // namespace

QDate writtenStartDate(const Event &event)
{
    if (event.type() == Event::Individual)
        return QDate(event.year(), event.month(), event.day());
    return firstOccurrence(event, RecurrenceAnchor);
}

void writeEventInto(icalcomponent *vevent, const Event &event, const ExportZone &zone, QStringList &skipped)
{
    // What the component says now, to leave alone what the event has not changed.
    QStringList ignored;
    const std::variant<Event, QString> before = icalcomponent_get_first_property(vevent, ICAL_DTSTART_PROPERTY)
                                                    ? readEventComponent(vevent, QString(), ignored)
                                                    : std::variant<Event, QString>(QString());
    const Event *old = std::get_if<Event>(&before);
    if (!old || scheduleOf(*old) != scheduleOf(event))
        writeSchedule(vevent, event, zone);

    const QByteArray text = event.comment().toUtf8();
    const QByteArray oldText = old ? old->comment().toUtf8() : QByteArray();
    if (!old || oldText != text) {
        removeProperties(vevent, ICAL_SUMMARY_PROPERTY);
        // An empty value is an error to libical's reader; a missing SUMMARY reads back as no text.
        if (!text.isEmpty())
            icalcomponent_add_property(vevent, icalproperty_new_summary(text.constData()));
    }

    // The notices: the alarms the program reads are matched to the event's notices by their
    // minutes, so that a kept one keeps what other programs wrote on it (an acknowledgement).
    std::vector<std::pair<icalcomponent *, int>> readable;
    for (icalcomponent *alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        const std::variant<int, QString> notice = alarmNotice(alarm);
        if (const int *minutes = std::get_if<int>(&notice))
            readable.emplace_back(alarm, *minutes);
    }
    const QByteArray oldCaption = oldText.isEmpty() ? QByteArray("Reminder") : oldText;
    QList<qint32> wanted = event.notifyList();
    for (const qint32 minutes : std::as_const(wanted)) {
        // libical counts a trigger in seconds of an int.
        if (qAbs(qint64(minutes)) > INT_MAX / 60) {
            skipped << QStringLiteral("its notice of %1 minutes left out").arg(minutes);
            continue;
        }
        const auto kept = std::find_if(readable.begin(), readable.end(),
                                       [minutes](const auto &alarm) { return alarm.second == minutes; });
        if (kept == readable.end()) {
            icalcomponent_add_component(vevent, alarmOf(text, minutes));
            continue;
        }
        icalcomponent *alarm = kept->first;
        readable.erase(kept);
        // The caption the program wrote follows the text; another one stays.
        icalproperty *description = icalcomponent_get_first_property(alarm, ICAL_DESCRIPTION_PROPERTY);
        if (description && oldText != text && oldCaption == icalproperty_get_description(description))
            icalproperty_set_description(description, text.isEmpty() ? "Reminder" : text.constData());
    }
    for (const auto &[alarm, minutes] : readable) {
        icalcomponent_remove_component(vevent, alarm);
        icalcomponent_free(alarm);
    }
}

icalcomponent *zoneComponent(const ExportZone &zone, const QDate &from)
{
    if (!zone.zone)
        return nullptr;
    // The zone's rules from a day before the first time written on: enough for every reader,
    // and a short VTIMEZONE in place of a century of history.
    icalcomponent *vtimezone = icalcomponent_new_clone(icaltimezone_get_component(zone.zone));
    icaltimetype start = icaltime_null_time();
    const QDate before = from.addDays(-1);
    start.year = before.year();
    start.month = before.month();
    start.day = before.day();
    start.zone = icaltimezone_get_utc_timezone();
    icaltimezone_truncate_vtimezone(vtimezone, start, icaltime_null_time(), 0);
    if (icalproperty *tzid = icalcomponent_get_first_property(vtimezone, ICAL_TZID_PROPERTY))
        icalproperty_set_tzid(tzid, plainZoneName(zone.zone).constData());
    return vtimezone;
}
