// Durable files: a file replaced whole through a fresh temporary beside it, synced before and
// after the rename, and the byte-level helpers that go with it.
#pragma once

#include <QByteArray>

#include <sys/types.h>

// The directory part of path: "." for a bare name, "/" for a name in the root.
QByteArray directoryOf(const QByteArray &path);

// Syncs the directory, so that names made, renamed or removed in it survive a power cut.
// False with errno set.
bool syncDirectory(const QByteArray &directory);

// Writes every byte to fd, going on after a signal; false with errno set.
bool writeAll(int fd, const char *data, qsizetype size);
bool writeAll(int fd, const QByteArray &bytes);

// Copies every byte from in (from its current position) to out, going on after a signal; false
// with errno set.
bool copyAll(int in, int out);

// The bytes a FreshTemporary's name adds to its target's name: a target's name must leave room
// for them within NAME_MAX.
constexpr qsizetype TemporaryNameGrowth = 11;

// A temporary file made fresh beside target, to take its place: "<target>.new-" and six random
// characters, created with O_EXCL (so never a file, FIFO or link that someone else prepared)
// and given mode explicitly, whatever the umask. Removed again unless commit() put it in place.
class FreshTemporary
{
public:
    explicit FreshTemporary(const QByteArray &target, mode_t mode = 0600);
    ~FreshTemporary();
    FreshTemporary(const FreshTemporary &) = delete;
    FreshTemporary &operator=(const FreshTemporary &) = delete;

    // False when the temporary could not be made (errno says why, failedStep() is "create").
    bool isOpen() const { return fd_ >= 0; }
    // The open file; -1 once closed or handed on.
    int fd() const { return fd_; }
    const QByteArray &path() const { return path_; }
    const QByteArray &target() const { return target_; }

    // Gives up the descriptor to an owner that closes it (GDBM); the file itself is still
    // removed by the destructor unless committed.
    int releaseFd();
    // Syncs and closes the file; false with errno set (failedStep() then says "sync" or
    // "close"). For a caller that must know the bytes are on disk before it moves other files.
    bool syncAndClose();
    // Syncs and closes the file (unless released or closed), renames it over the target and syncs the
    // directory. False with errno set when a step failed (failedStep() names it): before the
    // rename the temporary is removed and the target is as it was; a failed directory sync
    // leaves the new file in place (replaced() then says so) but perhaps not yet on disk.
    bool commit();
    // Whether commit() put the file in the target's place.
    bool replaced() const { return replaced_; }
    // What failed: "create", "sync", "close", "rename" or "sync the directory of"; empty when
    // nothing did.
    const char *failedStep() const { return failedStep_; }

private:
    QByteArray target_;
    QByteArray path_;
    int fd_ = -1;
    bool replaced_ = false;
    const char *failedStep_ = "";
};

// Replaces the file at target with contents through a FreshTemporary of the given mode. False
// with errno set when it was not replaced (the target then is as it was, no temporary left) or
// the directory sync failed; failedStep, when given, receives what failed.
bool replaceFileDurably(const QByteArray &target, const QByteArray &contents, mode_t mode,
                        const char **failedStep = nullptr);

// Removes what earlier runs left of FreshTemporary files for target ("<target>.new-" and six
// characters, regular files of the user's, never following a link); the number removed. Only
// for a caller that holds the lock under which such temporaries are made, so that none of them
// is still being written.
int removeLeftoverTemporaries(const QByteArray &target);
