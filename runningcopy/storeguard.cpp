// StoreGuard: the lock beside the event file and the one named by its device and inode.
#include "runningcopy/storeguard.h"

#include "store/fileguard.h"

#include <QDir>
#include <QFile>

#include <climits>
#include <cstdlib>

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

StoreGuard::StoreGuard(const QByteArray &storeFile) : storeFile_(resolvedPath(storeFile)), beside_(storeFile_ + ".lock")
{
}

std::unique_ptr<ProcessLock> StoreGuard::machineLockForFile() const
{
    struct stat file;
    if (::lstat(storeFile_.constData(), &file) != 0 || !S_ISREG(file.st_mode))
        return nullptr;
    bool shared = false;
    const QByteArray directory = runtimeDirectory(&shared);
    const QByteArray user = shared ? QByteArray::number(::geteuid()) + '-' : QByteArray();
    return std::make_unique<ProcessLock>(directory + "/velmorin-" + user +
                                         QByteArray::number(quint64(file.st_dev), 16) + '-' +
                                         QByteArray::number(quint64(file.st_ino)) + ".lock");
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
    if (machine_ && machine_->take(true) == ProcessLock::HeldElsewhere) {
        beside_.release();
        heldElsewhere_ = machine_.get();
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
        machine_->writeNote(note);
}

void StoreGuard::followReplacedFile()
{
    if (!machine_ || machine_->state() != ProcessLock::Held)
        return;
    std::unique_ptr<ProcessLock> next = machineLockForFile();
    if (!next || next->path() == machine_->path() || next->take(true) != ProcessLock::Held)
        return;
    next->writeNote(note_);
    machine_ = std::move(next);
}
