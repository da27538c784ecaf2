// The daily safety copies of a class file: "<file>.backup", ".backup.1" and ".backup.2" beside it.
#pragma once

#include <QByteArrayList>
#include <QDateTime>
#include <QString>

// How many copies are kept of a class file.
inline constexpr int SafetyCopiesKept = 3;

// The paths of the copies of the class file, newest first: dbFilePath(className) followed by
// ".backup", ".backup.1" and ".backup.2".
QByteArrayList dbSafetyCopyPaths(const QString &className);

// When the newest copy of the class file was made (the modification time of its file); an
// invalid QDateTime when there is none.
QDateTime dbNewestSafetyCopy(const QString &className);

// Makes a new newest copy of the class file, byte for byte, while holding GDBM's reader lock on
// it, so that no writer is midway through a change: written to a temporary file beside it,
// synced, then renamed over ".backup" after the older copies moved one place on (the oldest
// dropped). The file must be sound: it opens, a walk over its keys ends, every record reads.
// Nothing is written in a directory the store may not write to (see dbOpen). 0 when the copy
// was made; 1 when there is no class file, so nothing to copy; -1 after a diagnostic line when
// the directory may not be written to, the file could not be opened, walked or read, or the
// copy not written;
// the copies kept are then as they were, and no temporary file is left.
int dbMakeSafetyCopy(const QString &className);

// When the program looks whether a copy is due.
enum class SafetyCopyMoment { Start, DayChange };

// Whether a copy is due at now, given when the newest was made (invalid for none): at start
// when it is more than a day old, at a day change when it is more than 12 hours old (so that
// the day changes a tick catches up on after a suspend, or a start late in the day, do not
// push the older copies out). Always when there is none or it is dated after now (the clock
// was set back, or ran ahead when it was made).
bool safetyCopyDue(const QDateTime &newest, const QDateTime &now, SafetyCopyMoment moment);

// Makes a copy of the class file when one is due at now (see safetyCopyDue). What
// dbMakeSafetyCopy returns, or 2 when no copy was due.
int keepSafetyCopy(const QString &className, const QDateTime &now, SafetyCopyMoment moment);
