// DbTransaction: the copy under the writer lock, the saves into it, and its rename into place.
#include "store/transaction.h"

#include "store/diagnostics.h"
#include "store/storestate.h"

#include <cerrno>
#include <set>

#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

using namespace storestate;

namespace {

// Room kept free beyond what a copy or a save is reckoned to take: GDBM grows its file by
// blocks, and splits buckets and doubles its directory as it fills.
constexpr qint64 SpareRoom = 1024 * 1024;

// Whether the file system of directory has bytes free for the user; true when it cannot tell.
bool hasRoom(const QByteArray &directory, qint64 bytes)
{
    struct statvfs info;
    if (::statvfs(directory.constData(), &info) != 0)
        return true;
    const auto available = static_cast<qint64>(info.f_bavail) * static_cast<qint64>(info.f_frsize);
    return available >= bytes;
}

// What writing items into a GDBM file may take: each record's bytes twice over (a replaced
// record's old room is not reused at once) and a bucket element and key each.
qint64 roomFor(const std::vector<DbBatchItem> &items)
{
    qint64 bytes = 0;
    for (const DbBatchItem &item : items)
        bytes += 2 * (item.bytes.size() + 64);
    return bytes + SpareRoom;
}

// The class files whose other hard links this run has told of.
std::set<QByteArray> &toldOfOtherLinks()
{
    static std::set<QByteArray> told;
    return told;
}

} // namespace

DbTransaction::DbTransaction(const QString &className, const QByteArray &operation)
    : className_(className), operation_(operation), path_(dbFilePath(className))
{
    if (state.inTransaction) {
        gdbm_errno = GDBM_NO_ERROR;
        errno = EBUSY;
        dbError(operation_ + ": a batch of saves to " + path_ + " is under way already");
        return;
    }
    if (state.walk || state.file)
        dbClose();
    if (!dbOpen(className, DbWrCreat))
        return;
    original_ = state.file.release();
    state.mode = DbReader;
    const int fd = gdbm_fdesc(original_);

    // Under the lock no other writer is making a copy of this file: any one beside it was left
    // by a copy of the program that was killed or lost its power.
    removeLeftoverTemporaries(path_);
    gdbm_errno = GDBM_NO_ERROR;
    struct stat info;
    if (::fstat(fd, &info) != 0) {
        fail(operation_ + ": " + path_);
        abandon();
        return;
    }
    // The copy takes the place of this name only: said, since the user linked the file for a reason,
    // once in a run, since every save does it.
    if (info.st_nlink > 1 && toldOfOtherLinks().insert(path_).second)
        writeDiagnosticLine(path_ + " has other hard links; a save replaces the file under this name, and the "
                                    "other names keep it as it was");
    if (!hasRoom(directoryOf(path_), info.st_size + SpareRoom)) {
        errno = ENOSPC;
        fail(operation_ + ": no room on the disk for a copy of " + path_);
        abandon();
        return;
    }
    temporary_ = std::make_unique<FreshTemporary>(path_, 0600);
    if (!temporary_->isOpen()) {
        fail(operation_ + ": a temporary file beside " + path_ + " could not be made");
        abandon();
        return;
    }
    // A file made by this open holds its first blocks only once GDBM has written them.
    // GDBM reads a file from where its descriptor stands.
    if (gdbm_sync(original_) != 0 || ::lseek(fd, 0, SEEK_SET) != 0 || !copyAll(fd, temporary_->fd()) ||
        ::lseek(temporary_->fd(), 0, SEEK_SET) != 0) {
        fail(operation_ + ": copying " + path_ + " failed");
        abandon();
        return;
    }
    copy_ = gdbm_fd_open(temporary_->releaseFd(), temporary_->path().constData(), 0,
                         GDBM_WRITER | GDBM_CLOEXEC | GDBM_CLOERROR, nullptr);
    if (!copy_) {
        fail(operation_ + ": the copy of " + path_ + " could not be opened");
        abandon();
        return;
    }
    state.file.reset(copy_);
    state.mode = DbWriter;
    state.inTransaction = true;

    // A file whose keys cannot be walked to their end is damaged: writing more into it would
    // hide the damage behind a reported success. The walk also serves every new id.
    bool complete = false;
    walked_ = walkedIds(className_, complete);
    if (!complete) {
        fail(operation_ + ": " + path_ + " is damaged, so nothing was written to it", RepairHint);
        abandon();
    }
}

DbTransaction::~DbTransaction()
{
    abandon();
}

void DbTransaction::fail(const QByteArray &what, const char *advice)
{
    failed_ = true;
    dbError(what, advice);
}

void DbTransaction::closeOriginal()
{
    if (original_)
        gdbm_close(original_);
    original_ = nullptr;
}

void DbTransaction::abandon()
{
    for (auto undo = undo_.rbegin(); undo != undo_.rend(); ++undo) {
        undo->object->key_ = undo->key;
        undo->object->storedPrint_ = undo->print;
    }
    undo_.clear();
    if (copy_) {
        state.inTransaction = false;
        state.walk.reset();
        state.file.reset();
        state.mode = DbReader;
        copy_ = nullptr;
    }
    temporary_.reset();
    closeOriginal();
}

int DbTransaction::save(const std::vector<DbBatchItem> &items, int *saved)
{
    int done = 0;
    const auto finish = [&](int result) {
        if (saved)
            *saved = done;
        return result;
    };
    if (!isOpen() || failed_) {
        gdbm_errno = GDBM_NO_ERROR;
        errno = EINVAL;
        dbError(operation_ + ": the batch has failed already");
        return finish(-1);
    }
    if (!hasRoom(directoryOf(path_), roomFor(items))) {
        errno = ENOSPC;
        fail(operation_ + ": no room on the disk for the events to " + path_);
        return finish(-1);
    }
    for (const DbBatchItem &item : items) {
        Persistent &object = *item.object;
        if (object.key_ != 0 && !object.isModified()) {
            ++done;
            continue;
        }
        undo_.push_back({&object, object.key_, object.storedPrint_});
        const bool fresh = object.key_ == 0;
        const int id = fresh ? reserveId(className_, walked_) : object.key_;
        if (id == 0 || !store(IdKey(id).toDatum(), item.bytes)) {
            fail(operation_);
            return finish(-1);
        }
        object.key_ = id;
        object.storedPrint_ = dbFingerprint(item.bytes);
        ++done;
    }
    return finish(0);
}

int DbTransaction::commit()
{
    if (!isOpen() || failed_) {
        abandon();
        return -1;
    }
    // A GDBM error met on the way (a damaged bucket) marks the handle as needing recovery.
    if (gdbm_needs_recovery(copy_) || gdbm_sync(copy_) != 0) {
        fail(operation_ + ": the copy of " + path_ + " could not be written to disk");
        abandon();
        return -1;
    }
    // Closed here: the copy's own descriptor goes with it, and only its name remains.
    state.inTransaction = false;
    state.walk.reset();
    state.file.reset();
    state.mode = DbReader;
    copy_ = nullptr;
    const bool committed = temporary_->commit();
    if (!temporary_->replaced()) {
        fail(operation_ + ": the copy could not take the place of " + path_ + " (" + temporary_->failedStep() + ')');
        abandon();
        return -1;
    }
    // In place: the objects know what the file holds.
    undo_.clear();
    landed_ = true;
    if (!committed)
        fail(operation_ + ": the directory of " + path_ + " could not be synced");
    temporary_.reset();
    closeOriginal();
    return committed ? 0 : -1;
}

int DbTransaction::wholeChange(const QString &className, const QByteArray &operation, Persistent &object, qint32 key,
                               quint64 print, const std::function<int()> &write)
{
    DbTransaction change(className, operation);
    if (!change.isOpen())
        return -1;
    const int result = write();
    if (result == DbChangedElsewhere)
        return result;
    if (change.commit() == 0)
        return result;
    if (!change.landed()) {
        object.key_ = key;
        object.storedPrint_ = print;
    }
    return -1;
}
