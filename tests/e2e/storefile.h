// Event files for end-to-end tests, read and written through GDBM itself rather than the program's store.
#pragma once

// GDBM's handle and datum helpers and bigEndian(), header only: the harness writes through GDBM,
// never through the program's store.
#include "store/gdbmhandle.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QMap>
#include <QString>

#include <utility>

// One event as the program stores it: fields in the record's order, integers big-endian.
struct StoredEvent
{
    qint32 type = 1;
    quint16 year = 0;
    quint8 month = 0;
    quint8 day = 0;
    quint8 day_name = 0;
    quint8 week_num = 0;
    quint8 hour = 0;
    quint8 minute = 0;
    QByteArray comment;
    QList<qint32> notify;

    // The record's value: the fields, the text with its zero byte and its length, each notice,
    // and the end marker -1.
    QByteArray encode() const;
};

// An event of kind type on date as the editor stores it: only the fields of its kind are set
// (1 once: the date; 2 weekly: the weekday; 5 yearly: month and day), the rest stay 0.
StoredEvent storedEvent(qint32 type, const QDate &date, quint8 hour, quint8 minute, const QByteArray &comment = {},
                        const QList<qint32> &notify = {});

// The 4-byte little-endian key of an object id.
QByteArray idKey(qint32 id);

// Creates a GDBM file at path (mode 0600), and the folders above it that are missing (as a run's
// data directory before the program's first start), holding exactly these records. false, with
// the reason in error, when the file cannot be made or a record cannot be stored.
bool writeStoreFile(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &records, QString *error);

// Opens the GDBM file at path as a writer, as another program would, and stores records into
// it, replacing those of the same keys. false, with the reason in error, on failure.
bool addStoreRecords(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &records, QString *error);

// Creates the event file at path, as writeStoreFile() does, holding events under the ids 1, 2,
// ..., an empty free list and the last id as the highest used: as the program leaves a file it
// saved them into. false, with the reason in error, on failure.
bool writeEventFile(const QString &path, const QList<StoredEvent> &events, QString *error);

// Writes the mark a last run leaves beside the event file in dataDirectory, saying that every
// notice due before moment was shown. A start after it shows what came due since, so a notice
// due soon after the start comes though a slow start passed it (a first start shows nothing that
// came due before it). false when the file could not be written.
bool writeReminderMark(const QString &dataDirectory, const QDateTime &moment);

// The bytes of the file at path, "<unreadable>" when it cannot be read: to see that a run left
// a file as it was.
QByteArray fileContents(const QString &path);
// Makes bytes the whole content of the file at path; false when not all of them were written.
bool writeFileContents(const QString &path, const QByteArray &bytes);

// Opens path as a GDBM reader. true when GDBM accepts it; keys receives every record key.
bool readStoreKeys(const QString &path, QList<QByteArray> *keys, QString *error);

// Opens path as a GDBM reader. true when GDBM accepts it; records receives every record, value by key.
bool readStoreRecords(const QString &path, QMap<QByteArray, QByteArray> *records, QString *error);
