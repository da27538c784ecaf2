// StoreGuard: the lock beside the event file and the one named by its device and inode.
#include "runningcopy/storeguard.h"

#include "store/fileguard.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// storeFile with its directory's symbolic links resolved, so that every spelling of one
// directory names one lock file.
QByteArray resolvedPath(const QByteArray &storeFile)
{
    const qsizetype slash = storeFile.lastIndexOf('/');
    const QByteArray directory = slash < 0    ? QByteArrayLiteral(".")
                                 : slash == 0 ? QByteArrayLiteral("/")
                                              : storeFile.left(slash);
    char resolved[PATH_MAX];
    if (!::realpath(directory.constData(), resolved))
        return storeFile;
    const QByteArray base(resolved);
    return (base.endsWith('/') ? base : base + '/') + storeFile.mid(slash + 1);
}

// The directory for locks of this user on this machine, and whether others may make files in it
// (then the user id goes into the name).
QByteArray runtimeDirectory(bool *shared)
{
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat info;
    if (runtime.startsWith('/') && ::stat(runtime.constData(), &info) == 0 && S_ISDIR(info.st_mode) &&
        directoryRefusal(runtime).isEmpty()) {
        *shared = false;
        return runtime;
    }
    *shared = true;
    return QFile::encodeName(QDir::tempPath());
}

} // namespace

struct StoreGuard::MachineLock
{
    MachineLock(QByteArray lockPath, int pinnedFile) : lock(std::move(lockPath)), pinnedFile(pinnedFile) {}
    // The lock goes first: while it is held, its inode number must stay the file's.
    ~MachineLock()
    {
        lock.release();
        ::close(pinnedFile);
    }
    MachineLock(const MachineLock &) = delete;
    MachineLock &operator=(const MachineLock &) = delete;

    ProcessLock lock;
    const int pinnedFile; // an O_PATH descriptor: it reads nothing, it only keeps the inode in use
};

StoreGuard::StoreGuard(const QByteArray &storeFile) : storeFile_(resolvedPath(storeFile)), beside_(storeFile_ + ".lock")
{
}

StoreGuard::~StoreGuard() = default;

std::unique_ptr<StoreGuard::MachineLock> StoreGuard::machineLockForFile() const
{
    // Opened first and named by what the descriptor holds, so that the name and the pinned file
    // are one file even when the event file is replaced in between.
    const int pinned = ::open(storeFile_.constData(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (pinned < 0)
        return nullptr;
    struct stat file;
    if (::fstat(pinned, &file) != 0 || !S_ISREG(file.st_mode)) {
        ::close(pinned);
        return nullptr;
    }
    bool shared = false;
    const QByteArray directory = runtimeDirectory(&shared);
    const QByteArray user = shared ? QByteArray::number(::geteuid()) + '-' : QByteArray();
    return std::make_unique<MachineLock>(directory + "/velmorin-" + user +
                                             QByteArray::number(quint64(file.st_dev), 16) + '-' +
                                             QByteArray::number(quint64(file.st_ino)) + ".lock",
                                         pinned);
}

bool StoreGuard::machineLockHeld() const
{
    return machine_ && machine_->lock.state() == ProcessLock::Held;
}

QByteArray StoreGuard::machineLockPath() const
{
    return machine_ ? machine_->lock.path() : QByteArray();
}

StoreGuard::State StoreGuard::take()
{
    heldElsewhere_ = nullptr;
    problem_.clear();
    const qsizetype slash = storeFile_.lastIndexOf('/');
    const QByteArray refusal =
        slash < 0 ? directoryRefusal(".") : directoryRefusal(storeFile_.left(std::max<qsizetype>(slash, 1)));
    if (refusal.isEmpty() && beside_.take() == ProcessLock::HeldElsewhere) {
        heldElsewhere_ = &beside_;
        return HeldElsewhere;
    }

    if (!machine_)
        machine_ = machineLockForFile();
    // Only a file of the user's counts: in the temporary directory another user could have made
    // one. A lock that cannot be used only loses the guard between hard links; the lock beside
    // the file still holds.
    if (machine_ && machine_->lock.take(true) == ProcessLock::HeldElsewhere) {
        beside_.release();
        heldElsewhere_ = &machine_->lock;
        return HeldElsewhere;
    }

    if (!refusal.isEmpty()) {
        problem_ = QByteArrayLiteral("its directory is not written to");
        return Unguarded;
    }
    if (beside_.state() != ProcessLock::Held) {
        problem_ = beside_.problem();
        return Unguarded;
    }
    return Held;
}

QByteArray StoreGuard::holderNote() const
{
    return heldElsewhere_ ? heldElsewhere_->holderNote() : QByteArray();
}

void StoreGuard::writeNote(const QByteArray &note)
{
    note_ = note;
    beside_.writeNote(note);
    if (machine_)
        machine_->lock.writeNote(note);
}

void StoreGuard::followReplacedFile()
{
    if (!machineLockHeld())
        return;
    std::unique_ptr<MachineLock> next = machineLockForFile();
    if (!next || next->lock.path() == machine_->lock.path() || next->lock.take(true) != ProcessLock::Held)
        return;
    next->lock.writeNote(note_);
    machine_ = std::move(next);
}
