// The records of the store: reading them, and the writes of one object or of a batch, each landing
// whole through a copy of the file (DbTransaction).
#include "store/diagnostics.h"
#include "store/storestate.h"
#include "store/transaction.h"

#include <QHashFunctions>

#include <algorithm>
#include <cstring>

using namespace storestate;

bool storestate::fetchInto(datum key, QByteArray &value, bool *missing)
{
    const datum found = gdbm_fetch(state.file.get(), key);
    const FetchedData data(found.dptr);
    if (missing)
        *missing = !data && gdbm_errno == GDBM_ITEM_NOT_FOUND;
    if (!data)
        return false;
    // Not shared after the last record's decoding, so resizing keeps the room.
    value.resize(found.dsize);
    if (found.dsize > 0)
        std::memcpy(value.data(), data.get(), static_cast<std::size_t>(found.dsize));
    return true;
}

std::optional<QByteArray> storestate::fetch(datum key, bool *missing)
{
    QByteArray value;
    if (!fetchInto(key, value, missing))
        return std::nullopt;
    return value;
}

std::optional<QByteArray> storestate::fetch(const QByteArray &key, bool *missing)
{
    return fetch(gdbmDatum(key), missing);
}

bool storestate::store(datum key, const QByteArray &value)
{
    return gdbm_store(state.file.get(), key, gdbmDatum(value), GDBM_REPLACE) == 0;
}

bool storestate::store(const QByteArray &key, const QByteArray &value)
{
    return store(gdbmDatum(key), value);
}

namespace {

// What the open file holds under id, measured against the fingerprint an object knows of it
// (0: no record).
enum class RecordCheck { Unchanged, Changed, Unreadable };

RecordCheck checkRecord(qint32 id, quint64 known)
{
    bool missing = false;
    const std::optional<QByteArray> now = fetch(IdKey(id).toDatum(), &missing);
    if (!now)
        return !missing ? RecordCheck::Unreadable : known == 0 ? RecordCheck::Unchanged : RecordCheck::Changed;
    return dbFingerprint(*now) == known ? RecordCheck::Unchanged : RecordCheck::Changed;
}

} // namespace

quint64 dbFingerprint(const QByteArray &record)
{
    const auto *data = reinterpret_cast<const uchar *>(record.constData());
    const auto size = static_cast<size_t>(record.size());
    auto print = static_cast<quint64>(qHashBits(data, size, 0x2545f491));
    // A narrow size_t gives half the bits; a second seed gives the other half.
    if constexpr (sizeof(size_t) < sizeof(quint64))
        print = print << 32 | static_cast<quint64>(qHashBits(data, size, 0x4f6cdd1d));
    return print == 0 ? 1 : print;
}

std::optional<QByteArray> dbFetch(const QString &className, int id)
{
    if (!dbOpen(className, DbReader))
        return std::nullopt;
    QByteArray value;
    if (!dbFetchInto(className, id, value))
        return std::nullopt;
    return value;
}

bool dbFetchInto(const QString &className, int id, QByteArray &value)
{
    if (!dbOpen(className, DbReader))
        return false;
    if (!fetchInto(IdKey(id).toDatum(), value)) {
        writeDiagnostic(QByteArrayLiteral("Could not find record\n"));
        return false;
    }
    return true;
}

namespace {

// The steps of dbSaveBatch(), for the store's call operation (the name its diagnostics begin with).
int saveWhole(const std::vector<DbBatchItem> &items, int *saved, int *failedItem, const QByteArray &operation)
{
    const auto finish = [&](int result, int stored, int failed) {
        if (saved)
            *saved = stored;
        if (failedItem)
            *failedItem = failed;
        return result;
    };
    const auto firstToWrite = std::find_if(items.cbegin(), items.cend(), [](const DbBatchItem &item) {
        return item.object->key() == 0 || item.object->isModified();
    });
    const int all = static_cast<int>(items.size());
    if (firstToWrite == items.cend())
        return finish(0, all, -1);
    DbTransaction batch(firstToWrite->object->className(), operation);
    if (!batch.isOpen())
        return finish(-1, 0, -1);
    int written = 0;
    if (batch.save(items, &written) != 0)
        return finish(-1, 0, written);
    const int result = batch.commit();
    // Only a failed sync of the directory after the rename leaves the batch stored.
    const bool stored = result == 0 || firstToWrite->object->key() != 0;
    return finish(result, stored ? all : 0, -1);
}

} // namespace

int dbSave(Persistent &object, const QByteArray &bytes)
{
    if (object.key_ != 0 && !object.isModified())
        return 0;
    if (!state.file)
        return saveWhole({{&object, bytes}}, nullptr, nullptr, QByteArrayLiteral("dbSave"));
    const QString className = object.className();
    // The open failure has been reported; nothing was written, and the caller must know.
    if (!dbOpen(className, DbWrCreat))
        return -1;

    int result = 0;
    const bool fresh = object.key_ == 0;
    const int id = fresh ? dbNewKey(object) : object.key_;
    if (id == 0) {
        // No id could be reserved; the object stays unstored.
        dbError(QByteArrayLiteral("dbSave"));
        result = -1;
    } else {
        // The id stays the object's even after a failed write: it has been taken from the
        // free list or the highest id already.
        object.key_ = id;
        const bool written = store(IdKey(id).toDatum(), bytes);
        if (written)
            object.storedPrint_ = dbFingerprint(bytes);
        else if (fresh)
            object.storedPrint_ = 0; // a new id holds no record yet
        if (!written || !syncWriter()) {
            dbError(QByteArrayLiteral("dbSave"));
            result = -1;
        }
    }
    dbClose(className);
    return result;
}

int dbReplace(Persistent &object, const Persistent &stored, const QByteArray &bytes)
{
    if (stored.key_ == 0)
        return dbSave(object, bytes);
    if (!state.file)
        return DbTransaction::wholeChange(object.className(), QByteArrayLiteral("dbReplace"), object, stored.key_,
                                          stored.storedPrint_, [&] { return dbReplace(object, stored, bytes); });
    const QString className = object.className();
    if (!dbOpen(className, DbWrCreat))
        return -1;

    // The check and the write share one open file and so one writer lock: no other writer
    // can come between them.
    int result = 0;
    const RecordCheck check = checkRecord(stored.key_, stored.storedPrint_);
    if (check == RecordCheck::Changed) {
        result = DbChangedElsewhere;
    } else {
        // What the file holds under the id is, as far as anyone knows, still stored's record.
        object.key_ = stored.key_;
        object.storedPrint_ = stored.storedPrint_;
        if (check == RecordCheck::Unreadable || !store(IdKey(stored.key_).toDatum(), bytes) || !syncWriter()) {
            dbError(QByteArrayLiteral("dbReplace"));
            result = -1;
        } else {
            object.storedPrint_ = dbFingerprint(bytes);
        }
    }
    dbClose(className);
    return result;
}

namespace {

// Whether a delete takes whatever the file holds under the object's id, or only the record the
// object read or last wrote.
enum class DeleteWhen { Always, Unchanged };

// Removes the record under id from the open file and, unless it could not be read, gives the id
// back to the free list; false after a "dbDelete" line. A record that was never written (its
// save failed) is not there to remove; its id is free all the same.
bool removeRecord(const QString &className, qint32 id, RecordCheck check, bool present)
{
    bool removed = true;
    if (check == RecordCheck::Unreadable || (present && gdbm_delete(state.file.get(), IdKey(id).toDatum()) != 0)) {
        dbError(QByteArrayLiteral("dbDelete"));
        removed = false;
    }
    if (check == RecordCheck::Unchanged)
        releaseId(className, id);
    return removed;
}

// The steps of dbDelete() and dbDeleteIfUnchanged() on an object of className stored under id
// with the record fingerprint print: both are 0 afterwards, unless the record has changed
// elsewhere.
int deleteStored(const QString &className, qint32 &id, quint64 &print, DeleteWhen when)
{
    if (!dbOpen(className, DbWrCreat))
        return -1;
    // dbDelete() does not look: whatever the file holds under the id goes.
    const RecordCheck check = when == DeleteWhen::Always ? RecordCheck::Unchanged : checkRecord(id, print);
    if (check == RecordCheck::Changed) {
        dbClose(className);
        return DbChangedElsewhere;
    }
    int result = removeRecord(className, id, check, when == DeleteWhen::Always || print != 0) ? 0 : -1;
    if (!syncWriter()) {
        dbError(QByteArrayLiteral("dbDelete"));
        result = -1;
    }
    id = 0;
    print = 0;
    dbClose(className);
    return result;
}

} // namespace

int dbDelete(Persistent &object)
{
    if (object.key_ == 0)
        return 0;
    if (!state.file)
        return DbTransaction::wholeChange(object.className(), QByteArrayLiteral("dbDelete"), object, object.key_,
                                          object.storedPrint_, [&] { return dbDelete(object); });
    return deleteStored(object.className(), object.key_, object.storedPrint_, DeleteWhen::Always);
}

int dbDeleteIfUnchanged(Persistent &object)
{
    if (object.key_ == 0)
        return 0;
    if (!state.file)
        return DbTransaction::wholeChange(object.className(), QByteArrayLiteral("dbDelete"), object, object.key_,
                                          object.storedPrint_, [&] { return dbDeleteIfUnchanged(object); });
    return deleteStored(object.className(), object.key_, object.storedPrint_, DeleteWhen::Unchanged);
}

int dbSaveBatch(const std::vector<DbBatchItem> &items, int *saved, int *failedItem)
{
    return saveWhole(items, saved, failedItem, QByteArrayLiteral("dbSaveBatch"));
}
