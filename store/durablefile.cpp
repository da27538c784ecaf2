// Durable files: fresh temporaries, the synced rename into place, copying and writing whole.
#include "store/durablefile.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

const QByteArray TemporaryInfix = QByteArrayLiteral(".new-");
// mkstemp()'s six random characters.
constexpr qsizetype RandomPart = 6;
// sizeof counts the closing NUL, hence the - 1: 5 + 6 = 11, the figure the header publishes.
// Changing the infix alone stops the build.
static_assert(sizeof(".new-") - 1 + RandomPart == TemporaryNameGrowth);

QByteArray fileNameOf(const QByteArray &path)
{
    return path.mid(path.lastIndexOf('/') + 1);
}

} // namespace

QByteArray directoryOf(const QByteArray &path)
{
    const qsizetype slash = path.lastIndexOf('/');
    if (slash < 0)
        return QByteArrayLiteral(".");
    return slash == 0 ? QByteArrayLiteral("/") : path.left(slash);
}

bool syncDirectory(const QByteArray &directory)
{
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0)
        return false;
    const bool synced = ::fsync(fd) == 0;
    // close() may overwrite errno, and commit() tells EINVAL from other failures by it.
    const int error = errno;
    ::close(fd);
    errno = error;
    return synced;
}

bool writeAll(int fd, const char *data, qsizetype size)
{
    while (size > 0) {
        const ssize_t written = ::write(fd, data, static_cast<size_t>(size));
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0) {
            // A write() that returns 0 sets no errno, so one is supplied here: false must come
            // with a reason.
            if (written == 0)
                errno = EIO;
            return false;
        }
        // A short write is no failure: with 4 of 10 bytes taken, the next round starts at byte 4
        // with 6 left.
        data += written;
        size -= written;
    }
    return true;
}

bool writeAll(int fd, const QByteArray &bytes)
{
    return writeAll(fd, bytes.constData(), bytes.size());
}

bool copyAll(int in, int out)
{
    char buffer[64 * 1024];
    for (;;) {
        const ssize_t got = ::read(in, buffer, sizeof buffer);
        if (got == 0)
            return true;
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0 || !writeAll(out, buffer, got))
            return false;
    }
}

FreshTemporary::FreshTemporary(const QByteArray &target, mode_t mode) : target_(target)
{
    QByteArray name = target + TemporaryInfix + QByteArray(RandomPart, 'X');
    // O_CREAT | O_EXCL inside: nothing that stands under the name, a link least of all, is used.
    fd_ = ::mkostemp(name.data(), O_CLOEXEC);
    if (fd_ < 0) {
        failedStep_ = "create";
        return;
    }
    // Set only once the file exists: an empty path_ tells the destructor there is nothing to
    // unlink and commit() there is nothing to rename.
    path_ = name;
    if (::fchmod(fd_, mode) != 0) {
        const int error = errno;
        ::close(fd_);
        fd_ = -1;
        ::unlink(path_.constData());
        path_.clear();
        failedStep_ = "create";
        errno = error;
    }
}

FreshTemporary::~FreshTemporary()
{
    if (fd_ >= 0)
        ::close(fd_);
    if (!replaced_ && !path_.isEmpty()) {
        // replaceFileDurably() returns after this destructor has run, so errno must still be that
        // of the failed step, not of the clean-up.
        const int error = errno;
        ::unlink(path_.constData());
        errno = error;
    }
}

int FreshTemporary::releaseFd()
{
    // With fd_ at -1 commit() skips its own sync and goes straight to the rename, so the new owner
    // must have synced and closed the file by then.
    const int fd = fd_;
    fd_ = -1;
    return fd;
}

bool FreshTemporary::syncAndClose()
{
    const bool synced = ::fsync(fd_) == 0;
    const int error = errno;
    const bool closed = ::close(fd_) == 0;
    fd_ = -1;
    if (!synced || !closed) {
        failedStep_ = !synced ? "sync" : "close";
        if (!synced)
            errno = error;
        return false;
    }
    return true;
}

bool FreshTemporary::commit()
{
    if (path_.isEmpty()) {
        failedStep_ = "create";
        return false;
    }
    // The sync comes before the rename: the other way round, a power cut could leave the target's
    // name on a file whose bytes never reached the disk.
    if (fd_ >= 0 && !syncAndClose())
        return false;
    if (::rename(path_.constData(), target_.constData()) != 0) {
        failedStep_ = "rename";
        return false;
    }
    // Set before the directory sync, so that even when that fails the destructor does not unlink
    // path_, a name the file no longer has.
    replaced_ = true;
    // A file system that cannot sync a directory (EINVAL) offers nothing better.
    if (!syncDirectory(directoryOf(target_)) && errno != EINVAL) {
        failedStep_ = "sync the directory of";
        return false;
    }
    return true;
}

bool replaceFileDurably(const QByteArray &target, const QByteArray &contents, mode_t mode, const char **failedStep)
{
    FreshTemporary temporary(target, mode);
    const bool done = temporary.isOpen() && writeAll(temporary.fd(), contents) && temporary.commit();
    // A failed writeAll() leaves failedStep() empty, which is how "write" is told from the other
    // steps. The pointers are to string literals, so they outlive temporary.
    if (failedStep)
        *failedStep = done ? "" : *temporary.failedStep() ? temporary.failedStep() : "write";
    return done;
}

int removeLeftoverTemporaries(const QByteArray &target)
{
    const QByteArray prefix = fileNameOf(target) + TemporaryInfix;
    DIR *directory = ::opendir(directoryOf(target).constData());
    if (!directory)
        return 0;
    int removed = 0;
    const int folder = ::dirfd(directory);
    while (const dirent *entry = ::readdir(directory)) {
        const QByteArray name(entry->d_name);
        // For the target "settings" the prefix has 13 bytes, so only names of 19 pass:
        // "settings.new-aB3xYz" does, "settings.new-old" stays.
        if (!name.startsWith(prefix) || name.size() != prefix.size() + RandomPart)
            continue;
        struct stat info;
        if (::fstatat(folder, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode) &&
            info.st_uid == ::geteuid() && ::unlinkat(folder, entry->d_name, 0) == 0)
            ++removed;
    }
    ::closedir(directory);
    return removed;
}
