// The way back from a damaged event file: a copy aside, GDBM's own recovery, and a check of every record.
#pragma once

#include <QByteArray>
#include <QDate>
#include <QStringList>

// What a repair did, for the user.
struct RepairReport
{
    int status = 0;    // 0 done (also for a sound file), 1 refused or failed
    QStringList lines; // what to tell the user, one line each
};

// Repairs the event file at path (file-system bytes); a sound file keeps every record as it
// was. Refused while a copy of the program holds the file's guard (see StoreGuard), and in a
// directory that the store does not write to (another user's, or writable by others). The file is
// first copied aside to path + ".damaged-<today>" (a number added when that exists, never
// overwritten); then GDBM's recovery rebuilds it from what it can read, every record left
// is checked with the program's own decoder (one that does not decode back to its own bytes as a
// sound event is dropped), and the free list and the highest id are rebuilt from the records
// kept (no free ids; the highest id is the highest kept). A file GDBM cannot open at all is
// replaced by an empty event file, its copy aside kept; one that is no GDBM file at all (its
// magic number is not GDBM's) is refused and left as it is. The result always opens.
RepairReport repairEventFile(const QByteArray &path, const QDate &today);

// Whether record is one the program would write for an event: a known kind, a time of day, and
// the program's own decoding gives back exactly its bytes.
bool isSoundEventRecord(const QByteArray &record);
