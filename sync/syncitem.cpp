// One item of the sync folder: reading its event, writing a new one, and changing only what the program owns.
#include "sync/syncitem.h"

#include "icalendar/calendarimport.h"
#include "icalendar/emptytext.h"
#include "icalendar/eventcomponent.h"
#include "icalendar/icalhandles.h"
#include "icalendar/libicalsetup.h"

#include <variant>
#include <vector>

namespace {

icaltimetype utcTime(const QDateTime &moment)
{
    return icaltime_from_timet_with_zone(time_t(moment.toSecsSinceEpoch()), 0, icaltimezone_get_utc_timezone());
}

QDateTime momentOf(const icaltimetype &time)
{
    return QDateTime::fromSecsSinceEpoch(qint64(icaltime_as_timet_with_zone(time, time.zone)), Qt::UTC);
}

QByteArray textOf(icalcomponent *component)
{
    const IcalStringPtr text(icalcomponent_as_ical_string_r(component));
    return QByteArray(text.get());
}

// The parsed calendar of an item; null when it is none.
IcalComponentPtr parseItem(const QByteArray &bytes)
{
    prepareLibical();
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    // libical reads up to a zero byte, which a byte array over raw data need not end in: a copy does.
    IcalComponentPtr root(icalparser_parse_string(text.toByteArray().constData()));
    if (root && icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        root.reset();
    // libical drops a property with an empty text and puts its report in the property's place,
    // which must not be written into the item: an empty text lost is no information lost, so
    // leaving out that line is the one difference a change written back makes to what others wrote.
    if (root)
        removeEmptyTextErrors(root.get());
    return root;
}

// The item's one VEVENT; null when it holds none or several.
icalcomponent *onlyEvent(icalcomponent *calendar)
{
    if (!calendar || icalcomponent_count_components(calendar, ICAL_VEVENT_COMPONENT) != 1)
        return nullptr;
    return icalcomponent_get_first_component(calendar, ICAL_VEVENT_COMPONENT);
}

void setStamp(icalcomponent *vevent, icalproperty_kind kind, const icaltimetype &time)
{
    if (icalproperty *old = icalcomponent_get_first_property(vevent, kind)) {
        icalcomponent_remove_property(vevent, old);
        icalproperty_free(old);
    }
    icalproperty *stamp =
        kind == ICAL_DTSTAMP_PROPERTY ? icalproperty_new_dtstamp(time) : icalproperty_new_lastmodified(time);
    icalcomponent_add_property(vevent, stamp);
}

// The TZID that times in zone are written with: the zone's plain name, as zoneComponent() names it.
QByteArray zoneTzid(const ExportZone &zone)
{
    const char *location = icaltimezone_get_location(zone.zone);
    return QByteArray(location ? location : icaltimezone_get_tzid(zone.zone));
}

// The calendar's VTIMEZONEs of the TZID that times in zone are written with.
std::vector<icalcomponent *> zonesNamedAs(icalcomponent *calendar, const ExportZone &zone)
{
    const QByteArray tzid = zoneTzid(zone);
    std::vector<icalcomponent *> named;
    for (icalcomponent *c = icalcomponent_get_first_component(calendar, ICAL_VTIMEZONE_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty *id = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (id && tzid == icalproperty_get_tzid(id))
            named.push_back(c);
    }
    return named;
}

// Adds the VTIMEZONE of the zone times are written in when the calendar has none of that TZID.
void addZone(icalcomponent *calendar, const ExportZone &zone, const QDate &from)
{
    if (!zone.zone)
        return;
    if (!zonesNamedAs(calendar, zone).empty())
        return;
    // libical appends it after the event; readers look for a zone anywhere in the calendar.
    if (icalcomponent *vtimezone = zoneComponent(zone, from))
        icalcomponent_add_component(calendar, vtimezone);
}

// Whether libical reads event from vevent as it stands in its calendar.
bool readsAs(icalcomponent *vevent, const Event &event)
{
    QStringList ignored;
    const std::variant<Event, QString> read = readEventComponent(vevent, QString(), ignored);
    return std::holds_alternative<Event>(read) && identityOf(std::get<Event>(read)) == identityOf(event);
}

// Puts the program's VTIMEZONE of the zone times are written in, in place of the calendar's own of
// that TZID.
void replaceZone(icalcomponent *calendar, const ExportZone &zone, const QDate &from)
{
    if (!zone.zone)
        return;
    for (icalcomponent *c : zonesNamedAs(calendar, zone)) {
        icalcomponent_remove_component(calendar, c);
        icalcomponent_free(c);
    }
    if (icalcomponent *vtimezone = zoneComponent(zone, from))
        icalcomponent_add_component(calendar, vtimezone);
}

// The ACKNOWLEDGED of an alarm; none when it has none.
std::optional<QDateTime> acknowledgedOf(icalcomponent *alarm)
{
    icalproperty *property = icalcomponent_get_first_property(alarm, ICAL_ACKNOWLEDGED_PROPERTY);
    if (!property)
        return std::nullopt;
    const icaltimetype time = icalproperty_get_acknowledged(property);
    if (icaltime_is_null_time(time) || !icaltime_is_valid_time(time))
        return std::nullopt;
    return momentOf(time);
}

// Whether libical's reading of the item as a whole (calendar) finds its one VEVENT and reads
// event from it: a change is written back through that reading (patchedItem), which the import's
// reading, component by component, need not agree with for a damaged item.
bool readsWholeAs(icalcomponent *calendar, const Event &event)
{
    icalcomponent *vevent = onlyEvent(calendar);
    return vevent && readsAs(vevent, event);
}

// Whether libical's writing of the item (written), as a change written into it writes every part
// it does not change, reads by the import's rules as just event: libical writes some values it
// read from a damaged line in a form that its reader then refuses (CREATED:2020000Z comes out as
// CREATED;VALUE=DATE:20200000), and an item with one would be unreadable after any change.
bool writtenReadsBackAs(const QByteArray &written, const Event &event)
{
    const CalendarReading again = readCalendar(written);
    return again.error.isEmpty() && again.skipped.isEmpty() && again.events.size() == 1 &&
           identityOf(again.events.front().event) == identityOf(event);
}

// Whether the bytes hold a carriage return that does not end a line. libical keeps one where it
// reads a value and drops it where it writes one, and writes one of its own after some folded
// lines: an item with one in it or in libical's writing of it would say otherwise (another UID,
// another text) once a change is written into it, or be refused then.
bool bareCarriageReturn(const QByteArray &bytes)
{
    for (qsizetype at = bytes.indexOf('\r'); at >= 0; at = bytes.indexOf('\r', at + 1)) {
        if (at + 1 == bytes.size() || bytes.at(at + 1) != '\n')
            return true;
    }
    return false;
}

} // namespace

ItemReading readItemEvent(const QByteArray &bytes)
{
    ItemReading reading;
    const IcalComponentPtr whole = parseItem(bytes);
    const QByteArray written = whole ? textOf(whole.get()) : QByteArray();
    if (bareCarriageReturn(bytes) || bareCarriageReturn(written)) {
        reading.reason = QStringLiteral("it holds a carriage return inside a line, which a change written into it "
                                        "would lose");
        return reading;
    }
    CalendarReading calendar = readCalendar(bytes);
    reading.notes = calendar.notes;
    // An item is the program's to change only where the program can write what it read.
    const bool one = calendar.events.size() == 1 && calendar.skipped.isEmpty();
    const QString unwritable = one ? unwritableReason(calendar.events.front().event) : QString();
    if (!calendar.error.isEmpty())
        reading.reason = calendar.error;
    else if (one && !unwritable.isEmpty())
        reading.reason = unwritable;
    else if (one && !readsWholeAs(whole.get(), calendar.events.front().event))
        reading.reason =
            QStringLiteral("libical reads it otherwise as a whole, so a change could not be written into it");
    else if (one && !writtenReadsBackAs(written, calendar.events.front().event))
        reading.reason = QStringLiteral("libical writes it in a form that does not read back as its event, so a "
                                        "change written into it would spoil it");
    else if (one)
        reading.event = std::move(calendar.events.front().event);
    else if (!calendar.skipped.isEmpty())
        reading.reason = calendar.skipped.constFirst();
    else
        reading.reason = calendar.events.empty() ? QStringLiteral("it holds no event")
                                                 : QStringLiteral("it holds %1 events").arg(calendar.events.size());
    return reading;
}

QByteArray itemUid(const QByteArray &bytes)
{
    const IcalComponentPtr calendar = parseItem(bytes);
    icalcomponent *vevent = onlyEvent(calendar.get());
    const char *uid = vevent ? icalcomponent_get_uid(vevent) : nullptr;
    return QByteArray(uid ? uid : "");
}

QByteArray newItem(const Event &event, const QByteArray &uid, const QDateTime &now, QStringList &skipped)
{
    prepareLibical();
    const ExportZone zone = exportZone();
    IcalComponentPtr calendar(icalcomponent_new_vcalendar());
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(),
                               icalproperty_new_prodid("-//velmorin//velmorin " VELMORIN_VERSION "//EN"));
    if (icalcomponent *vtimezone = zoneComponent(zone, writtenStartDate(event)))
        icalcomponent_add_component(calendar.get(), vtimezone);
    icalcomponent *vevent = icalcomponent_new_vevent();
    icalcomponent_add_property(vevent, icalproperty_new_uid(uid.constData()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(utcTime(now)));
    writeEventInto(vevent, event, zone, skipped);
    icalcomponent_add_component(calendar.get(), vevent);
    return textOf(calendar.get());
}

std::optional<QByteArray> patchedItem(const QByteArray &bytes, const Event &event, const QDateTime &now,
                                      QStringList &skipped)
{
    const IcalComponentPtr calendar = parseItem(bytes);
    icalcomponent *vevent = onlyEvent(calendar.get());
    if (!vevent)
        return std::nullopt;
    const QByteArray before = textOf(calendar.get());
    const ExportZone zone = exportZone();
    writeEventInto(vevent, event, zone, skipped);
    addZone(calendar.get(), zone, writtenStartDate(event));
    // The item's own VTIMEZONE of the zone the start is now written in says otherwise than the
    // program's (cut short, or of other rules): the start is the program's, so its zone is too.
    if (!readsAs(vevent, event))
        replaceZone(calendar.get(), zone, writtenStartDate(event));
    if (textOf(calendar.get()) == before)
        return std::nullopt;
    const icaltimetype stamp = utcTime(now);
    setStamp(vevent, ICAL_DTSTAMP_PROPERTY, stamp);
    setStamp(vevent, ICAL_LASTMODIFIED_PROPERTY, stamp);
    return textOf(calendar.get());
}

QList<ItemAcknowledgement> itemAcknowledgements(const QByteArray &bytes)
{
    QList<ItemAcknowledgement> found;
    const IcalComponentPtr calendar = parseItem(bytes);
    icalcomponent *vevent = onlyEvent(calendar.get());
    if (!vevent)
        return found;
    for (icalcomponent *alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        const std::variant<int, QString> notice = alarmNotice(alarm);
        const std::optional<QDateTime> until = acknowledgedOf(alarm);
        if (std::holds_alternative<int>(notice) && until)
            found.append({std::get<int>(notice), *until});
    }
    return found;
}

std::optional<QByteArray> acknowledgedItem(const QByteArray &bytes, int minutes, const QDateTime &moment)
{
    const IcalComponentPtr calendar = parseItem(bytes);
    icalcomponent *vevent = onlyEvent(calendar.get());
    if (!vevent)
        return std::nullopt;
    bool changed = false;
    for (icalcomponent *alarm = icalcomponent_get_first_component(vevent, ICAL_VALARM_COMPONENT); alarm;
         alarm = icalcomponent_get_next_component(vevent, ICAL_VALARM_COMPONENT)) {
        const std::variant<int, QString> notice = alarmNotice(alarm);
        if (!std::holds_alternative<int>(notice) || std::get<int>(notice) != minutes)
            continue;
        const std::optional<QDateTime> until = acknowledgedOf(alarm);
        if (until && *until >= moment)
            continue;
        if (icalproperty *old = icalcomponent_get_first_property(alarm, ICAL_ACKNOWLEDGED_PROPERTY)) {
            icalcomponent_remove_property(alarm, old);
            icalproperty_free(old);
        }
        icalcomponent_add_property(alarm, icalproperty_new_acknowledged(utcTime(moment)));
        changed = true;
    }
    if (!changed)
        return std::nullopt;
    return textOf(calendar.get());
}
