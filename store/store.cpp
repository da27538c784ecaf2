// The object store over GDBM: the directory, the file names, and opening and closing the file.
#include "store/store.h"

#include "store/diagnostics.h"
#include "store/fileend.h"
#include "store/fileguard.h"
#include "store/storestate.h"

#include <QFile>
#include <QThread>

#include <gdbm.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

using namespace storestate;

static_assert(DbReader == GDBM_READER && DbWriter == GDBM_WRITER && DbWrCreat == GDBM_WRCREAT,
              "the store's modes are GDBM's");

StoreState storestate::state;

bool storestate::looksDamaged(int gdbmError)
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

bool storestate::syncWriter()
{
    // A transaction's copy is synced once, when it is committed.
    return state.mode == DbReader || state.inTransaction || gdbm_sync(state.file.get()) == 0;
}

namespace {

// How long dbOpen() waits for a file that another process holds: up to a second in all.
constexpr int LockAttempts = 20;
constexpr unsigned long LockPauseMs = 50;

bool isDirectory(const QByteArray &path)
{
    struct stat info;
    return ::stat(path.constData(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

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

QByteArray dbDirectory()
{
    return state.directory;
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
                // The system's failure alone; GDBM's last error belongs to something else.
                gdbm_errno = GDBM_NO_ERROR;
                dbError("mkdir failed for " + prefix);
                return -1;
            }
        } else if (!S_ISDIR(info.st_mode)) {
            gdbm_errno = GDBM_NO_ERROR;
            errno = ENOTDIR;
            dbError("file " + prefix + " exists and is not a directory");
            return -1;
        }
    }
    return 0;
}

namespace {

// Whether the file of className may be opened in mode: the directory is set (and made), the
// mode is one that cannot truncate, and a writer's directory is one the store writes to. False
// after a diagnostic line.
bool mayOpen(const QString &className, int mode, const QByteArray &failure)
{
    if (!state.directorySet) {
        dbError(QByteArrayLiteral("directory name not set"));
        return false;
    }
    if (className.isEmpty()) {
        dbError(QByteArrayLiteral("className not set"));
        return false;
    }
    // Without HOME the directory is empty and the file lives in the working directory.
    if (!state.directory.isEmpty() && dbMakeDirectory() != 0)
        return false;
    // Any other mode would let GDBM truncate the file.
    if (mode != DbReader && mode != DbWriter && mode != DbWrCreat) {
        gdbm_errno = GDBM_BAD_OPEN_FLAGS;
        errno = EINVAL;
        dbError(failure);
        return false;
    }
    if (mode != DbReader && !state.directory.isEmpty()) {
        const QByteArray refusal = directoryRefusal(state.directory);
        if (!refusal.isEmpty()) {
            writeDiagnosticLine(refusal);
            return false;
        }
    }
    return true;
}

// Opens the event file at path for mode, never a link, FIFO or device; the descriptor, or -1
// after a diagnostic line.
EventFileDescriptor openForGdbm(const QByteArray &path, int mode, const QByteArray &failure)
{
    const EventFileDescriptor opened = openEventFile(path, mode != DbReader, mode == DbWrCreat);
    if (opened.fd < 0) {
        if (!opened.refusal.isEmpty()) {
            writeDiagnostic(failure + ':' + opened.refusal + '\n');
        } else {
            gdbm_errno = GDBM_FILE_OPEN_ERROR;
            dbError(failure);
        }
    }
    return opened;
}

// Whether GDBM may be given the existing file open as fd in mode. GDBM turns an existing
// zero-length file into a new database when it is opened for writing, and it would take over
// any file of ours that way; an existing file is therefore only ever opened as it is, and an
// empty one is not a database. False after a diagnostic line.
bool fitForGdbm(int fd, int mode, const QByteArray &failure)
{
    struct stat info;
    if (::fstat(fd, &info) == 0 && info.st_size == 0) {
        gdbm_errno = GDBM_EMPTY_DATABASE;
        errno = 0;
        dbError(failure);
        return false;
    }
    // Read as it is, such a file shows what it holds; written to, it would grow without end.
    if (mode != DbReader && endsBeforeItsHeaderSays(fd)) {
        gdbm_errno = GDBM_BAD_HEADER;
        errno = 0;
        dbError(failure, RepairHint);
        return false;
    }
    return true;
}

// GDBM's handle of the file open as fd, or null with gdbm_errno set. Another copy of the program
// may hold the file for a moment (a scan, a save): its lock is waited for, a little, rather than
// turned at once into a failed save or an empty month.
GDBM_FILE openWaitingForLock(int fd, const QByteArray &path, int gdbmMode)
{
    for (int attempt = 0;; ++attempt) {
        GDBM_FILE file = gdbm_fd_open(fd, path.constData(), 0, gdbmMode | GDBM_CLOEXEC, nullptr);
        const bool locked = gdbm_errno == GDBM_CANT_BE_WRITER || gdbm_errno == GDBM_CANT_BE_READER;
        if (file || !locked || attempt == LockAttempts - 1)
            return file;
        QThread::msleep(LockPauseMs);
    }
}

// Whether the file open as fd is still the one that path names. A batch puts a new file in the
// old one's place while holding its lock; a process that opened the old file and waited for
// that lock must not then write into, or read from, a file that no name leads to any more.
bool stillNamedBy(int fd, const QByteArray &path)
{
    struct stat opened;
    struct stat named;
    return ::fstat(fd, &opened) == 0 && ::lstat(path.constData(), &named) == 0 && opened.st_dev == named.st_dev &&
           opened.st_ino == named.st_ino;
}

// How often dbOpen() follows the name to a file put in place meanwhile before it gives up.
constexpr int ReplacedAttempts = 20;

} // namespace

int dbOpen(const QString &className, int mode)
{
    if (state.file)
        return 1;
    const QByteArray path = dbFilePath(className);
    const QByteArray failure = "gdbm_open failed for file " + path;
    if (!mayOpen(className, mode, failure))
        return 0;
    for (int attempt = 0;; ++attempt) {
        const EventFileDescriptor opened = openForGdbm(path, mode, failure);
        if (opened.fd < 0)
            return 0;
        // Closes the descriptor and removes a file made now, unless GDBM has taken it over.
        const auto giveUp = [&] {
            ::close(opened.fd);
            if (opened.created)
                ::unlink(path.constData());
            return 0;
        };
        if (!opened.created && !fitForGdbm(opened.fd, mode, failure))
            return giveUp();

        const int gdbmMode = opened.created ? GDBM_WRCREAT : mode == DbReader ? GDBM_READER : GDBM_WRITER;
        GdbmHandle file(openWaitingForLock(opened.fd, path, gdbmMode));
        if (!file) {
            dbError(failure, looksDamaged(gdbm_errno) ? RepairHint : "");
            return giveUp();
        }
        if (!stillNamedBy(opened.fd, path)) {
            file.reset();
            if (attempt < ReplacedAttempts)
                continue;
            gdbm_errno = GDBM_FILE_OPEN_ERROR;
            errno = ESTALE;
            dbError(failure);
            return 0;
        }
        keepPrivate(opened.fd, path);
        state.file = std::move(file);
        state.mode = mode;
        return 1;
    }
}

void dbClose(const QString &)
{
    state.walk.reset();
    if (state.inTransaction)
        return;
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
            writeDiagnosticLine(refusal);
        return refusal.isEmpty() ? 0 : -1;
    }
    if (!dbOpen(className, DbWrCreat))
        return -1;
    dbClose(className);
    return 1;
}

void dbError(const QByteArray &message, const char *advice)
{
    // Read both error codes before anything else can overwrite them.
    const int gdbmError = gdbm_errno;
    const int systemError = errno;
    QByteArray line = message;
    line += ':';
    // Only what says something about this failure: a stale errno beside a GDBM error of its own,
    // or "No error" beside a failure of the system, would name a wrong cause.
    const bool gdbmCause = gdbmError != GDBM_NO_ERROR;
    const bool systemCause = systemError != 0 && (!gdbmCause || gdbm_check_syserr(gdbmError));
    if (gdbmCause || !systemCause)
        line += gdbm_strerror(gdbmError);
    if (gdbmCause && systemCause)
        line += ", ";
    if (systemCause)
        line += std::strerror(systemError);
    line += advice;
    line += '\n';
    writeDiagnostic(line);
}

void dbResetForTests()
{
    dbClose();
    state.directory.clear();
    state.directorySet = false;
    state.walkEnd = DbWalkEnd::Done;
}
