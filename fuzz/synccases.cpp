// The bodies of the sync fuzz targets: one item of the sync folder through the passes that read it,
// keep it and write an edit back into it, and the sync map's file.
#include "fuzz/fuzzcases.h"

#include "events/event.h"
#include "events/storedevents.h"
#include "fuzz/rawrecord.h"
#include "icalendar/calendarexport.h"
#include "icalendar/calendarimport.h"
#include "icalendar/emptytext.h"
#include "icalendar/eventcomponent.h"
#include "icalendar/icalhandles.h"
#include "icalendar/libicalsetup.h"
#include "store/diagnostics.h"
#include "store/durablefile.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "sync/syncitem.h"
#include "sync/syncmap.h"
#include "sync/syncmapuids.h"
#include "sync/syncpass.h"

#include <QDir>
#include <QFile>

#include <algorithm>
#include <map>
#include <optional>
#include <variant>
#include <vector>

#include <cstdio>

#include <sys/stat.h>

namespace {

// The moment of every pass; a dismissal is dated then too.
const QDateTime SyncMoment(QDate(2024, 10, 27), QTime(9, 0), Qt::UTC);
// Named by its UID, as other programs name their items.
const QByteArray ItemName = "4f6c2d1e-8a3b-4c5d-9e7f-0a1b2c3d4e5f.ics";

QByteArray syncFolder()
{
    return directoryOf(eventFilePath()) + "/sync-folder";
}

QString itemFile()
{
    return QFile::decodeName(syncFolder() + '/' + ItemName);
}

QString mapFile()
{
    return QFile::decodeName(syncMapPath(eventFilePath()));
}

// No event file, no map and no conflicts: a sync folder that holds bytes as its one item.
bool startWithItem(const QByteArray &bytes)
{
    dbClose(EventClass);
    QFile::remove(eventFileName());
    QFile::remove(mapFile());
    QDir(QFile::decodeName(conflictsFolder())).removeRecursively();
    QDir(QFile::decodeName(syncFolder())).removeRecursively();
    return ::mkdir(syncFolder().constData(), 0700) == 0 && writeFileBytes(itemFile(), bytes);
}

SyncSummary syncPass(const std::vector<Acknowledgement> &dismissals = {})
{
    SyncRequest request;
    request.folder = syncFolder();
    request.now = SyncMoment;
    request.dismissals = dismissals;
    request.lockWaitMs = 0;
    return runSyncPass(request);
}

// What a pass did, for the text of a failed check.
QString said(const SyncSummary &summary)
{
    QStringList lines = {summary.line()};
    if (!summary.error.isEmpty())
        lines << summary.error;
    lines << summary.messages;
    return lines.join(QStringLiteral("; "));
}

bool quiet(const SyncSummary &summary)
{
    return summary.error.isEmpty() && summary.written == 0 && summary.read == 0 && summary.removed == 0 &&
           summary.keptApart == 0 && !summary.deletesHeld && summary.messages.isEmpty();
}

// Every stored record by id; none when there is no event file.
std::map<int, QByteArray> storedRecords()
{
    std::map<int, QByteArray> records;
    if (eventFileExists())
        forEachStoredRecord([&records](int id, const QByteArray &record) { records.emplace(id, record); });
    return records;
}

// The event of the same kind and dates, an hour later, with another text and the same notices.
Event editedHere(const Event &event)
{
    const int hour = (event.hour() + 1) % 24;
    const QString text = QStringLiteral("Edited here");
    std::optional<Event> edited;
    switch (event.type()) {
    case Event::Weekday:
        edited.emplace(DayName(event.dayName()), text, hour, event.minute());
        break;
    case Event::MonthDay:
        edited.emplace(event.day(), text, hour, event.minute());
        break;
    case Event::MonthWkday:
        edited.emplace(DayName(event.dayName()), event.weekNum(), text, hour, event.minute());
        break;
    case Event::Yearly:
        edited.emplace(event.month(), event.day(), text, hour, event.minute());
        break;
    default:
        edited.emplace(event.year(), event.month(), event.day(), text, hour, event.minute());
        break;
    }
    for (const qint32 minutes : event.notifyList())
        edited->addNotify(minutes);
    return *edited;
}

IcalComponentPtr parsedCalendar(const QByteArray &bytes)
{
    prepareLibical();
    QByteArrayView text(bytes);
    if (text.startsWith("\xEF\xBB\xBF"))
        text = text.sliced(3);
    // libical reads up to a zero byte, which a byte array over raw data need not end in: a copy does.
    IcalComponentPtr root(icalparser_parse_string(text.toByteArray().constData()));
    if (root && icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT)
        root.reset();
    return root;
}

QByteArray written(icalproperty *property)
{
    return QByteArray(IcalStringPtr(icalproperty_as_ical_string_r(property)).get());
}

QByteArray written(icalcomponent *component)
{
    return QByteArray(IcalStringPtr(icalcomponent_as_ical_string_r(component)).get());
}

// The item as libical writes it again: what a write-back starts from. A write-back leaves out
// an empty text, of which libical keeps only its report: no information is lost with it.
QByteArray rewritten(const QByteArray &bytes)
{
    const IcalComponentPtr calendar = parsedCalendar(bytes);
    if (calendar)
        removeEmptyTextErrors(calendar.get());
    return calendar ? written(calendar.get()) : QByteArray();
}

// The properties of a VEVENT that the program writes.
bool programProperty(icalproperty_kind kind)
{
    return kind == ICAL_DTSTART_PROPERTY || kind == ICAL_DTEND_PROPERTY || kind == ICAL_RRULE_PROPERTY ||
           kind == ICAL_SUMMARY_PROPERTY || kind == ICAL_DTSTAMP_PROPERTY || kind == ICAL_LASTMODIFIED_PROPERTY;
}

// What of an item belongs to other programs, each part as libical writes it, sorted: the
// calendar's properties and components, and of each VEVENT every property and component but the
// ones the program writes (its schedule, text and stamps, and the alarms it reads as notices).
std::vector<QByteArray> foreignParts(const QByteArray &bytes)
{
    std::vector<QByteArray> parts;
    const IcalComponentPtr calendar = parsedCalendar(bytes);
    if (!calendar)
        return parts;
    for (icalproperty *p = icalcomponent_get_first_property(calendar.get(), ICAL_ANY_PROPERTY); p;
         p = icalcomponent_get_next_property(calendar.get(), ICAL_ANY_PROPERTY))
        parts.push_back(written(p));
    for (icalcomponent *c = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT)) {
        // The zone the program writes times in is the program's to define.
        icalproperty *tzid = icalcomponent_get_first_property(c, ICAL_TZID_PROPERTY);
        if (icalcomponent_isa(c) == ICAL_VTIMEZONE_COMPONENT && tzid && localZoneName() == icalproperty_get_tzid(tzid))
            continue;
        if (icalcomponent_isa(c) != ICAL_VEVENT_COMPONENT) {
            parts.push_back(written(c));
            continue;
        }
        for (icalproperty *p = icalcomponent_get_first_property(c, ICAL_ANY_PROPERTY); p;
             p = icalcomponent_get_next_property(c, ICAL_ANY_PROPERTY)) {
            if (!programProperty(icalproperty_isa(p)))
                parts.push_back("VEVENT " + written(p));
        }
        for (icalcomponent *inner = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); inner;
             inner = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
            if (icalcomponent_isa(inner) != ICAL_VALARM_COMPONENT || !std::holds_alternative<int>(alarmNotice(inner)))
                parts.push_back("VEVENT " + written(inner));
        }
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

// Why the item after a write-back is not the item before with event written into it: the event
// it reads as, its UID, and every part of other programs (a write-back may add a time zone).
QString writtenBackProblem(const QByteArray &before, const QByteArray &after, const Event &event)
{
    const ItemReading reading = readItemEvent(after);
    if (!reading.event)
        return QStringLiteral("the item written back maps onto no kind: %1").arg(reading.reason);
    if (identityOf(*reading.event) != identityOf(event))
        return QStringLiteral("the item written back reads as \"%1\", not as \"%2\"")
            .arg(reading.event->text(true), event.text(true));
    if (itemUid(after) != itemUid(before))
        return QStringLiteral("the item written back has the UID \"%1\", not \"%2\"")
            .arg(QString::fromUtf8(itemUid(after)), QString::fromUtf8(itemUid(before)));
    if (after.contains("X-LIC-ERROR") && !rewritten(before).contains("X-LIC-ERROR"))
        return QStringLiteral("the item written back holds a report of libical's reader");
    const std::vector<QByteArray> kept = foreignParts(after);
    const std::vector<QByteArray> foreign = foreignParts(rewritten(before));
    for (const QByteArray &part : foreign) {
        if (!std::binary_search(kept.cbegin(), kept.cend(), part))
            return QStringLiteral("the item written back lost %1").arg(QString::fromUtf8(part.trimmed()));
    }
    return QString();
}

// The checks of an item that maps onto no kind: the passes leave it byte for byte, say so once
// and store nothing.
QString checkItemLeftAlone(const QByteArray &bytes, const SyncSummary &first)
{
    if (first.read != 0 || !storedRecords().empty())
        return QStringLiteral("an item of no kind was stored: %1").arg(said(first));
    const bool saidOnce = first.messages.size() == 1 &&
                          first.messages.constFirst().contains(QString::fromLatin1(ItemName + " is left as it is"));
    if (!saidOnce)
        return QStringLiteral("an item of no kind was not said once: %1").arg(said(first));
    const SyncSummary second = syncPass();
    if (!quiet(second))
        return QStringLiteral("a second pass over an item of no kind did something: %1").arg(said(second));
    if (fileBytes(itemFile()) != bytes)
        return QStringLiteral("a second pass changed an item of no kind");
    return QString();
}

// The checks of the event id, whose item the program wrote as item, moved here to a day of any
// year the program holds (taken from the item, so that runs spread over the years): its item is
// written so that it reads as the move, or left as it is and the event said once to stay here.
QString checkMovedFar(int id, const QByteArray &item)
{
    const std::map<int, QByteArray> records = storedRecords();
    const Event stored(id, records.at(id));
    quint32 spread = 0;
    for (const char c : item)
        spread = spread * 31 + uchar(c);
    const int year = 1 + int(spread % 9999);
    spread /= 9999;
    Event far(year, 1 + int(spread % 12), 1 + int(spread / 12 % 28), stored.comment(), stored.hour(), stored.minute());
    for (const qint32 minutes : stored.notifyList())
        far.addNotify(minutes);
    if (identityOf(far) == identityOf(stored))
        return QString();
    if (far.replaceStored(stored) != 0)
        return QStringLiteral("the move to %1 could not be stored").arg(year);
    const SyncSummary moved = syncPass();
    if (!moved.error.isEmpty() || moved.read != 0 || moved.removed != 0 || moved.keptApart != 0)
        return QStringLiteral("the pass after a move to %1: %2").arg(year).arg(said(moved));
    if (moved.written == 1) {
        const QString problem = writtenBackProblem(item, fileBytes(itemFile()), far);
        if (!problem.isEmpty())
            return QStringLiteral("moved to %1: %2").arg(year).arg(problem);
    } else {
        const bool saidOnce =
            moved.messages.size() == 1 && moved.messages.constFirst().contains(QStringLiteral("cannot be synced"));
        if (moved.written != 0 || !saidOnce || fileBytes(itemFile()) != item)
            return QStringLiteral("moved to %1, neither written nor said once: %2").arg(year).arg(said(moved));
    }
    const SyncSummary after = syncPass();
    if (!quiet(after))
        return QStringLiteral("a pass after the move to %1 did something: %2").arg(year).arg(said(after));
    return QString();
}

// The checks of an item that maps onto an event: a pass stores just that event, a second pass
// does nothing, and an edit made here (with a dismissal of its first notice) is written back
// into the item, which keeps what other programs wrote and reads back as the edit.
QString checkItemTaken(const QByteArray &bytes, const Event &event, const SyncSummary &first)
{
    const std::map<int, QByteArray> records = storedRecords();
    if (first.read != 1 || records.size() != 1 || records.begin()->second != event.encode())
        return QStringLiteral("the pass did not store the item's event as it reads: %1").arg(said(first));
    const int id = records.begin()->first;
    const QByteArray map = fileBytes(mapFile());
    const SyncSummary second = syncPass();
    if (!quiet(second))
        return QStringLiteral("a second pass with nothing changed did something: %1").arg(said(second));
    if (fileBytes(itemFile()) != bytes || storedRecords() != records || fileBytes(mapFile()) != map)
        return QStringLiteral("a second pass with nothing changed changed the item, the store or the map");
    // The acknowledgements the item holds, read by the first pass and kept in the map by the second.
    const QList<ItemAcknowledgement> held = itemAcknowledgements(bytes);
    for (const SyncSummary *summary : {&first, &second}) {
        const std::vector<Acknowledgement> &found = summary->acknowledgements;
        const bool same = std::equal(found.cbegin(), found.cend(), held.cbegin(), held.cend(),
                                     [id](const Acknowledgement &a, const ItemAcknowledgement &b) {
                                         return a.id == id && a.minutes == b.minutes && a.until == b.until;
                                     });
        if (!same)
            return QStringLiteral("the pass gives %1 acknowledgements where the item holds %2")
                .arg(found.size())
                .arg(held.size());
    }

    // Written back unchanged, the item says the same.
    QStringList skipped;
    if (const std::optional<QByteArray> same = patchedItem(bytes, event, SyncMoment, skipped)) {
        const QString problem = writtenBackProblem(bytes, *same, event);
        if (!problem.isEmpty())
            return QStringLiteral("unchanged: %1").arg(problem);
    }

    const Event stored(id, records.begin()->second);
    Event edit = editedHere(stored);
    if (edit.replaceStored(stored) != 0)
        return QStringLiteral("the edit could not be stored");
    const QList<qint32> notices = edit.notifyList();
    std::vector<Acknowledgement> dismissals;
    if (!notices.isEmpty())
        dismissals.push_back({id, notices.constFirst(), SyncMoment});
    const SyncSummary third = syncPass(dismissals);
    if (!third.error.isEmpty() || third.written != 1 || third.read != 0 || third.removed != 0)
        return QStringLiteral("the pass after an edit here did not write the item once: %1").arg(said(third));
    const QByteArray after = fileBytes(itemFile());
    const QString problem = writtenBackProblem(bytes, after, edit);
    if (!problem.isEmpty())
        return QStringLiteral("edited: %1").arg(problem);
    if (!dismissals.empty()) {
        const QList<ItemAcknowledgement> acks = itemAcknowledgements(after);
        const bool acknowledged = std::any_of(acks.cbegin(), acks.cend(), [&](const ItemAcknowledgement &ack) {
            return ack.minutes == notices.constFirst() && ack.until >= SyncMoment;
        });
        if (!acknowledged)
            return QStringLiteral("the dismissal of the notice of %1 minutes is not in the item").arg(notices.first());
    }
    const SyncSummary fourth = syncPass();
    if (!quiet(fourth))
        return QStringLiteral("a pass after the write-back did something: %1").arg(said(fourth));
    return checkMovedFar(id, after);
}

// The checks of bytes as another program's change of an item the program wrote: an event read
// from it replaces the stored one under its id, an item of no kind leaves the event and the item
// as they are, and a second pass does nothing.
QString checkItemAsChange(const QByteArray &bytes, const ItemReading &reading)
{
    if (!startWithItem(QByteArray()) || !QFile::remove(itemFile()))
        return QStringLiteral("could not make the sync folder");
    Event ours(DayName(2), QStringLiteral("Choir"), 19, 30);
    ours.addNotify(30);
    if (ours.save() != 0)
        return QStringLiteral("could not store the event");
    const SyncSummary written = syncPass();
    const SyncMapRead map = readSyncMap(syncMapPath(eventFilePath()));
    if (!written.error.isEmpty() || written.written != 1 || map.map.entries.size() != 1)
        return QStringLiteral("the pass did not write the stored event: %1").arg(said(written));
    // Replaced, as other programs write items, so that its stamp changes whatever the bytes.
    const QString path = QFile::decodeName(syncFolder() + '/' + map.map.entries.front().fileName);
    const QString fresh = QFile::decodeName(syncFolder() + "/.change.tmp");
    if (!writeFileBytes(fresh, bytes) ||
        std::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(path).constData()) != 0)
        return QStringLiteral("could not change the item");

    const SyncSummary changed = syncPass();
    if (!changed.error.isEmpty() || changed.written != 0 || changed.removed != 0 || changed.keptApart != 0)
        return QStringLiteral("the pass over a changed item went wrong: %1").arg(said(changed));
    if (fileBytes(path) != bytes)
        return QStringLiteral("the pass over a changed item changed it");
    const std::map<int, QByteArray> records = storedRecords();
    if (records.size() != 1 || records.begin()->first != ours.key())
        return QStringLiteral("the pass over a changed item did not keep its event under its id: %1")
            .arg(said(changed));
    const QByteArray expected = reading.event ? reading.event->encode() : ours.encode();
    const bool same = reading.event && identityOf(*reading.event) == identityOf(ours);
    if (!same && records.begin()->second != expected)
        return QStringLiteral("the event after a change of its item is not the item's: %1").arg(said(changed));
    if (changed.read != (reading.event && !same ? 1 : 0))
        return QStringLiteral("the pass over a changed item read it otherwise than it reads: %1").arg(said(changed));
    const SyncSummary again = syncPass();
    if (!quiet(again))
        return QStringLiteral("a second pass after a change of an item did something: %1").arg(said(again));
    return QString();
}

} // namespace

QString checkSyncItem(const QByteArray &bytes)
{
    const DiagnosticCapture quietStore;
    if (!startWithItem(bytes))
        return QStringLiteral("could not make the sync folder");

    const ItemReading reading = readItemEvent(bytes);
    const ItemReading again = readItemEvent(bytes);
    if (again.reason != reading.reason || again.notes != reading.notes ||
        again.event.has_value() != reading.event.has_value() ||
        (reading.event && again.event->encode() != reading.event->encode()))
        return QStringLiteral("a second reading of the same item differs from the first");
    if (reading.event) {
        const Event &event = *reading.event;
        if (event.hour() < 0 || event.hour() > 23 || event.minute() < 0 || event.minute() > 59)
            return QStringLiteral("the item's event was given the time %1:%2").arg(event.hour()).arg(event.minute());
        const QString unwritable = unwritableReason(event);
        if (!unwritable.isEmpty())
            return QStringLiteral("the item's event cannot be written back: %1").arg(unwritable);
        const QByteArray stored = event.encode();
        if (Event(1, stored).encode() != stored)
            return QStringLiteral("the item's event would be stored in a form that changes when read back");
    } else if (reading.reason.isEmpty()) {
        return QStringLiteral("an item of no kind was given no reason");
    }

    const SyncSummary first = syncPass();
    if (!first.error.isEmpty() || first.written != 0 || first.removed != 0 || first.keptApart != 0)
        return QStringLiteral("the first pass over one item went wrong: %1").arg(said(first));
    if (fileBytes(itemFile()) != bytes)
        return QStringLiteral("the first pass changed the item");
    const SyncMapRead map = readSyncMap(syncMapPath(eventFilePath()));
    if (!map.problem.isEmpty())
        return QStringLiteral("the map the pass wrote is not read back: %1").arg(map.problem);
    if (map.map.entries.size() + map.map.apart.size() != 1)
        return QStringLiteral("the map the pass wrote does not hold the one item");
    const QString failure =
        reading.event ? checkItemTaken(bytes, *reading.event, first) : checkItemLeftAlone(bytes, first);
    return failure.isEmpty() ? checkItemAsChange(bytes, reading) : failure;
}

QString checkSyncMap(const QByteArray &bytes)
{
    const DiagnosticCapture quietStore;
    const QByteArray path = syncMapPath(eventFilePath());
    if (!writeFileBytes(QFile::decodeName(path), bytes))
        return QStringLiteral("could not write the map");
    const SyncMapRead read = readSyncMap(path);
    if (fileBytes(QFile::decodeName(path)) != bytes)
        return QStringLiteral("reading the map changed it");
    const SyncMap &map = read.map;
    // The export takes the UIDs of the same map, and those alone: a map the pass refuses gives none.
    const KeptUids uids = syncMapUids();
    if (uids.problem.isEmpty() != read.problem.isEmpty() || !uids.problem.contains(read.problem))
        return QStringLiteral("the export says of the map \"%1\" where the pass says \"%2\"")
            .arg(uids.problem, read.problem);
    for (const SyncEntry &entry : map.entries) {
        if (uids.uidOf(entry.id) != entry.uid)
            return QStringLiteral("the export takes the UID \"%1\" of entry %2, whose UID is \"%3\"")
                .arg(QString::fromUtf8(uids.uidOf(entry.id)))
                .arg(entry.id)
                .arg(QString::fromUtf8(entry.uid));
    }
    const bool empty = map.folder.isEmpty() && map.entries.empty() && map.apart.empty() && map.held.empty() &&
                       map.acknowledgements.empty();
    if (!read.problem.isEmpty())
        return empty ? QString() : QStringLiteral("a map refused (%1) still gave entries").arg(read.problem);
    // A file that is there is a map read whole or one refused: never an empty map in silence.
    if (map.folder.isEmpty())
        return QStringLiteral("a map was read without a folder");
    const qsizetype lines = bytes.count('\n');
    if (lines != qsizetype(2 + map.entries.size() + map.apart.size() + map.held.size() + map.acknowledgements.size()))
        return QStringLiteral("a map of %1 lines was read as %2 entries, %3 items apart, %4 events held and %5 "
                              "acknowledgements")
            .arg(lines)
            .arg(map.entries.size())
            .arg(map.apart.size())
            .arg(map.held.size())
            .arg(map.acknowledgements.size());
    // The pass opens no name of the map outside the folder's items.
    const auto item = [](const QByteArray &name) { return name.endsWith(".ics") && !name.startsWith('.'); };
    for (const SyncEntry &entry : map.entries) {
        if (!item(entry.fileName))
            return QStringLiteral("a map read whole names \"%1\", which is no item")
                .arg(QString::fromUtf8(entry.fileName));
    }
    for (const ApartItem &apart : map.apart) {
        if (!item(apart.fileName))
            return QStringLiteral("a map read whole names \"%1\", which is no item")
                .arg(QString::fromUtf8(apart.fileName));
    }

    // Written again, it reads back as the same map, and its text is then the same again.
    QString error;
    if (!writeSyncMap(path, map, &error))
        return QStringLiteral("the map could not be written again: %1").arg(error);
    const QByteArray text = fileBytes(QFile::decodeName(path));
    const SyncMapRead back = readSyncMap(path);
    if (!back.problem.isEmpty())
        return QStringLiteral("the map written again is refused: %1").arg(back.problem);
    if (syncMapText(back.map) != text)
        return QStringLiteral("the map written again does not read back the same");
    return QString();
}
