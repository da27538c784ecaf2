// The object store over GDBM: file names, the directory walk, ids, the free list and the highest id.
#include "store/store.h"

#include "store/diagnostics.h"
#include "store/fileend.h"
#include "store/fileguard.h"
#include "store/gdbmhandle.h"

#include <QFile>
#include <QHashFunctions>
#include <QThread>
#include <QtEndian>

#include <gdbm.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <set>
#include <vector>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

static_assert(DbReader == GDBM_READER && DbWriter == GDBM_WRITER && DbWrCreat == GDBM_WRCREAT,
              "the store's modes are GDBM's");

namespace {

// What one walk over the keys of the open file has met, so that every walk ends: a damaged
// file in which a key stands twice leads the walk back to it, and could lead it round in a
// circle for ever. A walk stops at an id it has given already, or after more keys than the file
// has room for, and the file is then reported as damaged.
class KeyWalk
{
public:
    // A walk from the first key of file.
    explicit KeyWalk(GDBM_FILE file)
    {
        struct stat info;
        // Every record takes a bucket element of 24 bytes somewhere in the file.
        const qint64 size = ::fstat(gdbm_fdesc(file), &info) == 0 ? info.st_size : 0;
        bound_ = size / 16 + 16;
    }

    // Counts a step to the next key; false once there have been more than the file can hold.
    bool step() { return ++steps_ <= bound_; }
    // Notes that the walk gives id; false when it gave it before.
    bool firstVisit(qint32 id)
    {
        // Ids are small numbers as a rule: a bit each; damaged ones far out go in a set.
        if (id >= 0 && id < (1 << 22)) {
            const auto index = static_cast<std::size_t>(id);
            if (index >= near_.size())
                near_.resize(std::max(index + 1, near_.size() * 2), false);
            if (near_[index])
                return false;
            near_[index] = true;
            return true;
        }
        return far_.insert(id).second;
    }

private:
    std::vector<bool> near_;
    std::set<qint32> far_;
    qint64 steps_ = 0;
    qint64 bound_ = 0;
};

struct StoreState
{
    QByteArray directory; // the file-system bytes, as the environment gave them
    bool directorySet = false;
    GdbmHandle file;
    int mode = DbReader;
    // The walk of dbNextKey() under way in the open file.
    std::optional<KeyWalk> walk;
};

StoreState state;

// Added to the report of a damaged file: the way back.
const char *const repairHint = "; velmorin --repair may bring its events back";

// Whether GDBM's error says that a file of its own is damaged (not foreign, not locked).
bool looksDamaged(int gdbmError)
{
    switch (gdbmError) {
    case GDBM_BAD_HEADER:
    case GDBM_FILE_EOF:
    case GDBM_BAD_FILE_OFFSET:
    case GDBM_BAD_BUCKET:
    case GDBM_BAD_HASH_TABLE:
    case GDBM_BAD_DIR_ENTRY:
    case GDBM_BAD_AVAIL:
    case GDBM_NEED_RECOVERY:
        return true;
    default:
        return false;
    }
}

// How long dbOpen() waits for a file that another process holds: up to a second in all.
constexpr int lockAttempts = 20;
constexpr unsigned long lockPauseMs = 50;

// GDBM wants a data pointer even for an empty value.
char emptyValue = 0;

datum toDatum(const QByteArray &bytes)
{
    datum d;
    d.dptr = bytes.isEmpty() ? &emptyValue : const_cast<char *>(bytes.constData());
    d.dsize = static_cast<int>(bytes.size());
    return d;
}

// Object keys are little-endian (IdKey); every value the store writes itself is big-endian.

QByteArray bigEndian(qint32 value)
{
    QByteArray bytes(4, '\0');
    qToBigEndian<qint32>(value, bytes.data());
    return bytes;
}

// The key of an object record: its id, little-endian, held on the stack (a scan asks for one
// per record twice, and a QByteArray would cost an allocation each time).
struct IdKey
{
    explicit IdKey(qint32 id) { qToLittleEndian<qint32>(id, bytes); }
    datum toDatum() { return datum{bytes, sizeof bytes}; }
    char bytes[4];
};

// The value under key into value, whose room is reused; the fetched buffer is released here.
// False, value unchanged, when there is none; missing then tells a key that is not there from
// a file that could not be read.
bool fetchInto(datum key, QByteArray &value, bool *missing = nullptr)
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

std::optional<QByteArray> fetch(datum key, bool *missing = nullptr)
{
    QByteArray value;
    if (!fetchInto(key, value, missing))
        return std::nullopt;
    return value;
}

std::optional<QByteArray> fetch(const QByteArray &key, bool *missing = nullptr)
{
    return fetch(toDatum(key), missing);
}

bool store(datum key, const QByteArray &value)
{
    return gdbm_store(state.file.get(), key, toDatum(value), GDBM_REPLACE) == 0;
}

bool store(const QByteArray &key, const QByteArray &value)
{
    return store(toDatum(key), value);
}

// A change is only reported as done once it is on disk. gdbm_close syncs as well, but its
// result cannot be seen from the handle's deleter.
bool syncWriter()
{
    return state.mode == DbReader || gdbm_sync(state.file.get()) == 0;
}

bool isDirectory(const QByteArray &path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Says that the walk over the keys of className's file came back to a key, or went on past
// what the file can hold.
void reportCircle(const QString &className)
{
    writeDiagnostic(dbFilePath(className) + " is damaged: a walk over its keys comes back to a key it has met; " +
                    "the walk stops there" + repairHint + '\n');
}

enum class IdUse { Free, Taken, Unknown };

// The ids of the object records that a walk over every key of the open file meets, sorted;
// complete is false when the walk broke off where GDBM could not read on.
std::vector<qint32> walkedIds(bool &complete)
{
    GDBM_FILE file = state.file.get();
    std::vector<qint32> ids;
    KeyWalk walk(file);
    datum key = gdbm_firstkey(file);
    for (FetchedData data(key.dptr); data; data.reset(key.dptr)) {
        if (!walk.step() || (key.dsize == 4 && !walk.firstVisit(qFromLittleEndian<qint32>(data.get())))) {
            reportCircle(QStringLiteral("Event"));
            complete = false;
            return ids;
        }
        if (key.dsize == 4)
            ids.push_back(qFromLittleEndian<qint32>(data.get()));
        key = gdbm_nextkey(file, key);
    }
    complete = gdbm_errno == GDBM_ITEM_NOT_FOUND || gdbm_errno == GDBM_NO_ERROR;
    std::sort(ids.begin(), ids.end());
    return ids;
}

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
qint32 highestStoredId()
{
    bool complete = false;
    const std::vector<qint32> ids = walkedIds(complete);
    return ids.empty() ? 0 : ids.back();
}

// The read forms of dbReadFreeList() and dbReadMaxUsed(): false when the file could not be
// opened or the record could not be read. Only a record that is not there is created, so
// that a read error never replaces the bookkeeping with a fresh start.
bool readFreeList(const QString &className, QList<qint32> &list)
{
    list.clear();
    if (!dbOpen(className, DbReader))
        return false;
    bool missing = false;
    const std::optional<QByteArray> value = fetch(FreeListKey, &missing);
    if (!value) {
        if (!missing)
            return false;
        if (!store(FreeListKey, QByteArray()))
            dbError(QByteArrayLiteral("Writing first FREE LIST\n"));
        return true;
    }
    // A trailing part shorter than an id is ignored.
    for (qsizetype offset = 0; offset + 4 <= value->size(); offset += 4)
        list.append(qFromBigEndian<qint32>(value->constData() + offset));
    return true;
}

bool readMaxUsed(const QString &className, int &maxUsed)
{
    maxUsed = 0;
    if (!dbOpen(className, DbReader))
        return false;
    bool missing = false;
    const std::optional<QByteArray> value = fetch(MaxUsedKey, &missing);
    if (!value) {
        if (!missing)
            return false;
        // In a new file this is 0. A file that holds records but no highest id has been
        // damaged, and its highest id must not start below the ids its records hold.
        maxUsed = highestStoredId();
        if (!store(MaxUsedKey, bigEndian(maxUsed)))
            dbError(QByteArrayLiteral("Writing first MAX_USED_KEY"));
        return true;
    }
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

// A fresh id for an object of className, by dbNewKey()'s rules, given the sorted ids that a
// complete walk over the keys of the open file met. The walk is what finds a record that a
// damaged bucket holds out of its place, where a lookup of its id misses it: a new object under
// that id would hide it from every later read. A record written since the walk is in its place,
// so one walk serves a whole batch. At 100,000 records the walk takes about 20 ms, most of a
// new object's save; a change of a stored object needs no id and no walk.
int reserveId(const QString &className, const std::vector<qint32> &walked)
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
void releaseId(const QString &className, qint32 id)
{
    QList<qint32> freeIds;
    int maxUsed = 0;
    if (readFreeList(className, freeIds) && !freeIds.contains(id) && readMaxUsed(className, maxUsed) && id > 0 &&
        id <= maxUsed) {
        freeIds.append(id);
        writeFreeList(className, freeIds);
    }
}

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

int dbSetDirectory(const QByteArray &directory)
{
    if (state.directorySet)
        return -1;
    state.directory = directory;
    state.directorySet = true;
    return 0;
}

int dbSetDirectory(const QString &directory)
{
    return dbSetDirectory(QFile::encodeName(directory));
}

QByteArray dbFilePath(const QString &className)
{
    const QByteArray name = QFile::encodeName(className) + ".gdbm";
    return state.directory.isEmpty() ? name : state.directory + '/' + name;
}

QString dbFileName(const QString &className)
{
    return QFile::decodeName(dbFilePath(className));
}

int dbMakeDirectory()
{
    const QByteArray &directory = state.directory;
    if (directory.isEmpty())
        return -1;
    if (isDirectory(directory))
        return 0;

    // A drive prefix such as C: is not a directory of its own. mkdir() makes nothing through a
    // symbolic link, dangling or not, that stands where a directory is missing.
    const qsizetype start = directory.size() > 1 && directory.at(1) == ':' ? 2 : 0;
    for (qsizetype end = start; end < directory.size();) {
        const qsizetype slash = directory.indexOf('/', end);
        end = slash < 0 ? directory.size() : slash + 1;
        const QByteArray prefix = directory.left(slash < 0 ? end : slash);
        if (prefix.isEmpty() || prefix.endsWith('/') || (start == 2 && prefix.size() == 2))
            continue;
        struct stat info;
        if (::stat(prefix.constData(), &info) != 0) {
            if (::mkdir(prefix.constData(), 0755) != 0) {
                dbError("mkdir failed for " + prefix);
                return -1;
            }
        } else if (!S_ISDIR(info.st_mode)) {
            dbError("file " + prefix + " exists and is not a directory");
            return -1;
        }
    }
    return 0;
}

int dbOpen(const QString &className, int mode)
{
    StoreState &s = state;
    if (s.file)
        return 1;
    if (!s.directorySet) {
        dbError(QByteArrayLiteral("directory name not set"));
        return 0;
    }
    if (className.isEmpty()) {
        dbError(QByteArrayLiteral("className not set"));
        return 0;
    }
    // Without HOME the directory is empty and the file lives in the working directory.
    if (!s.directory.isEmpty() && dbMakeDirectory() != 0)
        return 0;

    const QByteArray path = dbFilePath(className);
    const QByteArray failure = "gdbm_open failed for file " + path;
    // Any other mode would let GDBM truncate the file.
    if (mode != DbReader && mode != DbWriter && mode != DbWrCreat) {
        gdbm_errno = GDBM_BAD_OPEN_FLAGS;
        errno = EINVAL;
        dbError(failure);
        return 0;
    }
    if (mode != DbReader && !s.directory.isEmpty()) {
        const QByteArray refusal = directoryRefusal(s.directory);
        if (!refusal.isEmpty()) {
            writeDiagnostic(refusal + '\n');
            return 0;
        }
    }

    const EventFileDescriptor opened = openEventFile(path, mode != DbReader, mode == DbWrCreat);
    if (opened.fd < 0) {
        if (!opened.refusal.isEmpty()) {
            writeDiagnostic(failure + ':' + opened.refusal + '\n');
        } else {
            gdbm_errno = GDBM_FILE_OPEN_ERROR;
            dbError(failure);
        }
        return 0;
    }
    // Closes the descriptor and removes a file made now, unless GDBM has taken it over.
    const auto giveUp = [&] {
        ::close(opened.fd);
        if (opened.created)
            ::unlink(path.constData());
        return 0;
    };

    // GDBM turns an existing zero-length file into a new database when it is opened for
    // writing, and it would take over any file of ours that way; an existing file is
    // therefore only ever opened as it is, and an empty one is not a database.
    int gdbmMode = opened.created ? GDBM_WRCREAT : mode == DbReader ? GDBM_READER : GDBM_WRITER;
    if (!opened.created) {
        struct stat info;
        if (::fstat(opened.fd, &info) == 0 && info.st_size == 0) {
            gdbm_errno = GDBM_EMPTY_DATABASE;
            errno = 0;
            dbError(failure);
            return giveUp();
        }
        // Read as it is, such a file shows what it holds; written to, it would grow without end.
        if (mode != DbReader && endsBeforeItsHeaderSays(opened.fd)) {
            gdbm_errno = GDBM_BAD_HEADER;
            errno = 0;
            dbError(failure, repairHint);
            return giveUp();
        }
    }

    // Another copy of the program may hold the file for a moment (a scan, a save): its lock is
    // waited for, a little, rather than turned at once into a failed save or an empty month.
    GDBM_FILE file = nullptr;
    for (int attempt = 0;; ++attempt) {
        file = gdbm_fd_open(opened.fd, path.constData(), 0, gdbmMode | GDBM_CLOEXEC, nullptr);
        const bool locked = gdbm_errno == GDBM_CANT_BE_WRITER || gdbm_errno == GDBM_CANT_BE_READER;
        if (file || !locked || attempt == lockAttempts - 1)
            break;
        QThread::msleep(lockPauseMs);
    }
    if (!file) {
        dbError(failure, looksDamaged(gdbm_errno) ? repairHint : "");
        return giveUp();
    }
    keepPrivate(opened.fd, path);
    s.file.reset(file);
    s.mode = mode;
    return 1;
}

void dbClose(const QString &)
{
    state.walk.reset();
    state.file.reset();
    state.mode = DbReader;
}

int dbCreate(const QString &className)
{
    struct stat info;
    if (::lstat(dbFilePath(className).constData(), &info) == 0) {
        // Said at start, so that the user knows before the first save fails.
        const QByteArray refusal = state.directory.isEmpty() ? QByteArray() : directoryRefusal(state.directory);
        if (!refusal.isEmpty())
            writeDiagnostic(refusal + '\n');
        return refusal.isEmpty() ? 0 : -1;
    }
    if (!dbOpen(className, DbWrCreat))
        return -1;
    dbClose(className);
    return 1;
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

int dbNextKey(const QString &className, int previous)
{
    if (!dbOpen(className, DbReader))
        return 0;
    GDBM_FILE file = state.file.get();
    if (previous == 0 || !state.walk)
        state.walk.emplace(file);
    KeyWalk &walk = *state.walk;
    IdKey previousKey(previous);
    datum key = previous == 0 ? gdbm_firstkey(file) : gdbm_nextkey(file, previousKey.toDatum());
    FetchedData data(key.dptr);
    // The bookkeeping records are the only keys that are not 4 bytes long.
    bool circles = !walk.step();
    while (data && key.dsize != 4 && !circles) {
        key = gdbm_nextkey(file, key);
        data.reset(key.dptr);
        circles = !walk.step();
    }
    if (data && !circles)
        circles = !walk.firstVisit(qFromLittleEndian<qint32>(data.get()));
    if (circles) {
        reportCircle(className);
        return 0;
    }
    if (!data) {
        // The end of the keys is GDBM's "not found"; anything else is a file that cannot be
        // read on, which must not pass for an empty or finished one without a word.
        if (gdbm_errno != GDBM_ITEM_NOT_FOUND && gdbm_errno != GDBM_NO_ERROR)
            dbError(QByteArrayLiteral("dbNextKey"), looksDamaged(gdbm_errno) ? repairHint : "");
        return 0;
    }
    return qFromLittleEndian<qint32>(data.get());
}

int dbSave(Persistent &object, const QByteArray &bytes)
{
    if (object.key_ != 0 && !object.isModified())
        return 0;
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

int dbDelete(Persistent &object)
{
    if (object.key_ == 0)
        return 0;
    const QString className = object.className();
    if (!dbOpen(className, DbWrCreat))
        return -1;

    int result = 0;
    if (gdbm_delete(state.file.get(), IdKey(object.key_).toDatum()) != 0) {
        dbError(QByteArrayLiteral("dbDelete"));
        result = -1;
    }
    releaseId(className, object.key_);
    if (!syncWriter()) {
        dbError(QByteArrayLiteral("dbDelete"));
        result = -1;
    }
    object.key_ = 0;
    object.storedPrint_ = 0;
    dbClose(className);
    return result;
}

int dbDeleteIfUnchanged(Persistent &object)
{
    if (object.key_ == 0)
        return 0;
    const QString className = object.className();
    if (!dbOpen(className, DbWrCreat))
        return -1;

    int result = 0;
    const RecordCheck check = checkRecord(object.key_, object.storedPrint_);
    if (check == RecordCheck::Changed) {
        dbClose(className);
        return DbChangedElsewhere;
    }
    // A record that was never written (its save failed) is not there to delete; its id is
    // free all the same.
    const bool present = object.storedPrint_ != 0;
    if (check == RecordCheck::Unreadable ||
        (present && gdbm_delete(state.file.get(), IdKey(object.key_).toDatum()) != 0)) {
        dbError(QByteArrayLiteral("dbDelete"));
        result = -1;
    }
    if (check == RecordCheck::Unchanged)
        releaseId(className, object.key_);
    if (!syncWriter()) {
        dbError(QByteArrayLiteral("dbDelete"));
        result = -1;
    }
    object.key_ = 0;
    object.storedPrint_ = 0;
    dbClose(className);
    return result;
}

int dbNewKey(Persistent &object)
{
    bool complete = false;
    std::vector<qint32> walked = walkedIds(complete);
    return complete ? reserveId(object.className(), walked) : 0;
}

int dbSaveBatch(const std::vector<DbBatchItem> &items, int *saved)
{
    int done = 0;
    const auto finish = [&](int result) {
        if (saved)
            *saved = done;
        return result;
    };
    const auto firstToWrite = std::find_if(items.cbegin(), items.cend(), [](const DbBatchItem &item) {
        return item.object->key_ == 0 || item.object->isModified();
    });
    if (firstToWrite == items.cend()) {
        done = static_cast<int>(items.size());
        return finish(0);
    }
    const QString className = firstToWrite->object->className();
    if (!dbOpen(className, DbWrCreat))
        return finish(-1);

    // One walk for every new object of the batch: each id handed out joins the walked ones.
    std::vector<qint32> walked;
    bool walkedYet = false;
    int result = 0;
    for (const DbBatchItem &item : items) {
        Persistent &object = *item.object;
        if (object.key_ != 0 && !object.isModified()) {
            ++done;
            continue;
        }
        const bool fresh = object.key_ == 0;
        if (fresh && !walkedYet) {
            bool complete = false;
            walked = walkedIds(complete);
            walkedYet = complete;
        }
        const int id = !fresh ? object.key_ : walkedYet ? reserveId(className, walked) : 0;
        if (id == 0 || !store(IdKey(id).toDatum(), item.bytes)) {
            if (id != 0) {
                object.key_ = id;
                if (fresh)
                    object.storedPrint_ = 0;
            }
            dbError(QByteArrayLiteral("dbSaveBatch"));
            result = -1;
            break;
        }
        object.key_ = id;
        object.storedPrint_ = dbFingerprint(item.bytes);
        ++done;
    }
    if (!syncWriter()) {
        dbError(QByteArrayLiteral("dbSaveBatch"));
        result = -1;
    }
    dbClose(className);
    return finish(result);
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

void dbError(const QByteArray &message, const char *advice)
{
    // Read both error codes before anything else can overwrite them.
    const int gdbmError = gdbm_errno;
    const int systemError = errno;
    QByteArray line = message;
    line += ':';
    line += gdbm_strerror(gdbmError);
    line += ", ";
    line += std::strerror(systemError);
    line += advice;
    line += '\n';
    writeDiagnostic(line);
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

void dbResetForTests()
{
    dbClose();
    state.directory.clear();
    state.directorySet = false;
}
