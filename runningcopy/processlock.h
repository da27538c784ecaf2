// ProcessLock: a kernel lock on a lock file, held for as long as the object lives.
#pragma once

#include <QByteArray>

// The lock is an exclusive flock() on the open lock file. The kernel gives it up when the
// descriptor closes, on any end of the process (a crash, SIGKILL, a power loss: a lock on disk
// holds nothing after a reboot), so whether a lock is stale is never guessed from a process id,
// a host name or an age: whoever cannot take it, meets a live holder. Over NFS the lock is the
// server's, and so holds between machines.
//
// The lock file is made with mode 0600 when it is missing and removed again by the holder when
// it lets the lock go; a taker that finds it removed or replaced after locking tries again, so
// two takers never hold locks on two different files of one name.
class ProcessLock
{
public:
    enum State {
        Free,          // not taken yet, or given up
        Held,          // this process holds the lock
        HeldElsewhere, // another process holds it
        Unusable,      // no lock file can be opened or locked; problem() says why
    };

    // The lock file at path, as the file system's bytes. Nothing is opened until take().
    explicit ProcessLock(QByteArray path);
    // Gives the lock up.
    ~ProcessLock();
    ProcessLock(const ProcessLock &) = delete;
    ProcessLock &operator=(const ProcessLock &) = delete;

    // Tries once to take the lock, without waiting; a lock file of the wrong kind (a directory,
    // a FIFO, a symbolic link) or of another user is Unusable and left as it is. When ownerOnly
    // is set, a file that another user owns is Unusable too (for a directory others may write).
    State take(bool ownerOnly = false);
    State state() const { return state_; }
    // Why the lock is Unusable: "is a FIFO", "permission denied", ...
    QByteArray problem() const { return problem_; }
    const QByteArray &path() const { return path_; }

    // Writes note as the lock file's contents, for whoever finds the lock held; only while Held.
    bool writeNote(const QByteArray &note);
    // The note of the holder; empty when there is none or the file cannot be read.
    QByteArray holderNote() const;

    // Removes the file (while the lock is still held) and gives the lock up.
    void release();

private:
    QByteArray path_;
    int fd_ = -1;
    State state_ = Free;
    QByteArray problem_;
};
