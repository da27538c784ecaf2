// Event files for end-to-end tests, written and read through GDBM itself.
#include "storefile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

#include <gdbm.h>

namespace {

// Builds event files record by record, writes them through GDBM and reads them back raw, so that
// tests can compare bytes. Events are encoded to byte strings, paired with their id keys and
// stored through one shared routine, which either makes a new database or adds to an existing one.
// The readers walk the keys in GDBM's own order. Functions that take an error pointer set it only
// when they return false. Plain files are handled separately, without GDBM.
void appendBigEndian(QByteArray &bytes, qint32 value)
{
    char buffer[4];
    qToBigEndian(value, buffer);
    bytes.append(buffer, 4);
}

QString gdbmError()
{
    return QString::fromLocal8Bit(gdbm_strerror(gdbm_errno));
}

} // namespace

// The layout has no padding: type (4 bytes), year (2), six single bytes, comment length (4),
// comment with its NUL, then the notify values (4 each) and a closing -1. The comment "Tea" with
// one notify value takes 12 + 4 + 4 + 4 + 4 = 28 bytes.
QByteArray StoredEvent::encode() const
{
    QByteArray bytes;
    appendBigEndian(bytes, type);
    bytes.append(static_cast<char>(year >> 8));
    bytes.append(static_cast<char>(year & 0xff));
    for (quint8 field : {month, day, day_name, week_num, hour, minute})
        bytes.append(static_cast<char>(field));
    // The stored length counts the terminating NUL, so "Tea" is stored with 4.
    appendBigEndian(bytes, static_cast<qint32>(comment.size() + 1));
    bytes.append(comment);
    bytes.append('\0');
    for (qint32 minutes : notify)
        appendBigEndian(bytes, minutes);
    // The number of notify values is not stored; -1 marks their end, so it cannot be used as a
    // value itself.
    appendBigEndian(bytes, -1);
    return bytes;
}

// Only the date fields that belong to the type are filled; the others, and week_num for every
// type, keep the defaults of StoredEvent.
StoredEvent storedEvent(qint32 type, const QDate &date, quint8 hour, quint8 minute, const QByteArray &comment,
                        const QList<qint32> &notify)
{
    StoredEvent event;
    event.type = type;
    switch (type) {
    case 1:
        event.year = static_cast<quint16>(date.year());
        event.month = static_cast<quint8>(date.month());
        event.day = static_cast<quint8>(date.day());
        break;
    case 2:
        // Qt counts Monday as 1 to Sunday as 7; the remainder turns Sunday into 0 and leaves the
        // other days as they are.
        event.day_name = static_cast<quint8>(date.dayOfWeek() % 7);
        break;
    case 5:
        event.month = static_cast<quint8>(date.month());
        event.day = static_cast<quint8>(date.day());
        break;
    }
    event.hour = hour;
    event.minute = minute;
    event.comment = comment;
    event.notify = notify;
    return event;
}

// Keys are little-endian, unlike the numbers inside the records: id 1 is 01 00 00 00. Using the
// other order would make a different key.
QByteArray idKey(qint32 id)
{
    char buffer[4];
    qToLittleEndian(id, buffer);
    return QByteArray(buffer, 4);
}

namespace {
// Opens path with GDBM in mode (GDBM_NEWDB, GDBM_WRITER) and stores records over what it holds.
bool storeRecords(const QString &path, int mode, const QList<std::pair<QByteArray, QByteArray>> &records,
                  QString *error)
{
    const QByteArray name = path.toLocal8Bit();
    // GDBM_NEWDB discards a database already at path, while GDBM_WRITER needs one to exist. The
    // permissions 0600 matter only when the file is created.
    const GdbmHandle file(gdbm_open(name.constData(), 0, mode, 0600, nullptr));
    if (!file) {
        *error = QStringLiteral("gdbm_open of %1: %2").arg(path, gdbmError());
        return false;
    }
    for (const auto &[key, value] : records) {
        // With GDBM_REPLACE a key already present is overwritten, so the last of several equal
        // keys wins. Records stored before a failure stay in the file.
        if (gdbm_store(file.get(), gdbmDatum(key), gdbmDatum(value), GDBM_REPLACE) != 0) {
            *error = QStringLiteral("gdbm_store in %1: %2").arg(path, gdbmError());
            return false;
        }
    }
    return true;
}
} // namespace

bool writeStoreFile(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &records, QString *error)
{
    const QString folder = QFileInfo(path).path();
    if (!QDir().mkpath(folder)) {
        *error = QStringLiteral("cannot make the folder %1").arg(folder);
        return false;
    }
    return storeRecords(path, GDBM_NEWDB, records, error);
}

// Does not create the file or its folder; use writeStoreFile() first.
bool addStoreRecords(const QString &path, const QList<std::pair<QByteArray, QByteArray>> &records, QString *error)
{
    return storeRecords(path, GDBM_WRITER, records, error);
}

// Ids follow the list positions from 1 without gaps, so the highest id equals the number of
// events: three events get ids 1 to 3 and "MAX  USED" holds 3. The two spaces are part of that
// key.
bool writeEventFile(const QString &path, const QList<StoredEvent> &events, QString *error)
{
    QList<std::pair<QByteArray, QByteArray>> records{{"FREE LIST", QByteArray()},
                                                     {"MAX  USED", bigEndian(static_cast<qint32>(events.size()))}};
    for (qint32 id = 1; id <= events.size(); ++id)
        records.append({idKey(id), events.at(id - 1).encode()});
    return writeStoreFile(path, records, error);
}

QByteArray fileContents(const QString &path)
{
    QFile file(path);
    // The marker text keeps a file that cannot be opened distinct from an empty one.
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

bool writeFileContents(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Writes a header line, the moment and an empty line; 12:00 at UTC+2 is written as 10:00 with a
// trailing Z. The directory must exist already, or this returns false.
bool writeReminderMark(const QString &dataDirectory, const QDateTime &moment)
{
    // The moment in UTC, and no notice of that moment shown yet.
    return writeFileContents(dataDirectory + QStringLiteral("/reminded-until"),
                             "velmorin reminded-until 1\n" + moment.toUTC().toString(Qt::ISODateWithMs).toLatin1() +
                                 "\n\n");
}

bool readStoreKeys(const QString &path, QList<QByteArray> *keys, QString *error)
{
    const QByteArray name = path.toLocal8Bit();
    const GdbmHandle file(gdbm_open(name.constData(), 0, GDBM_READER, 0, nullptr));
    if (!file) {
        *error = QStringLiteral("gdbm_open of %1 as a reader: %2").arg(path, gdbmError());
        return false;
    }
    keys->clear();
    datum key = gdbm_firstkey(file.get());
    while (key.dptr) {
        // GDBM allocates each key and leaves freeing it to the caller. The owner lives to the end
        // of the loop body, because gdbm_nextkey() still needs the old key to find the next one.
        const FetchedData owner(key.dptr);
        keys->append(QByteArray(key.dptr, key.dsize));
        key = gdbm_nextkey(file.get(), key);
    }
    return true;
}

// The map sorts by key bytes, so results can be compared whatever order GDBM returns them in. If a
// fetch fails, the records read before it remain in the map.
bool readStoreRecords(const QString &path, QMap<QByteArray, QByteArray> *records, QString *error)
{
    const QByteArray name = path.toLocal8Bit();
    const GdbmHandle file(gdbm_open(name.constData(), 0, GDBM_READER, 0, nullptr));
    if (!file) {
        *error = QStringLiteral("gdbm_open of %1 as a reader: %2").arg(path, gdbmError());
        return false;
    }
    records->clear();
    datum key = gdbm_firstkey(file.get());
    while (key.dptr) {
        const FetchedData keyOwner(key.dptr);
        // Cleared before each fetch, so that an error code left by an earlier call is not mistaken
        // for a failure of this one.
        gdbm_errno = GDBM_NO_ERROR;
        const datum value = gdbm_fetch(file.get(), key);
        const FetchedData valueOwner(value.dptr);
        // An empty value may come back without data; only an error code tells a failure.
        if (!value.dptr && gdbm_errno != GDBM_NO_ERROR) {
            *error = QStringLiteral("gdbm_fetch in %1: %2").arg(path, gdbmError());
            return false;
        }
        records->insert(QByteArray(key.dptr, key.dsize),
                        value.dptr ? QByteArray(value.dptr, value.dsize) : QByteArray());
        key = gdbm_nextkey(file.get(), key);
    }
    return true;
}
