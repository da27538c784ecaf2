// The checks the store makes of its directory and its event file before GDBM is given them.
#include "store/fileguard.h"

#include "store/diagnostics.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

QByteArray octal(mode_t mode)
{
    // The mask drops the file type bits: a directory's 040775 becomes "0775".
    return QByteArray::number(static_cast<uint>(mode & 07777), 8).rightJustified(4, '0');
}

} // namespace

QByteArray fileKind(mode_t mode)
{
    if (S_ISFIFO(mode))
        return "a FIFO";
    if (S_ISSOCK(mode))
        return "a socket";
    if (S_ISCHR(mode) || S_ISBLK(mode))
        return "a device";
    if (S_ISDIR(mode))
        return "a directory";
    return "not a regular file";
}

QByteArray directoryRefusal(const QByteArray &path)
{
    struct stat info;
    // The link's own owner shows only through lstat(); the stat() below follows the link and fills
    // info with the directory behind it.
    if (::lstat(path.constData(), &info) == 0 && S_ISLNK(info.st_mode) && info.st_uid != ::geteuid())
        return path + " is a symbolic link of another user; nothing is written there";
    if (::stat(path.constData(), &info) != 0)
        return QByteArray();
    if (info.st_uid != ::geteuid())
        return path + " belongs to another user; nothing is written there";
    // One of the two bits is enough: 0775 is refused for its group bit, 0755 passes.
    if (info.st_mode & (S_IWGRP | S_IWOTH))
        return path + " may be written by others (mode " + octal(info.st_mode) + "); nothing is written there";
    return QByteArray();
}

RegularFile openRegularFile(const QByteArray &path, int flags, LinkInPlace links, mode_t mode)
{
    RegularFile opened;
    const bool create = flags & O_CREAT;
    // O_CREAT is held back so that the first open finds only what already stands there, which lets
    // created be told for certain. O_NONBLOCK keeps the open from waiting for a FIFO's other end.
    flags = (flags & ~(O_CREAT | O_EXCL)) | O_NONBLOCK | O_CLOEXEC | (links == LinkInPlace::Refuse ? O_NOFOLLOW : 0);
    opened.fd = ::open(path.constData(), flags);
    if (opened.fd < 0 && errno == ENOENT && create) {
        // O_EXCL: whatever appeared in between is not taken for a file made now.
        opened.fd = ::open(path.constData(), flags | O_CREAT | O_EXCL, mode);
        opened.created = opened.fd >= 0;
        // The umask may have taken bits away.
        if (opened.created && ::fchmod(opened.fd, mode) != 0) {
            const int error = errno;
            ::close(opened.fd);
            ::unlink(path.constData());
            // Back to fd -1 and created false, so that the caller never gets the number of a
            // closed descriptor.
            opened = RegularFile();
            errno = error;
            return opened;
        }
    }
    if (opened.fd < 0) {
        // With Follow, ELOOP means a chain of links that does not end, not a refused link, so
        // errno alone reports it.
        if (errno == ELOOP && links == LinkInPlace::Refuse)
            opened.refusal = "is a symbolic link";
        else if (errno == ENXIO)
            opened.refusal = "is a socket or a device without a reader";
        else if (errno == EISDIR)
            opened.refusal = "is a directory";
        return opened;
    }
    // The open descriptor is examined, not the path, so what is checked is what will be used, even
    // if the name changes hands. A directory opened for reading gets past open() and is caught
    // here.
    struct stat info;
    if (::fstat(opened.fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        const int error = errno;
        ::close(opened.fd);
        opened.fd = -1;
        if (S_ISREG(info.st_mode)) {
            errno = error;
        } else {
            opened.refusal = "is " + fileKind(info.st_mode);
            errno = EINVAL;
        }
        return opened;
    }
    // A regular file: reads and writes may block as usual.
    ::fcntl(opened.fd, F_SETFL, ::fcntl(opened.fd, F_GETFL) & ~O_NONBLOCK);
    return opened;
}

EventFileDescriptor openEventFile(const QByteArray &path, bool write, bool create)
{
    const RegularFile file = openRegularFile(path, (write ? O_RDWR : O_RDONLY) | (create ? O_CREAT : 0));
    EventFileDescriptor opened{file.fd, file.created, file.refusal};
    if (!opened.refusal.isEmpty()) {
        // A link or a node without a reader was never opened, so what it is stays unknown.
        const int error = errno;
        // A FIFO that did open reads "is a FIFO, not an event file; it is left alone".
        opened.refusal +=
            error == ELOOP || error == ENXIO ? "; it is left alone" : ", not an event file; it is left alone";
        // Building the text may allocate and so change errno, which the caller is promised.
        errno = error;
    }
    return opened;
}

void keepPrivate(int fd, const QByteArray &path)
{
    struct stat info;
    // 077 covers all bits of group and others: 0644 leaves 044 and is changed, 0600 leaves 0 and
    // stays silent. info still holds the mode from before fchmod(), which the message reports.
    if (::fstat(fd, &info) == 0 && info.st_uid == ::geteuid() && (info.st_mode & 077) != 0 && ::fchmod(fd, 0600) == 0)
        writeDiagnosticLine(path + ": permissions were " + octal(info.st_mode) + ", now 0600");
}
