// The program's event file: its class name, and its path and lock by the file system's bytes.
#pragma once

#include <QByteArray>
#include <QString>

// The store's class of the user's events; it names their file, "Event.gdbm".
inline const QString EventClass = QStringLiteral("Event");

// Points the store at the program's data directory below HOME, or at the working directory when
// HOME is unset; HOME's bytes are used as they stand (they need not be UTF-8). Like
// dbSetDirectory(), it leaves a directory that was set already as it is.
void useProgramStore();

// The event file in the store's directory, as the file system's bytes: the one name by which the
// program opens, copies, guards or replaces it (dbFileName() and eventFileName() are for messages).
QByteArray eventFilePath();

// The lock file beside the event file: its path with ".lock" added.
QByteArray eventLockPath();

// Whether anything stands at the event file's path, a symbolic link too (the store then refuses
// it with a reason). False only when the file system says there is nothing: when its directory
// cannot be searched, the file counts as there, so that opening it says why it cannot be read
// rather than a missing file passing for an empty store.
bool eventFileExists();

// The event file's path as text, for messages only: bytes that are not UTF-8 do not survive it.
QString eventFileName();
