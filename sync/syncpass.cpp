// One pass between the event file and the sync folder: what changed on each side since the map, and what is done about
// it.
#include "sync/syncpass.h"

#include "events/event.h"
#include "events/storedevents.h"
#include "icalendar/calendarimport.h"
#include "icalendar/eventcomponent.h"
#include "icalendar/eventuid.h"
#include "runningcopy/processlock.h"
#include "store/durablefile.h"
#include "store/eventfile.h"
#include "store/fileguard.h"
#include "store/store.h"
#include "store/transaction.h"
#include "sync/syncitem.h"
#include "sync/syncmap.h"
#include "sync/syncuid.h"
#include "sync/vdirfolder.h"

#include <QCryptographicHash>
#include <QDeadlineTimer>
#include <QFile>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <unordered_map>

#include <unistd.h>

namespace {

// How long a pass waits for another one to end, and how often it looks meanwhile.
constexpr unsigned long SyncLockPauseMs = 50;

QString decoded(const QByteArray &path)
{
    return QFile::decodeName(path);
}

// "<item name less .ics>-<moment, UTC>.ics", within NAME_MAX with room for the temporary it is
// written through. A name cut to fit ends in a hash of the whole name, so that two long names
// alike in their first bytes keep copies of their own.
QByteArray conflictCopyName(const QByteArray &itemName, const QDateTime &now)
{
    const QByteArray end = '-' + now.toUTC().toString(QStringLiteral("yyyyMMddTHHmmssZ")).toLatin1() + ".ics";
    const qsizetype room = NAME_MAX - TemporaryNameGrowth - end.size();
    const QByteArray stem = itemName.chopped(4);
    if (stem.size() <= room)
        return stem + end;
    const QByteArray hash = QCryptographicHash::hash(itemName, QCryptographicHash::Sha1).toHex().left(8);
    return cutName(stem, room - hash.size() - 1) + '-' + hash + end;
}

// The fingerprint of a record as the map keeps it: the same in every run of the program (the
// store's own fingerprint is seeded afresh in each process).
quint64 recordPrint(const QByteArray &record)
{
    const QByteArray digest = QCryptographicHash::hash(record, QCryptographicHash::Sha1);
    return qFromBigEndian<quint64>(digest.constData());
}

// A stored event as the pass meets it: decoded only when the pass needs the event itself, since
// a pass with nothing changed needs only the fingerprints.
struct StoredEvent
{
    int id = 0;
    QByteArray record;
    quint64 print = 0;
    bool claimed = false;
    std::unique_ptr<Event> decoded;

    Event &event()
    {
        if (!decoded)
            decoded = std::make_unique<Event>(id, record);
        return *decoded;
    }
};

struct FolderItem
{
    FileStamp stamp;
    bool claimed = false;
    // Read at the first need: most passes read no item at all.
    bool read = false;
    QByteArray bytes;
    std::unique_ptr<ItemReading> reading;
};

// An event whose item is gone from the folder, to be deleted unless the guard holds it back.
struct Deletion
{
    SyncEntry entry;
    StoredEvent *stored;
};

// A stored event to be changed into an item's, with the others and the deletions in one write:
// the entry (by index into the next map's entries) and the lines the item's reading gave.
struct Change
{
    std::size_t entry;
    Event fresh;
    StoredEvent *stored;
    QStringList notes;
};

// A new event of the store from an item, saved with the others in one batch.
struct Arrival
{
    Event event;
    SyncEntry entry;
};

class SyncPass
{
public:
    SyncPass(const SyncRequest &request, SyncSummary &summary) : request_(request), summary_(summary) {}

    void run();

private:
    bool loadStore();
    bool loadFolder();
    void loadMap();
    void follow(const SyncEntry &entry);
    // The stored event of an entry whose item changed (or came back) while the event did not.
    void takeItem(SyncEntry entry, StoredEvent &stored, FolderItem &item);
    void bothChanged(SyncEntry entry, StoredEvent &stored, FolderItem &item);
    void matchUnclaimed();
    // Whether the deletions are held back, since they are too many; said then.
    bool holdDeletes();
    // The changes and the deletions, in one copy of the event file.
    void writeStore();
    void removeGone();
    void storeArrivals();
    void writeDismissals();
    void writeItems();
    void gatherAcknowledgements();
    void saveMap();

    FolderItem &item(const QByteArray &name);
    const ItemReading &readingOf(const QByteArray &name);
    QByteArray itemPath(const QByteArray &name) const { return request_.folder + '/' + name; }
    void writeItem(const SyncEntry &entry, const QByteArray &bytes);
    // Writes a new item for the stored event whose record has the fingerprint print.
    void writeNewItem(SyncEntry entry, const Event &event, quint64 print);
    void keepApart(const SyncEntry &entry, const QString &reason);
    // Whether the stored event cannot be put into an item; it then stays here, said once.
    bool heldHere(StoredEvent &stored);
    bool keepConflictCopy(const SyncEntry &entry, const Event &event);
    void fail(const QString &error);
    void note(const QString &line) { summary_.messages << QStringLiteral("sync: ") + line; }

    const SyncRequest &request_;
    SyncSummary &summary_;
    SyncMap old_;
    SyncMap next_;
    bool changedMap_ = false;
    std::map<int, StoredEvent> store_;
    std::unordered_map<QByteArray, FolderItem> folder_;
    // The names of folder_ that no entry of the map claimed, in order.
    std::vector<QByteArray> unclaimedNames() const;
    std::vector<Change> changes_;
    std::vector<Deletion> deletions_;
    // Items whose events were deleted here, to be removed unless the guard holds them back.
    std::vector<SyncEntry> removals_;
    std::vector<Arrival> arrivals_;
    // Items to write: the entry (by index into next_.entries) and the bytes.
    std::vector<std::pair<std::size_t, QByteArray>> writes_;
};

void SyncPass::fail(const QString &error)
{
    if (summary_.error.isEmpty())
        summary_.error = error;
}

void SyncPass::run()
{
    if (!loadStore() || !loadFolder())
        return;
    loadMap();
    next_.folder = request_.folder;
    for (const SyncEntry &entry : old_.entries)
        follow(entry);
    matchUnclaimed();
    if (next_.held.size() != old_.held.size())
        changedMap_ = true;
    writeStore();
    removeGone();
    storeArrivals();
    writeDismissals();
    writeItems();
    gatherAcknowledgements();
    saveMap();
}

bool SyncPass::loadStore()
{
    if (!eventFileExists())
        return true; // no event file: no events
    const ScanEnd scan = forEachStoredRecord([this](int id, const QByteArray &record) {
        StoredEvent &stored = store_[id];
        stored.id = id;
        stored.record = record;
        stored.print = recordPrint(record);
    });
    if (scan != ScanEnd::Whole)
        fail(scanProblem(scan));
    return scan == ScanEnd::Whole;
}

bool SyncPass::loadFolder()
{
    std::optional<std::unordered_map<QByteArray, FileStamp>> items = listItems(request_.folder);
    if (!items) {
        fail(QStringLiteral("the sync folder %1 cannot be read: %2")
                 .arg(decoded(request_.folder), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    folder_.reserve(items->size());
    for (auto &[name, stamp] : *items)
        folder_.try_emplace(std::move(name)).first->second.stamp = stamp;
    return true;
}

void SyncPass::loadMap()
{
    const QByteArray path = syncMapPath(eventFilePath());
    SyncMapRead read = readSyncMap(path);
    if (!read.problem.isEmpty())
        summary_.messages << QStringLiteral("the sync map %1 is not used (%2); it is made again from the folder")
                                 .arg(decoded(path), read.problem);
    else if (!read.map.folder.isEmpty() && read.map.folder != request_.folder)
        read.map = SyncMap(); // a map of another folder: this one is matched afresh
    old_ = std::move(read.map);
    changedMap_ = !read.problem.isEmpty() || old_.folder != request_.folder;
}

FolderItem &SyncPass::item(const QByteArray &name)
{
    return folder_.at(name);
}

const ItemReading &SyncPass::readingOf(const QByteArray &name)
{
    FolderItem &found = item(name);
    if (!found.read) {
        found.read = true;
        found.reading = std::make_unique<ItemReading>();
        QString error;
        if (std::optional<QByteArray> bytes = readItem(itemPath(name), &error)) {
            found.bytes = *bytes;
            *found.reading = readItemEvent(found.bytes);
        } else {
            found.reading->reason = error;
        }
    }
    return *found.reading;
}

void SyncPass::follow(const SyncEntry &entry)
{
    const auto storedAt = store_.find(entry.id);
    StoredEvent *stored = storedAt != store_.end() && !storedAt->second.claimed ? &storedAt->second : nullptr;
    const auto itemAt = folder_.find(entry.fileName);
    FolderItem *found = itemAt != folder_.end() && !itemAt->second.claimed ? &itemAt->second : nullptr;
    if (stored)
        stored->claimed = true;
    if (found)
        found->claimed = true;
    const bool storeChanged = stored && stored->print != entry.recordPrint;
    const bool itemChanged = found && found->stamp != entry.stamp;

    if (!stored && !found) {
        changedMap_ = true; // gone on both sides
    } else if (!stored) {
        if (itemChanged || entry.apart) {
            // Changed in the folder while deleted here: the change wins, as a new event. An item
            // left apart stays in the folder as it is.
            found->claimed = false;
        } else {
            removals_.push_back(entry);
        }
        changedMap_ = true;
    } else if (!found) {
        if (storeChanged && heldHere(*stored)) {
            changedMap_ = true; // the item is gone, the event stays
        } else if (storeChanged) {
            // Deleted in the folder while changed here: the change wins, written anew.
            writeNewItem(entry, stored->event(), stored->print);
        } else {
            deletions_.push_back({entry, stored});
        }
    } else if (itemChanged && storeChanged) {
        bothChanged(entry, *stored, *found);
    } else if (itemChanged) {
        takeItem(entry, *stored, *found);
    } else if (storeChanged && !entry.apart && heldHere(*stored)) {
        next_.entries.push_back(entry); // the item stays as the event was when it last could be written
    } else if (storeChanged && !entry.apart) {
        SyncEntry written = entry;
        written.recordPrint = stored->print;
        readingOf(entry.fileName);
        QStringList skipped;
        std::optional<QByteArray> bytes = patchedItem(found->bytes, stored->event(), request_.now, skipped);
        next_.entries.push_back(written);
        if (bytes)
            writes_.emplace_back(next_.entries.size() - 1, *bytes);
        changedMap_ = true;
    } else {
        next_.entries.push_back(entry);
    }
}

void SyncPass::takeItem(SyncEntry entry, StoredEvent &stored, FolderItem &found)
{
    const ItemReading &reading = readingOf(entry.fileName);
    changedMap_ = true;
    entry.stamp = found.stamp;
    if (!reading.event) {
        keepApart(entry, reading.reason);
        return;
    }
    entry.apart = false;
    if (identityOf(*reading.event) == identityOf(stored.event())) {
        next_.entries.push_back(entry);
        return;
    }
    next_.entries.push_back(entry);
    changes_.push_back({next_.entries.size() - 1, *reading.event, &stored, reading.notes});
}

void SyncPass::bothChanged(SyncEntry entry, StoredEvent &stored, FolderItem &found)
{
    const ItemReading &reading = readingOf(entry.fileName);
    if (!reading.event || identityOf(*reading.event) == identityOf(stored.event())) {
        // The same change on both sides, or an item that no longer maps: nothing to choose.
        if (reading.event)
            entry.recordPrint = stored.print;
        takeItem(entry, stored, found);
        return;
    }
    // This machine's version cannot be kept apart as an item: it stays, and the folder's version
    // waits in its item until the event here can be written.
    if (heldHere(stored)) {
        next_.entries.push_back(entry);
        return;
    }
    // The folder's version wins; this machine's is kept where the user can take it back.
    if (!keepConflictCopy(entry, stored.event())) {
        next_.entries.push_back(entry);
        return;
    }
    takeItem(entry, stored, found);
}

bool SyncPass::keepConflictCopy(const SyncEntry &entry, const Event &event)
{
    const QByteArray folder = conflictsFolder();
    QString error;
    if (!makePrivateDirectory(folder, &error)) {
        fail(QStringLiteral("cannot keep this machine's version of %1 apart: %2")
                 .arg(QString::fromUtf8(entry.fileName), error));
        return false;
    }
    const QByteArray path = folder + '/' + conflictCopyName(entry.fileName, request_.now);
    QStringList skipped;
    if (!replaceFileDurably(path, newItem(event, entry.uid, request_.now, skipped), 0600)) {
        fail(QStringLiteral("cannot keep this machine's version of %1 apart in %2: %3")
                 .arg(QString::fromUtf8(entry.fileName), decoded(path), QString::fromLocal8Bit(std::strerror(errno))));
        return false;
    }
    ++summary_.keptApart;
    note(QStringLiteral("\"%1\" was changed here and in the sync folder; the folder's version is kept, this "
                        "machine's is in %2")
             .arg(event.comment(), decoded(path)));
    return true;
}

void SyncPass::keepApart(const SyncEntry &entry, const QString &reason)
{
    if (!entry.apart)
        note(QStringLiteral("%1 is left as it is: %2").arg(QString::fromUtf8(entry.fileName), reason));
    SyncEntry apart = entry;
    apart.apart = true;
    next_.entries.push_back(apart);
}

bool SyncPass::heldHere(StoredEvent &stored)
{
    const QString reason = unwritableReason(stored.event());
    if (reason.isEmpty())
        return false;
    const HeldEvent held{stored.id, stored.print};
    next_.held.push_back(held);
    const bool said = std::any_of(old_.held.cbegin(), old_.held.cend(), [&](const HeldEvent &old) {
        return old.id == held.id && old.recordPrint == held.recordPrint;
    });
    if (!said) {
        note(QStringLiteral("\"%1\" cannot be synced: %2; it stays on this machine only")
                 .arg(stored.event().comment(), reason));
        changedMap_ = true;
    }
    return true;
}

void SyncPass::writeNewItem(SyncEntry entry, const Event &event, quint64 print)
{
    QStringList skipped;
    const QByteArray bytes = newItem(event, entry.uid, request_.now, skipped);
    entry.apart = false;
    entry.recordPrint = print;
    next_.entries.push_back(entry);
    writes_.emplace_back(next_.entries.size() - 1, bytes);
    changedMap_ = true;
}

std::vector<QByteArray> SyncPass::unclaimedNames() const
{
    std::vector<QByteArray> names;
    for (const auto &[name, found] : folder_) {
        if (!found.claimed)
            names.push_back(name);
    }
    std::sort(names.begin(), names.end());
    return names;
}

void SyncPass::matchUnclaimed()
{
    // Items and events that the map does not link: a first pass, a rebuilt map, or new on one
    // side. An item that holds just what an unlinked event holds is that event's (both machines
    // had it before they synced), so nothing is doubled.
    const std::vector<QByteArray> unclaimed = unclaimedNames();
    std::unordered_multimap<QByteArray, QByteArray> items;
    for (const QByteArray &name : unclaimed) {
        const ItemReading &reading = readingOf(name);
        if (reading.event)
            items.emplace(identityOf(*reading.event), name);
    }
    for (auto &[id, stored] : store_) {
        if (stored.claimed)
            continue;
        stored.claimed = true;
        if (heldHere(stored))
            continue;
        SyncEntry entry;
        entry.id = id;
        const auto match = items.find(identityOf(stored.event()));
        if (match != items.end()) {
            FolderItem &found = item(match->second);
            found.claimed = true;
            entry.fileName = match->second;
            entry.uid = itemUid(found.bytes);
            if (entry.uid.isEmpty())
                entry.uid = entry.fileName.chopped(4);
            entry.recordPrint = stored.print;
            entry.stamp = found.stamp;
            items.erase(match);
            next_.entries.push_back(entry);
            changedMap_ = true;
            continue;
        }
        // The UID an export of the event has given it already; a random one where an item has
        // that name.
        entry.uid = derivedEventUid(stored.event());
        while (folder_.count(entry.uid + ".ics"))
            entry.uid = newEventUid();
        entry.fileName = entry.uid + ".ics";
        writeNewItem(entry, stored.event(), stored.print);
    }
    for (const QByteArray &name : unclaimed) {
        const FolderItem &found = item(name);
        if (found.claimed)
            continue;
        const ItemReading &reading = readingOf(name);
        if (!reading.event) {
            const auto known = std::find_if(old_.apart.cbegin(), old_.apart.cend(), [&](const ApartItem &apart) {
                return apart.fileName == name && apart.stamp == found.stamp;
            });
            if (known == old_.apart.cend()) {
                note(QStringLiteral("%1 is left as it is: %2").arg(QString::fromUtf8(name), reading.reason));
                changedMap_ = true;
            }
            next_.apart.push_back({name, found.stamp});
            continue;
        }
        SyncEntry entry;
        entry.fileName = name;
        entry.uid = itemUid(found.bytes);
        if (entry.uid.isEmpty())
            entry.uid = name.chopped(4);
        entry.stamp = found.stamp;
        for (const QString &line : reading.notes)
            note(QString::fromUtf8(name) + QStringLiteral(": ") + line);
        arrivals_.push_back({*reading.event, entry});
    }
    if (next_.apart.size() != old_.apart.size())
        changedMap_ = true;
}

void SyncPass::removeGone()
{
    // The same guard the other way: an event file that lost most of its events (damaged, or
    // replaced by an empty one) must not empty the folder, and with it the server.
    const std::size_t count = removals_.size();
    if (!request_.acceptDeletes && count > 5 && 2 * count > old_.entries.size()) {
        summary_.deletesHeld = true;
        summary_.messages << QStringLiteral("sync: %1 of the %2 items of the sync folder have no stored event any "
                                            "more; none is removed, since that is more than half (is the event "
                                            "file damaged? velmorin --repair). velmorin --sync-now "
                                            "--accept-deletes removes them")
                                 .arg(count)
                                 .arg(old_.entries.size());
        for (const SyncEntry &entry : removals_)
            next_.entries.push_back(entry);
        return;
    }
    for (const SyncEntry &entry : removals_) {
        if (::unlink(itemPath(entry.fileName).constData()) == 0 || errno == ENOENT) {
            ++summary_.removed;
            continue;
        }
        fail(QStringLiteral("cannot remove %1: %2")
                 .arg(decoded(itemPath(entry.fileName)), QString::fromLocal8Bit(std::strerror(errno))));
        next_.entries.push_back(entry);
    }
}

bool SyncPass::holdDeletes()
{
    const std::size_t count = deletions_.size();
    if (request_.acceptDeletes || count <= 5 || 2 * count <= store_.size())
        return false;
    summary_.deletesHeld = true;
    summary_.messages << QStringLiteral("sync: %1 of the %2 stored events are gone from the sync folder; none is "
                                        "deleted, since that is more than half. velmorin --sync-now "
                                        "--accept-deletes deletes them")
                             .arg(count)
                             .arg(store_.size());
    for (const Deletion &deletion : deletions_)
        next_.entries.push_back(deletion.entry);
    return true;
}

void SyncPass::writeStore()
{
    const bool deleting = !deletions_.empty() && !holdDeletes();
    if (changes_.empty() && !deleting)
        return;
    changedMap_ = true;
    // One copy of the file for all of them, not one for each, landing whole or not at all.
    std::vector<int> changed(changes_.size(), -1);
    std::vector<int> deleted(deleting ? deletions_.size() : 0, -1);
    {
        DbTransaction writing(EventClass,
                              changes_.empty() ? QByteArrayLiteral("dbDelete") : QByteArrayLiteral("dbReplace"));
        if (writing.isOpen()) {
            for (std::size_t n = 0; n < deleted.size(); ++n)
                deleted[n] = dbDeleteIfUnchanged(deletions_[n].stored->event());
            for (std::size_t n = 0; n < changed.size(); ++n)
                changed[n] = changes_[n].fresh.replaceStored(changes_[n].stored->event());
            // Not landed: nothing is changed or deleted (the events here are not used again).
            if (writing.commit() != 0) {
                std::fill(changed.begin(), changed.end(), -1);
                std::fill(deleted.begin(), deleted.end(), -1);
            }
        }
    }
    const auto failedWrite = [this](int result) {
        if (result != DbChangedElsewhere)
            fail(QStringLiteral("the event file %1 could not be written").arg(eventFileName()));
    };
    for (std::size_t n = 0; n < changed.size(); ++n) {
        const Change &change = changes_[n];
        SyncEntry &entry = next_.entries[change.entry];
        if (changed[n] == 0) {
            entry.recordPrint = recordPrint(change.fresh.encode());
            ++summary_.read;
            for (const QString &line : change.notes)
                note(QString::fromUtf8(entry.fileName) + QStringLiteral(": ") + line);
            continue;
        }
        // Changed meanwhile by another writer: the next pass sees both changes; or a failed write.
        entry.stamp = FileStamp();
        failedWrite(changed[n]);
    }
    for (std::size_t n = 0; n < deleted.size(); ++n) {
        if (deleted[n] == 0) {
            ++summary_.removed;
            continue;
        }
        // Changed meanwhile (the next pass writes it back) or a failed write: the entry stays.
        next_.entries.push_back(deletions_[n].entry);
        failedWrite(deleted[n]);
    }
}

void SyncPass::storeArrivals()
{
    if (arrivals_.empty())
        return;
    std::vector<DbBatchItem> batch;
    batch.reserve(arrivals_.size());
    for (Arrival &arrival : arrivals_)
        batch.push_back({&arrival.event, arrival.event.encode()});
    dbMakeDirectory();
    int saved = 0;
    const int result = dbSaveBatch(batch, &saved);
    for (int n = 0; n < saved; ++n) {
        Arrival &arrival = arrivals_[std::size_t(n)];
        arrival.entry.id = arrival.event.key();
        arrival.entry.recordPrint = recordPrint(batch[std::size_t(n)].bytes);
        next_.entries.push_back(arrival.entry);
        ++summary_.read;
    }
    changedMap_ = true;
    if (result != 0)
        fail(QStringLiteral("the event file %1 could not be written; %2 of %3 new items stored")
                 .arg(eventFileName())
                 .arg(saved)
                 .arg(arrivals_.size()));
}

void SyncPass::writeItems()
{
    if (writes_.empty())
        return;
    FolderWrites writes(request_.folder);
    QString error;
    for (const auto &[index, bytes] : writes_) {
        if (!writes.add(next_.entries[index].fileName, bytes, &error)) {
            fail(error);
            break;
        }
    }
    const std::optional<std::map<QByteArray, FileStamp>> stamps =
        summary_.error.isEmpty() ? writes.commit(&error) : std::nullopt;
    if (!stamps)
        fail(error);
    // An item not written keeps no stamp: the next pass sees it as changed and compares.
    for (const auto &[index, bytes] : writes_) {
        SyncEntry &entry = next_.entries[index];
        const auto stamp = stamps ? stamps->find(entry.fileName) : std::map<QByteArray, FileStamp>::const_iterator();
        if (stamps && stamp != stamps->end()) {
            entry.stamp = stamp->second;
            ++summary_.written;
        } else {
            entry.stamp = FileStamp();
        }
    }
}

void SyncPass::writeDismissals()
{
    for (const Acknowledgement &dismissal : request_.dismissals) {
        const auto entry = std::find_if(next_.entries.cbegin(), next_.entries.cend(),
                                        [&](const SyncEntry &e) { return e.id == dismissal.id && !e.apart; });
        if (entry == next_.entries.cend())
            continue;
        const std::size_t index = std::size_t(entry - next_.entries.cbegin());
        const auto pending =
            std::find_if(writes_.begin(), writes_.end(), [index](const auto &w) { return w.first == index; });
        QByteArray bytes;
        if (pending != writes_.end()) {
            bytes = pending->second;
        } else if (folder_.count(entry->fileName)) {
            readingOf(entry->fileName);
            bytes = item(entry->fileName).bytes;
        }
        const std::optional<QByteArray> acknowledged = acknowledgedItem(bytes, dismissal.minutes, dismissal.until);
        if (!acknowledged)
            continue;
        if (pending != writes_.end())
            pending->second = *acknowledged;
        else
            writes_.emplace_back(index, *acknowledged);
        changedMap_ = true;
    }
}

void SyncPass::gatherAcknowledgements()
{
    // An item read or written now says what it holds; an unchanged one holds what it held.
    std::unordered_map<QByteArray, QByteArray> seen;
    for (const auto &[name, found] : folder_) {
        if (found.read)
            seen[name] = found.bytes;
    }
    for (const auto &[index, bytes] : writes_)
        seen[next_.entries[index].fileName] = bytes;
    // The old acknowledgements by the item they were read from.
    std::unordered_map<int, QByteArray> oldNames;
    if (!old_.acknowledgements.empty()) {
        for (const SyncEntry &entry : old_.entries)
            oldNames.emplace(entry.id, entry.fileName);
    }
    std::unordered_multimap<QByteArray, Acknowledgement> oldAcks;
    for (const Acknowledgement &ack : old_.acknowledgements) {
        const auto name = oldNames.find(ack.id);
        if (name != oldNames.end())
            oldAcks.emplace(name->second, ack);
    }
    for (const SyncEntry &entry : next_.entries) {
        if (seen.empty() && oldAcks.empty())
            break;
        const auto fresh = seen.find(entry.fileName);
        if (fresh != seen.end()) {
            for (const ItemAcknowledgement &ack : itemAcknowledgements(fresh->second))
                next_.acknowledgements.push_back({entry.id, ack.minutes, ack.until});
            continue;
        }
        const auto [first, last] = oldAcks.equal_range(entry.fileName);
        for (auto ack = first; ack != last; ++ack) {
            if (ack->second.id == entry.id)
                next_.acknowledgements.push_back(ack->second);
        }
    }
    summary_.acknowledgements = next_.acknowledgements;
    if (next_.acknowledgements.size() != old_.acknowledgements.size())
        changedMap_ = true;
}

void SyncPass::saveMap()
{
    const std::optional<FileStamp> stamp = folderStamp(request_.folder);
    next_.folderStamp = stamp.value_or(FileStamp());
    summary_.folderStamp = next_.folderStamp;
    if (!changedMap_ && next_.folderStamp == old_.folderStamp)
        return;
    QString error;
    if (!writeSyncMap(syncMapPath(eventFilePath()), next_, &error))
        fail(error);
}

} // namespace

QString SyncSummary::line() const
{
    return QStringLiteral("sync: %1 written, %2 read, %3 removed, %4 kept apart")
        .arg(written)
        .arg(read)
        .arg(removed)
        .arg(keptApart);
}

QByteArray syncLockPath()
{
    return directoryOf(eventFilePath()) + "/sync.lock";
}

QByteArray conflictsFolder()
{
    return directoryOf(eventFilePath()) + "/conflicts";
}

SyncSummary runSyncPass(const SyncRequest &request)
{
    SyncSummary summary;
    if (!folderStamp(request.folder)) {
        summary.error = QStringLiteral("the sync folder %1 is not there").arg(decoded(request.folder));
        return summary;
    }
    if (const QByteArray refusal = directoryRefusal(request.folder); !refusal.isEmpty()) {
        summary.error = QString::fromLocal8Bit(refusal);
        return summary;
    }
    // Where the store writes nothing, no lock of the pass is made either.
    if (const QByteArray refusal = directoryRefusal(directoryOf(eventFilePath())); !refusal.isEmpty()) {
        summary.error = QString::fromLocal8Bit(refusal);
        return summary;
    }
    dbMakeDirectory();
    // A kernel lock: a pass killed half-way holds nothing, and a FIFO in its place is refused,
    // never waited on. A first pass of thousands of events takes seconds, so another pass is
    // waited for a while.
    ProcessLock lock(syncLockPath());
    const QDeadlineTimer patience(request.lockWaitMs);
    while (lock.take() == ProcessLock::HeldElsewhere && !patience.hasExpired())
        QThread::msleep(SyncLockPauseMs);
    if (lock.state() == ProcessLock::HeldElsewhere) {
        summary.busy = true;
        summary.error = QStringLiteral("another sync pass holds %1").arg(decoded(syncLockPath()));
        return summary;
    }
    if (lock.state() != ProcessLock::Held) {
        summary.error = QStringLiteral("cannot use the lock file %1 (%2)")
                            .arg(decoded(syncLockPath()), QString::fromLocal8Bit(lock.problem()));
        return summary;
    }
    SyncPass(request, summary).run();
    return summary;
}
