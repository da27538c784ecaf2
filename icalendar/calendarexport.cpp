// Export: stored events written as one iCalendar file, one VEVENT each.
#include "icalendar/calendarexport.h"

#include "icalendar/icalhandles.h"
#include "icalendar/libicalsetup.h"

#include <QCryptographicHash>
#include <QTimeZone>

#include <climits>
#include <optional>

namespace {

// The zone that times are written in.
struct ExportZone
{
    // Null for UTC and for floating times.
    icaltimezone *zone = nullptr;
    bool utc = false;
};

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

// Why the event cannot be written as a VEVENT; empty when it can.
QString unwritableReason(const Event &event)
{
    if (event.hour() > 23 || event.minute() > 59)
        return QStringLiteral("its time of day %1:%2 is no time").arg(event.hour()).arg(event.minute());
    switch (event.type()) {
    case Event::Individual:
        if (!QDate(event.year(), event.month(), event.day()).isValid() || event.year() > 9999)
            return QStringLiteral("its date %1-%2-%3 is no date").arg(event.year()).arg(event.month()).arg(event.day());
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

// Stable while the event is stored unchanged, and different for every stored event.
QByteArray uidOf(const Event &event)
{
    const QByteArray digest = QCryptographicHash::hash(event.encode(), QCryptographicHash::Sha1).toHex().left(16);
    return "event-" + QByteArray::number(event.key()) + '-' + digest + "@velmorin";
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
    const QDate last = from.addYears(8);
    for (QDate date = from; date.isValid() && date <= last; date = date.addDays(1)) {
        if (probe.occursOn(date.year(), date.month(), date.day(), date.dayOfWeek() % 7))
            return date;
    }
    return {};
}

ExportedCalendar exportCalendar(const std::vector<Event> &events, const QDateTime &stamp)
{
    prepareLibical();
    ExportedCalendar result;
    const ExportZone zone = exportZone();

    IcalComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(),
                               icalproperty_new_prodid("-//velmorin//velmorin " VELMORIN_VERSION "//EN"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_calscale("GREGORIAN"));

    const icaltimetype dtstamp = utcTime(stamp);
    QDate earliest = recurrenceAnchor;
    std::vector<icalcomponent *> written;
    for (const Event &event : events) {
        const QString reason = unwritableReason(event);
        if (!reason.isEmpty()) {
            result.skipped << QStringLiteral("record %1: %2").arg(event.key()).arg(reason);
            continue;
        }
        const std::optional<icalrecurrencetype> rule = recurrenceOf(event);
        const QDate start =
            rule ? firstOccurrence(event, recurrenceAnchor) : QDate(event.year(), event.month(), event.day());
        earliest = qMin(earliest, start);
        const QByteArray text = event.comment().toUtf8();

        icalcomponent *vevent = icalcomponent_new_vevent();
        icalcomponent_add_property(vevent, icalproperty_new_uid(uidOf(event).constData()));
        icalcomponent_add_property(vevent, icalproperty_new_dtstamp(dtstamp));
        icalcomponent_set_dtstart(vevent, localTime(start, event.hour(), event.minute(), zone));
        if (rule)
            icalcomponent_add_property(vevent, icalproperty_new_rrule(*rule));
        // An empty value is an error to libical's reader; a missing SUMMARY reads back as no text.
        if (!text.isEmpty())
            icalcomponent_add_property(vevent, icalproperty_new_summary(text.constData()));
        for (const qint32 minutes : event.notifyList()) {
            // libical counts a trigger in seconds of an int.
            if (qAbs(qint64(minutes)) > INT_MAX / 60) {
                result.skipped
                    << QStringLiteral("record %1: its notice of %2 minutes left out").arg(event.key()).arg(minutes);
                continue;
            }
            icalcomponent_add_component(vevent, alarmOf(text, minutes));
        }
        written.push_back(vevent);
    }

    if (zone.zone) {
        // The zone's rules from a day before the first time written on: enough for every reader,
        // and a short VTIMEZONE in place of a century of history.
        icalcomponent *vtimezone = icalcomponent_new_clone(icaltimezone_get_component(zone.zone));
        icaltimetype from = icaltime_null_time();
        const QDate before = earliest.addDays(-1);
        from.year = before.year();
        from.month = before.month();
        from.day = before.day();
        from.zone = icaltimezone_get_utc_timezone();
        icaltimezone_truncate_vtimezone(vtimezone, from, icaltime_null_time(), 0);
        icalcomponent_add_component(calendar.get(), vtimezone);
    }
    for (icalcomponent *vevent : written)
        icalcomponent_add_component(calendar.get(), vevent);
    result.exported = int(written.size());

    const IcalStringPtr text(icalcomponent_as_ical_string_r(calendar.get()));
    result.text = QByteArray(text.get());
    return result;
}
