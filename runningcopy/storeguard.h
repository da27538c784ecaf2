// StoreGuard: the guard that keeps a second copy of the program off one event file.
#pragma once

#include "runningcopy/processlock.h"

#include <QByteArray>

#include <memory>

// Two kernel locks (see ProcessLock), both needed to hold the guard:
// - the lock file beside the event file, its name with ".lock" added. It stays one file while the
//   event file is replaced (a repair, a batch written whole), and every path that reaches the
//   directory (a symbolic link, a bind mount, another machine over NFS) reaches it.
// - a lock named by the event file's device and inode in the user's runtime directory
//   ($XDG_RUNTIME_DIR, else the temporary directory with the user id in the name), so that hard
//   links to one event file from other directories (other HOMEs) share the guard on this machine.
//   The file it is named after is held open while the lock lives: a file replaced (every save
//   replaces the event file) or removed would otherwise give its inode number to the next new
//   file, which would then meet this lock as a live holder. (A replaced file's space is therefore
//   freed only when the lock follows the new file; see followReplacedFile().)
// No lock file is made in a directory the store does not write to either (see directoryRefusal()).
class StoreGuard
{
public:
    enum State {
        Held,          // this process holds the guard
        HeldElsewhere, // a live process holds it
        Unguarded,     // the lock beside the file cannot be used; problem() says why
    };

    // The guard of the event file at storeFile (the file system's bytes); its directory should exist.
    explicit StoreGuard(const QByteArray &storeFile);
    ~StoreGuard();
    StoreGuard(const StoreGuard &) = delete;
    StoreGuard &operator=(const StoreGuard &) = delete;

    // Tries once, without waiting, to take both locks. Unguarded still holds the lock by device
    // and inode where it could be taken.
    State take();
    // Why the guard is Unguarded: "is a FIFO", "permission denied", ...
    QByteArray problem() const { return problem_; }

    // The note the holder left in the lock it holds (see ProcessLock::writeNote()), when
    // take() found it HeldElsewhere.
    QByteArray holderNote() const;
    // Leaves note in both locks for a later taker; only while they are held.
    void writeNote(const QByteArray &note);

    // Moves the lock by device and inode to the file now at the event file's name, when that was
    // replaced (a repair, a batch written whole) while the guard is held: the old file may be
    // gone, and its inode number given to another file. A new file that another process holds
    // already leaves the lock where it was.
    void followReplacedFile();

    // Whether the lock by device and inode is held (also when the guard is Unguarded).
    bool machineLockHeld() const;

    // The event file's path with its directory's symbolic links resolved.
    const QByteArray &storeFile() const { return storeFile_; }
    // The lock file beside the event file.
    const QByteArray &lockPath() const { return beside_.path(); }
    // The lock file named by the event file's device and inode; empty when the event file was
    // missing at take().
    QByteArray machineLockPath() const;

private:
    QByteArray storeFile_;
    ProcessLock beside_;
    // The lock by device and inode and the file it is named after, held open.
    struct MachineLock;
    // The lock by device and inode for the event file as it is now; null when it is missing.
    std::unique_ptr<MachineLock> machineLockForFile() const;

    std::unique_ptr<MachineLock> machine_;
    QByteArray note_;
    ProcessLock *heldElsewhere_ = nullptr;
    QByteArray problem_;
};
