// The way back to a safety copy: which copies are sound, and putting one in the event file's place.
#pragma once

#include "repair/repair.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QString>

// What a walk over a copy of the event file found.
struct CopyCheck
{
    bool sound = false; // it opened, its walk ended at the end of its keys and every record read
    int events = 0;     // the object records it holds
    QDateTime madeAt;   // when it was written (its modification time)
    QString problem;    // why it is not sound
};

// Walks the GDBM file at path (the file system's bytes) read-only and reads every record; writes
// nothing, and takes no lock beyond GDBM's reader lock.
CopyCheck checkEventCopy(const QByteArray &path);

// The names --restore takes for the safety copies: "backup", "backup.1", "backup.2".
bool isSafetyCopyName(const QString &name);

// The newest sound safety copy of the event file at path, as a line for the user ("the newest
// sound safety copy, ... made ..., holds 10 events; velmorin --restore backup puts it back"), or
// a line saying there is none.
QString newestSoundCopyLine(const QByteArray &path);

// Puts the safety copy path + "." + name (see isSafetyCopyName) in the place of the event file at
// path: refused while a copy of the program runs for the file, in a directory the program does not
// write to, and unless the copy walks and reads whole. The present file is first kept aside as
// path + ".replaced-<today>" (a number added when that exists, never overwritten); then a copy of
// the safety copy, synced, is renamed over the event file and the directory synced, so that the
// file is the old one or the copy at every moment. The safety copy itself stays.
RepairReport restoreSafetyCopy(const QByteArray &path, const QString &name, const QDate &today);
