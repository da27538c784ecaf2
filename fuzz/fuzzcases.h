// The bodies of the fuzz targets, shared by the libFuzzer entry points and the regression test
// that replays the inputs they once failed on.
#pragma once

#include <QByteArray>
#include <QString>

// Decodes bytes as the stored form of an event and puts the result through its text forms, its
// debug dump, its occurrence and notice rules and its stored form. Empty when every check held,
// else what failed. Needs nothing prepared.
QString checkEventRecord(const QByteArray &bytes);

// Gets the process ready for checkStoreFile() and checkBookkeeping(): sets the store directory
// (once per process), a fixed clock and a recording reminder presenter, a file size limit of
// 1 GiB, and keeps diagnostics off standard error while a check runs. checkStoreFile() also
// needs a QApplication.
void prepareStoreChecks(const QString &directory);

// Makes bytes the event file, then builds the month index of a few months over it, starts a main
// window on it and ticks it across a day change, a change of summer time and a suspend. Checks
// that the reading leaves the file as it was, that every day lists its events in time order, and
// that a save into the file either fails or keeps every record that could be read before. Empty
// when every check held, else what failed.
QString checkStoreFile(const QByteArray &bytes);

// Makes a sound event file of a few records, gives its bookkeeping records ("FREE LIST" and
// "MAX  USED") values cut from bytes, and lets the rest of bytes drive saves and deletes. Checks
// that no id of a live record is handed out again and that no record is lost or changed. Empty
// when every check held, else what failed.
QString checkBookkeeping(const QByteArray &bytes);

// The bookkeeping input whose free list and highest id are the given values, followed by ops
// (each byte one save or delete, see checkBookkeeping()): what the seed maker writes.
QByteArray bookkeepingInput(const QByteArray &freeList, const QByteArray &maxUsed, const QByteArray &ops);

// Reads bytes as an iCalendar file to import. Checks that a refused file gives no events, that
// every event found has a time of day and a stored form that reads back the same, and that a
// second reading agrees with the first. Empty when every check held, else what failed.
QString checkCalendarImport(const QByteArray &bytes);

// Makes bytes the event file (prepareStoreChecks() first) and repairs it. Checks that the file
// is left as it was unless it was first copied aside byte for byte, and that a repair reported
// as done leaves a file that opens and holds only records that store as they stand. Empty when
// every check held, else what failed.
QString checkRepair(const QByteArray &bytes);

// Makes bytes the one item of an empty sync folder (prepareStoreChecks() first, no event file)
// and syncs it. Checks that an item of no kind is left byte for byte and said once, that an item
// that maps stores just the event it reads as (a sound time, a stored form that reads back the
// same, the same reading twice), that a second pass does nothing, and that an edit made here is
// written back into the item, which then reads as the edit and keeps what other programs wrote.
// Then makes bytes another program's change of an item the program wrote, and checks that the
// stored event becomes the item's under its id, or stays as it was beside an item of no kind.
// Empty when every check held, else what failed.
QString checkSyncItem(const QByteArray &bytes);

// Makes bytes the sync map beside the event file (prepareStoreChecks() first) and reads it.
// Checks that a refused map gives nothing and says why, and that a map read whole names only
// items of the folder, keeps every line and reads back the same once written again. Empty when
// every check held, else what failed.
QString checkSyncMap(const QByteArray &bytes);
