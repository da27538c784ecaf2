// The store's bookkeeping: the free list, the highest id, and the reservation of fresh ids.
#include "store/diagnostics.h"
#include "store/storestate.h"

#include <algorithm>
#include <cerrno>
#include <climits>

using namespace storestate;

namespace {

enum class IdUse { Free, Taken, Unknown };

// Whether a record of the open file holds id; Unknown when GDBM could not tell (a damaged
// bucket), which the caller must take as a reason not to hand the id out. A lookup misses a
// record that a damaged bucket holds out of its place, which the walk meets: a new object
// under that id would hide it from every later read.
IdUse idUse(qint32 id, const std::vector<qint32> &walked)
{
    if (std::binary_search(walked.cbegin(), walked.cend(), id))
        return IdUse::Taken;
    if (gdbm_exists(state.file.get(), IdKey(id).toDatum()))
        return IdUse::Taken;
    return gdbm_errno == GDBM_NO_ERROR || gdbm_errno == GDBM_ITEM_NOT_FOUND ? IdUse::Free : IdUse::Unknown;
}

// The highest object id among the keys of the open file that a walk meets, 0 for none.
qint32 highestStoredId(const QString &className)
{
    bool complete = false;
    const std::vector<qint32> ids = walkedIds(className, complete);
    return ids.empty() ? 0 : ids.back();
}

// The bookkeeping record under key in className's file, opened for reading when none is open:
// nullopt when the file could not be opened or the record could not be read. Only a record that
// is not there is created, as first() (failure names the write's failure), so that a read error
// never replaces the bookkeeping with a fresh start.
template <typename First>
std::optional<QByteArray> readBookkeeping(const QString &className, const QByteArray &key, First first,
                                          const QByteArray &failure)
{
    if (!dbOpen(className, DbReader))
        return std::nullopt;
    bool missing = false;
    std::optional<QByteArray> value = fetch(key, &missing);
    if (value || !missing)
        return value;
    value = first();
    if (!store(key, *value))
        dbError(failure);
    return value;
}

// The read forms of dbReadFreeList() and dbReadMaxUsed(): false when the file could not be
// opened or the record could not be read.
bool readFreeList(const QString &className, QList<qint32> &list)
{
    list.clear();
    const std::optional<QByteArray> value = readBookkeeping(
        className, FreeListKey, [] { return QByteArray(); }, QByteArrayLiteral("Writing first FREE LIST\n"));
    if (!value)
        return false;
    // A trailing part shorter than an id is ignored.
    for (qsizetype offset = 0; offset + 4 <= value->size(); offset += 4)
        list.append(qFromBigEndian<qint32>(value->constData() + offset));
    return true;
}

bool readMaxUsed(const QString &className, int &maxUsed)
{
    maxUsed = 0;
    // In a new file this is 0. A file that holds records but no highest id has been damaged, and
    // its highest id must not start below the ids its records hold.
    const std::optional<QByteArray> value = readBookkeeping(
        className, MaxUsedKey, [&className] { return bigEndian(highestStoredId(className)); },
        QByteArrayLiteral("Writing first MAX_USED_KEY"));
    if (!value)
        return false;
    // A value shorter than 4 bytes is not ours; what is there is read as the high bytes.
    QByteArray bytes = value->left(4);
    bytes.append(4 - bytes.size(), '\0');
    maxUsed = qFromBigEndian<qint32>(bytes.constData());
    return true;
}

// The written forms of dbFreeList() and dbWriteMaxUsed(): false when the value could not be
// stored (the old one stays).
bool writeFreeList(const QString &className, const QList<qint32> &list)
{
    QByteArray bytes;
    for (qint32 id : list)
        bytes.append(bigEndian(id));
    if (!dbOpen(className, DbWriter))
        return false;
    if (!store(FreeListKey, bytes)) {
        dbError(QByteArrayLiteral("dbFreeList"));
        return false;
    }
    return true;
}

bool writeMaxUsed(const QString &className, int value)
{
    if (!dbOpen(className, DbWriter))
        return false;
    if (!store(MaxUsedKey, bigEndian(value))) {
        dbError(QByteArrayLiteral("Writing MAX_USED_KEY"));
        return false;
    }
    return true;
}

} // namespace

// A fresh id for an object of className, by dbNewKey()'s rules, given the sorted ids that a
// complete walk over the keys of the open file met. The walk is what finds a record that a
// damaged bucket holds out of its place, where a lookup of its id misses it: a new object under
// that id would hide it from every later read. A record written since the walk is in its place,
// so one walk serves a whole batch (its cost: dbNewKey() in store.h); a change of a stored object
// needs no id and no walk.
int storestate::reserveId(const QString &className, const std::vector<qint32> &walked)
{
    QList<qint32> freeIds;
    int maxUsed = 0;
    if (!readFreeList(className, freeIds) || !readMaxUsed(className, maxUsed))
        return 0;
    bool listChanged = false;
    while (!freeIds.isEmpty()) {
        const qint32 id = freeIds.takeFirst();
        listChanged = true;
        const IdUse use = id > 0 ? idUse(id, walked) : IdUse::Taken;
        if (use == IdUse::Unknown)
            return 0;
        if (use == IdUse::Taken)
            continue;
        if (!writeFreeList(className, freeIds))
            return 0;
        return id <= maxUsed || writeMaxUsed(className, id) ? id : 0;
    }
    if (listChanged && !writeFreeList(className, freeIds))
        return 0;

    // A negative highest id is not one the store wrote; counting starts afresh at 1, past
    // whatever records are there.
    qint32 id = maxUsed < 0 ? 0 : maxUsed;
    for (;;) {
        if (id == INT_MAX) {
            gdbm_errno = GDBM_NO_ERROR;
            errno = EOVERFLOW;
            return 0;
        }
        ++id;
        const IdUse use = idUse(id, walked);
        if (use == IdUse::Unknown)
            return 0;
        if (use == IdUse::Free)
            break;
    }
    return writeMaxUsed(className, id) ? id : 0;
}

// Puts id, whose record has just been deleted, on the free list. An id that is free already,
// or was never handed out, must not go on the list: it would be handed out twice and one
// object would overwrite the other.
void storestate::releaseId(const QString &className, qint32 id)
{
    QList<qint32> freeIds;
    int maxUsed = 0;
    if (readFreeList(className, freeIds) && !freeIds.contains(id) && readMaxUsed(className, maxUsed) && id > 0 &&
        id <= maxUsed) {
        freeIds.append(id);
        writeFreeList(className, freeIds);
    }
}

int dbNewKey(Persistent &object)
{
    bool complete = false;
    std::vector<qint32> walked = walkedIds(object.className(), complete);
    return complete ? reserveId(object.className(), walked) : 0;
}

QList<qint32> dbReadFreeList(const QString &className)
{
    QList<qint32> list;
    readFreeList(className, list);
    return list;
}

void dbFreeList(Persistent &object, const QList<qint32> &list)
{
    writeFreeList(object.className(), list);
}

int dbReadMaxUsed(const QString &className)
{
    int value = 0;
    readMaxUsed(className, value);
    return value;
}

void dbWriteMaxUsed(Persistent &object, int value)
{
    writeMaxUsed(object.className(), value);
}

void dbShowFreeList(const QString &className)
{
    const bool opened = !state.file;
    if (opened && !dbOpen(className, DbReader))
        return;
    QByteArray line = QByteArrayLiteral("Free List = ");
    for (qint32 id : dbReadFreeList(className))
        line += QByteArray::number(id) + ' ';
    line += '\n';
    writeDiagnostic(line);
    if (opened)
        dbClose(className);
}

void dbShowMaxUsed(const QString &className)
{
    const bool opened = !state.file;
    if (opened && !dbOpen(className, DbReader))
        return;
    writeDiagnostic(QByteArrayLiteral("Max Used = ") + QByteArray::number(dbReadMaxUsed(className)) + '\n');
    if (opened)
        dbClose(className);
}
