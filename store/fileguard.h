// The checks the store makes of its directory and its event file before GDBM is given them.
#pragma once

#include <QByteArray>

#include <sys/types.h>

// Why the existing directory at path must not be written to, as a diagnostic line without its
// line break; empty when it may. A directory that another user owns or that its group or others
// may write to could hold files the user did not make. A symbolic link to the directory is
// followed: in the user's own home, only the user can have made it.
QByteArray directoryRefusal(const QByteArray &path);

// An event file opened for GDBM.
struct EventFileDescriptor
{
    int fd = -1;          // -1 when not opened
    bool created = false; // made now, empty
    QByteArray refusal;   // when refused: why ("is a FIFO, ..."), to follow the file's name
};

// Opens the event file at path for reading, or for reading and writing when write is set,
// creating it with mode 0600 when create is set and there is none. Never follows a symbolic link
// in the file's place, never waits on a FIFO or a device, and refuses anything that is not a
// regular file: nothing is then opened, and errno tells why. The caller owns the descriptor.
EventFileDescriptor openEventFile(const QByteArray &path, bool write, bool create);

// What openRegularFile() does with a symbolic link in the file's place.
enum class LinkInPlace {
    Refuse, // a file of the program's own: a link there was not made by the program
    Follow, // a file the user named on the command line or in a dialog
};

// A file opened by openRegularFile().
struct RegularFile
{
    int fd = -1;          // -1 when not opened
    bool created = false; // made now by this open (O_CREAT), empty
    QByteArray refusal;   // when it is no regular file: what it is ("is a FIFO"), to follow its name
};

// Opens the file at path with flags (an access mode, and O_CREAT for a file to be made when it is
// missing, with mode given explicitly whatever the umask) so that the open cannot block: a FIFO
// or a device in the file's place is never waited on, and anything that is not a regular file is
// refused, with refusal set and nothing opened. A symbolic link in the file's place is refused as
// well unless links says Follow. Otherwise errno tells why nothing was opened. The descriptor is
// close-on-exec, blocks as usual from then on, and is the caller's.
RegularFile openRegularFile(const QByteArray &path, int flags, LinkInPlace links = LinkInPlace::Refuse,
                            mode_t mode = 0600);

// What the file of mode mode (as stat() gives it) is, for a message: "a FIFO", "a socket",
// "a device", "a directory", "not a regular file".
QByteArray fileKind(mode_t mode);

// Sets the file open as fd (named path) to mode 0600 when it is the user's and others may read
// or write it, with one line on standard error. Only for a file known to be an event file: a
// foreign one is left as it is.
void keepPrivate(int fd, const QByteArray &path);
