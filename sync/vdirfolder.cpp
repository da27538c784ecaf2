// The sync folder on disk: listing its items by their stamps, reading one, and batched atomic writes.
#include "sync/vdirfolder.h"

#include "store/durablefile.h"

#include <QFile>

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Lists, reads and writes the items of one folder, and stamps files so that a later look can tell
// whether they changed. Writing has two phases: FolderWrites::add leaves each item in a finished
// temporary and notes it in pending_, then commit flushes the batch and takes each entry out of
// pending_ once its rename succeeded. What remains in pending_ is therefore what the destructor
// has to unlink. System failures travel through errno, so it must be read or saved before a later
// call can change it.
FileStamp stampOf(const struct stat &info)
{
    return {qint64(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec, quint64(info.st_ino),
            qint64(info.st_size)};
}

QString systemError(const QByteArray &path)
{
    return QStringLiteral("%1: %2").arg(QFile::decodeName(path), QString::fromLocal8Bit(std::strerror(errno)));
}

} // namespace

QByteArray cutName(const QByteArray &name, qsizetype most)
{
    if (name.size() <= most)
        return name;
    // Steps back while the first byte cut off is a continuation byte. For the bytes 61 C3 A9 and
    // most 2, the byte at 2 is A9, so end becomes 1 and only "a" stays, not half a character.
    qsizetype end = most;
    // A UTF-8 character has at most three bytes after its first (10xxxxxx each); a name of other
    // bytes is cut where it must be.
    for (int back = 0; back < 3 && end > 0 && (uchar(name.at(end)) & 0xC0) == 0x80; ++back)
        --end;
    return name.left(end);
}

std::optional<FileStamp> folderStamp(const QByteArray &folder)
{
    struct stat info;
    if (::stat(folder.constData(), &info) != 0 || !S_ISDIR(info.st_mode))
        return std::nullopt;
    return stampOf(info);
}

std::optional<std::unordered_map<QByteArray, FileStamp>> listItems(const QByteArray &folder)
{
    DIR *dir = ::opendir(folder.constData());
    if (!dir)
        return std::nullopt;
    std::unordered_map<QByteArray, FileStamp> items;
    const int dirFd = ::dirfd(dir);
    // readdir returns null both at the end and on a failure; only an errno cleared beforehand
    // tells them apart.
    errno = 0;
    while (const dirent *entry = ::readdir(dir)) {
        const QByteArrayView name(entry->d_name);
        if (name.startsWith('.') || !name.endsWith(".ics"))
            continue;
        struct stat info;
        // A symbolic link is not a regular file here, and an entry gone since readdir fails the
        // call: both are left out without failing the listing.
        if (::fstatat(dirFd, entry->d_name, &info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISREG(info.st_mode))
            items.emplace(name.toByteArray(), stampOf(info));
        errno = 0;
    }
    const int failure = errno;
    ::closedir(dir);
    if (failure != 0) {
        // closedir may have changed errno, and the caller is promised the cause from readdir.
        errno = failure;
        return std::nullopt;
    }
    return items;
}

std::optional<QByteArray> readItem(const QByteArray &path, QString *error)
{
    const int fd = ::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        *error = systemError(path);
        return std::nullopt;
    }
    struct stat info;
    // Checked on the open descriptor, so the file judged is the very one read below, even if the
    // path is replaced meanwhile.
    if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode) || info.st_size > LargestItem) {
        *error = QStringLiteral("%1 is no item of at most %2 KiB").arg(QFile::decodeName(path)).arg(LargestItem >> 10);
        ::close(fd);
        return std::nullopt;
    }
    QByteArray bytes;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            *error = systemError(path);
            ::close(fd);
            return std::nullopt;
        }
        if (n == 0)
            break;
        bytes.append(buffer, n);
        // The file may grow after fstat, so the limit is checked again after each block; a file of
        // exactly LargestItem bytes still passes.
        if (bytes.size() > LargestItem) {
            *error = QStringLiteral("%1 is larger than %2 KiB").arg(QFile::decodeName(path)).arg(LargestItem >> 10);
            ::close(fd);
            return std::nullopt;
        }
    }
    ::close(fd);
    return bytes;
}

FolderWrites::~FolderWrites()
{
    for (const Pending &file : pending_)
        ::unlink(file.temporary.constData());
}

bool FolderWrites::add(const QByteArray &name, const QByteArray &bytes, QString *error)
{
    const QByteArray end = ".XXXXXX.tmp";
    // The suffix takes 11 bytes, so with a NAME_MAX of 255 at most 244 bytes of the name are kept.
    // Ending in ".tmp" keeps the file out of listItems.
    QByteArray temporary = folder_ + '/' + cutName(name, NAME_MAX - end.size()) + end;
    // mkstemps makes the file fresh (O_EXCL) with mode 0600.
    const int fd = ::mkstemps(temporary.data(), 4);
    if (fd < 0) {
        *error = systemError(folder_ + '/' + name);
        return false;
    }
    struct stat info;
    // The stamp is taken after the last write, when size and modification time are final.
    const bool written = writeAll(fd, bytes) && ::fstat(fd, &info) == 0;
    const int failure = errno;
    ::close(fd);
    if (!written) {
        ::unlink(temporary.constData());
        errno = failure;
        *error = systemError(temporary);
        return false;
    }
    pending_.push_back({name, temporary, stampOf(info)});
    return true;
}

bool FolderWrites::flushTemporaries(int dirFd, QString *error) const
{
    // A first pass writes thousands of files, and a flush of each would take minutes on a disk:
    // a large batch takes one flush of the whole file system.
    if (pending_.size() > 16) {
        // The contents must be on disk before any rename, or a crash could leave an item's name on
        // unwritten data.
        if (::syncfs(dirFd) == 0)
            return true;
        *error = systemError(folder_);
        return false;
    }
    for (const Pending &file : pending_) {
        const int fd = ::open(file.temporary.constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
        const bool flushed = fd >= 0 && ::fsync(fd) == 0;
        if (fd >= 0)
            ::close(fd);
        if (!flushed) {
            *error = systemError(file.temporary);
            return false;
        }
    }
    return true;
}

std::optional<std::map<QByteArray, FileStamp>> FolderWrites::commit(QString *error)
{
    std::map<QByteArray, FileStamp> written;
    if (pending_.empty())
        return written;
    const int dirFd = ::open(folder_.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dirFd < 0) {
        *error = systemError(folder_);
        return std::nullopt;
    }
    bool ok = flushTemporaries(dirFd, error);
    while (ok && !pending_.empty()) {
        // A copy, since the entry is still needed after pop_back. When a rename fails, this entry
        // and those before it stay pending for the destructor.
        const Pending file = pending_.back();
        if (::rename(file.temporary.constData(), (folder_ + '/' + file.name).constData()) != 0) {
            *error = systemError(folder_ + '/' + file.name);
            ok = false;
            break;
        }
        pending_.pop_back();
        // A rename keeps the inode and the modification time: the stamp is the temporary's.
        written[file.name] = file.stamp;
    }
    ::close(dirFd);
    // Flushing the folder makes the renames themselves last through a crash. If this fails the
    // result is none, although every file is already in place.
    if (ok && !syncDirectory(folder_)) {
        *error = systemError(folder_);
        ok = false;
    }
    if (!ok)
        return std::nullopt;
    return written;
}

bool makePrivateDirectory(const QByteArray &dir, QString *error)
{
    struct stat info;
    if (::stat(dir.constData(), &info) == 0) {
        if (S_ISDIR(info.st_mode))
            return true;
        *error = QStringLiteral("%1 is not a folder").arg(QFile::decodeName(dir));
        return false;
    }
    const qsizetype slash = dir.lastIndexOf('/');
    // Parents come first: for /a/b/c with only /a present, the calls go down to /a, then make /a/b
    // and /a/b/c. The test on slash ends the descent at the root or at a relative name without a
    // slash.
    if (slash > 0 && !makePrivateDirectory(dir.left(slash), error))
        return false;
    // EEXIST counts as success: another process may have made the folder since the stat, or the
    // path ends in a slash and the call for its parent just made it.
    if (::mkdir(dir.constData(), 0700) != 0 && errno != EEXIST) {
        *error = systemError(dir);
        return false;
    }
    return true;
}
