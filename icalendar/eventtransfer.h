// The export and import of the event file as the command line and the menu run them.
#pragma once

#include "icalendar/eventuid.h"

#include <QDateTime>
#include <QString>
#include <QStringList>

#include <optional>

struct TransferReport
{
    // 0 when the whole transfer was done; 1 when it failed (summary then says why and what was
    // done before).
    int status = 0;
    // One line: "exported 37 events", "imported 35 events, skipped 2, unchanged 4", or the failure.
    QString summary;
    // The lines about single events: each one skipped and each change on the way in.
    QStringList details;
};

// The largest file an import reads, in bytes.
constexpr qint64 LargestImport = 64 * 1024 * 1024;

// Writes every stored event of the store's directory as iCalendar to the file at path, replaced
// as a whole only once written, or to standard output for "-". Each event's UID is the one uids
// keeps for it, else derivedEventUid(); uids.problem, when there is one, is a line of details.
// Every DTSTAMP is stamp, or when none is given the moment the event file was last written (the
// moment of the export when there is no file), so that two exports of an unchanged store are the
// same file. A missing event file exports no events. Leaves the store as it was.
TransferReport exportEventFile(const QString &path, const KeptUids &uids,
                               std::optional<QDateTime> stamp = std::nullopt);

// Stores every event of the iCalendar file at path that maps onto the program's kinds and is
// not stored already (the same kind, date fields, time, text and notices). A file that cannot
// be read or is not iCalendar stores nothing and leaves the event file byte for byte as it was.
// A save that fails stops the import; every event stored before it stays, whole.
TransferReport importEventFile(const QString &path);
