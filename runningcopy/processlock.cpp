// ProcessLock: taking, checking and giving up a kernel lock on a lock file.
#include "runningcopy/processlock.h"

#include "store/fileguard.h"

#include <cerrno>
#include <cstring>
#include <utility>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Far more than a note takes; a larger file is read no further.
constexpr qsizetype LargestNote = 4096;

// How often take() starts over when the file it locked was removed or replaced meanwhile: each
// time means that a holder let go in between, so a few tries are plenty.
constexpr int TakeAttempts = 8;

QByteArray systemError(int error)
{
    return QByteArray(std::strerror(error));
}

} // namespace

ProcessLock::ProcessLock(QByteArray path) : path_(std::move(path)) {}

ProcessLock::~ProcessLock()
{
    release();
}

ProcessLock::State ProcessLock::take(bool ownerOnly)
{
    if (state_ == Held)
        return state_;
    problem_.clear();
    for (int attempt = 0; attempt < TakeAttempts; ++attempt) {
        const RegularFile file = openRegularFile(path_, O_RDWR | O_CREAT, LinkInPlace::Refuse, 0600);
        if (file.fd < 0) {
            problem_ = file.refusal.isEmpty() ? systemError(errno) : file.refusal;
            return state_ = Unusable;
        }
        struct stat opened;
        if (::fstat(file.fd, &opened) != 0 || (ownerOnly && opened.st_uid != ::geteuid())) {
            problem_ = ownerOnly ? QByteArrayLiteral("belongs to another user") : systemError(errno);
            ::close(file.fd);
            return state_ = Unusable;
        }
        if (::flock(file.fd, LOCK_EX | LOCK_NB) != 0) {
            const int error = errno;
            ::close(file.fd);
            if (error == EWOULDBLOCK)
                return state_ = HeldElsewhere;
            problem_ = "cannot be locked (" + systemError(error) + ')';
            return state_ = Unusable;
        }
        // A holder removes its file as it lets go; the lock on a removed file guards nothing.
        struct stat named;
        if (::stat(path_.constData(), &named) != 0 || named.st_dev != opened.st_dev || named.st_ino != opened.st_ino) {
            ::close(file.fd);
            continue;
        }
        if (named.st_uid == ::geteuid() && (named.st_mode & 077) != 0)
            ::fchmod(file.fd, 0600);
        fd_ = file.fd;
        return state_ = Held;
    }
    problem_ = QByteArrayLiteral("is removed and made again all the time");
    return state_ = Unusable;
}

bool ProcessLock::writeNote(const QByteArray &note)
{
    if (state_ != Held || ::ftruncate(fd_, 0) != 0)
        return false;
    qsizetype written = 0;
    while (written < note.size()) {
        const ssize_t step = ::pwrite(fd_, note.constData() + written, size_t(note.size() - written), written);
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            return false;
        written += step;
    }
    return true;
}

QByteArray ProcessLock::holderNote() const
{
    const RegularFile file = openRegularFile(path_, O_RDONLY);
    if (file.fd < 0)
        return QByteArray();
    QByteArray note(LargestNote, Qt::Uninitialized);
    qsizetype size = 0;
    while (size < note.size()) {
        const ssize_t step = ::read(file.fd, note.data() + size, size_t(note.size() - size));
        if (step < 0 && errno == EINTR)
            continue;
        if (step <= 0)
            break;
        size += step;
    }
    ::close(file.fd);
    note.truncate(size);
    const qsizetype end = note.indexOf('\n');
    return end < 0 ? QByteArray() : note.left(end);
}

void ProcessLock::release()
{
    if (state_ == Held) {
        // Removed while still held: a taker that opened it meanwhile sees it gone and starts over.
        struct stat named;
        struct stat held;
        if (::stat(path_.constData(), &named) == 0 && ::fstat(fd_, &held) == 0 && named.st_dev == held.st_dev &&
            named.st_ino == held.st_ino)
            ::unlink(path_.constData());
        ::close(fd_);
        fd_ = -1;
    }
    state_ = Free;
}
