// The bodies of the fuzz targets: one stored event, a whole event file, the bookkeeping records,
// an iCalendar file to import and an event file to repair.
#include "fuzz/fuzzcases.h"

#include "app/remind.h"
#include "app/remindernotice.h"
#include "calendar/lumocalendar.h"
#include "dates/calendarmath.h"
#include "dates/clock.h"
#include "events/event.h"
#include "fuzz/rawrecord.h"
#include "icalendar/calendarimport.h"
#include "monthview/monthindex.h"
#include "repair/repair.h"
#include "store/diagnostics.h"
#include "store/eventfile.h"
#include "store/gdbmhandle.h"
#include "store/persistent.h"
#include "store/store.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMap>
#include <QTime>

#include <gdbm.h>

#include <algorithm>
#include <csignal>
#include <ctime>
#include <memory>
#include <vector>

#include <sys/resource.h>

namespace {

// How much one save of a small record may add to an event file.
constexpr qint64 MaxGrowthOfOneSave = 1024 * 1024;
constexpr rlim_t MaxFileSize = rlim_t(1) << 30;

// The moment every check starts from, moved on by the ticks of checkStoreFile().
QDateTime &fuzzClock()
{
    static QDateTime now;
    return now;
}

// Every record the store can read, by id. A damaged file may name one id twice; the scan
// stops there, as it would otherwise go round in a circle.
QMap<int, QByteArray> readableRecords()
{
    QMap<int, QByteArray> records;
    if (!dbOpen(EventClass, DbReader))
        return records;
    for (int id = dbNextKey(EventClass, 0); id != 0 && !records.contains(id); id = dbNextKey(EventClass, id)) {
        if (const std::optional<QByteArray> value = dbFetch(EventClass, id))
            records.insert(id, *value);
    }
    dbClose(EventClass);
    return records;
}

QString orderOfDays(const MonthIndex &index, int lastDay)
{
    for (int day = 1; day <= lastDay; ++day) {
        const DayList *list = index.eventsOn(day);
        if (!list)
            continue;
        for (qsizetype i = 1; i < list->size(); ++i) {
            if (list->at(i - 1)->minutesOfDay() > list->at(i)->minutesOfDay())
                return QStringLiteral("day %1 of %2/%3 is not in time order")
                    .arg(day)
                    .arg(index.month())
                    .arg(index.year());
        }
    }
    return QString();
}

// Builds, checks, marks and lets go of the index of one month.
QString buildMonth(int month, int year)
{
    LumoCalendar calendar(month, year);
    MonthIndex *index = buildMonthIndex(&calendar);
    const QString order = orderOfDays(*index, calendar.daysInMonth());
    index->markCalendar();
    // Unlinked and held by no editor, the index deletes itself.
    index->setCalendar(nullptr);
    return order;
}

// Starts a main window at 10:00 on the Saturday before summer time ends and ticks it through
// the day change, the doubled hour of the Sunday night and a suspend of three days.
void runMainWindow()
{
    const QDate start(2024, 10, 26);
    fuzzClock() = QDateTime(start, QTime(10, 0));
    Remind remind;
    const QDateTime ticks[] = {
        QDateTime(start, QTime(11, 0, 1)),
        QDateTime(start, QTime(23, 59, 30)),
        QDateTime(start.addDays(1), QTime(2, 30, 1)),
        QDateTime(start.addDays(1), QTime(3, 30, 1)),
        QDateTime(start.addDays(4), QTime(12, 0, 1)),
        QDateTime(start.addDays(4), QTime(12, 1, 1)),
        QDateTime(start.addDays(9), QTime(23, 59, 1)),
    };
    for (const QDateTime &tick : ticks) {
        fuzzClock() = tick;
        remind.heartBeat();
    }
}

// The bytes of the record of id as the file holds them now, or none.
std::optional<QByteArray> recordNow(int id)
{
    DiagnosticCapture quiet; // "Could not find record" is expected here
    std::optional<QByteArray> value = dbFetch(EventClass, id);
    dbClose(EventClass);
    return value;
}

// The sound file the bookkeeping check starts from: records 1, 3, 4 and 6 live, 2 and 5
// deleted in that order, so the free list is 2 5 and the highest id 6.
QByteArray &bookkeepingTemplate()
{
    static QByteArray bytes;
    return bytes;
}

const int templateIds[] = {1, 3, 4, 6};

QByteArray templateBytes(int id)
{
    return QByteArrayLiteral("record ") + QByteArray::number(id);
}

void makeBookkeepingTemplate()
{
    QFile::remove(dbFileName(EventClass));
    std::vector<std::unique_ptr<RawRecord>> records;
    for (int id = 1; id <= 6; ++id) {
        records.push_back(std::make_unique<RawRecord>(templateBytes(id)));
        records.back()->save();
    }
    dbDelete(*records[1]);
    dbDelete(*records[4]);
    bookkeepingTemplate() = fileBytes(dbFileName(EventClass));
}

class Input
{
public:
    explicit Input(const QByteArray &bytes) : bytes_(bytes) {}
    quint8 byte() { return pos_ < bytes_.size() ? static_cast<quint8>(bytes_.at(pos_++)) : 0; }
    QByteArray take(int count)
    {
        const QByteArray part = bytes_.mid(pos_, count);
        pos_ += part.size();
        return part;
    }
    QByteArray rest() { return take(static_cast<int>(bytes_.size() - pos_)); }

private:
    const QByteArray &bytes_;
    qsizetype pos_ = 0;
};

// What the flags byte of a bookkeeping input asks for.
enum BookkeepingFlags { SetFreeList = 1, DropFreeList = 2, SetMaxUsed = 4, DropMaxUsed = 8 };
constexpr int MaxOps = 24;
constexpr int MaxFreeListBytes = 64;
constexpr int MaxMaxUsedBytes = 8;

bool rewriteBookkeeping(quint8 flags, const QByteArray &freeList, const QByteArray &maxUsed)
{
    QByteArray path = eventFilePath();
    const GdbmHandle file(gdbm_open(path.data(), 0, GDBM_WRITER, 0600, nullptr));
    if (!file)
        return false;
    if (flags & SetFreeList)
        gdbm_store(file.get(), gdbmDatum(FreeListKey), gdbmDatum(freeList), GDBM_REPLACE);
    if (flags & DropFreeList)
        gdbm_delete(file.get(), gdbmDatum(FreeListKey));
    if (flags & SetMaxUsed)
        gdbm_store(file.get(), gdbmDatum(MaxUsedKey), gdbmDatum(maxUsed), GDBM_REPLACE);
    if (flags & DropMaxUsed)
        gdbm_delete(file.get(), gdbmDatum(MaxUsedKey));
    return true;
}

// Saves a new record and checks the id it got: 0 when the save failed, the id otherwise;
// failure holds what went wrong.
int saveNew(const QByteArray &bytes, QMap<int, QByteArray> &live, QList<int> &handedOut, QString &failure)
{
    RawRecord record(bytes);
    if (record.save() != 0)
        return 0;
    const int id = record.key();
    if (id <= 0)
        failure = QStringLiteral("a save returned 0 and gave the id %1").arg(id);
    else if (live.contains(id))
        failure = QStringLiteral("the id %1 of a live record was handed out again").arg(id);
    live.insert(id, bytes);
    handedOut.append(id);
    return id;
}

QString compareWithFile(const QMap<int, QByteArray> &live)
{
    for (auto it = live.cbegin(); it != live.cend(); ++it) {
        const std::optional<QByteArray> now = recordNow(it.key());
        if (!now)
            return QStringLiteral("the live record %1 is gone").arg(it.key());
        if (*now != it.value())
            return QStringLiteral("the live record %1 was overwritten").arg(it.key());
    }
    return QString();
}

// Qt 6.4 compares two empty lists with memcmp on null pointers, which is undefined; the
// elements are compared here instead.
bool sameNotices(const QList<qint32> &a, const QList<qint32> &b)
{
    return a.size() == b.size() && std::equal(a.cbegin(), a.cend(), b.cbegin());
}

// The copies aside that a repair of the event file left in its directory, by name.
QStringList copiesAside()
{
    const QFileInfo file(eventFileName());
    return file.dir().entryList({file.fileName() + QStringLiteral(".damaged-*")}, QDir::Files, QDir::Name);
}

// Every record of the event file at path by key, read with GDBM itself; nullopt when GDBM cannot
// open it.
std::optional<QMap<QByteArray, QByteArray>> gdbmRecords(QByteArray path)
{
    const GdbmHandle file(gdbm_open(path.data(), 0, GDBM_READER, 0, nullptr));
    if (!file)
        return std::nullopt;
    QMap<QByteArray, QByteArray> records;
    for (datum key = gdbm_firstkey(file.get()); key.dptr && !records.contains(QByteArray(key.dptr, key.dsize));) {
        const FetchedData keyData(key.dptr);
        const datum value = gdbm_fetch(file.get(), key);
        const FetchedData valueData(value.dptr);
        records.insert(QByteArray(key.dptr, key.dsize),
                       value.dptr ? QByteArray(value.dptr, value.dsize) : QByteArray());
        key = gdbm_nextkey(file.get(), key);
    }
    return records;
}

} // namespace

QString checkEventRecord(const QByteArray &bytes)
{
    const DiagnosticCapture quiet;
    Event event(1, bytes);
    const QString plain = event.text(false);
    if (!event.text(true).endsWith(plain))
        return QStringLiteral("the dated text does not end with the plain text");
    event.show();

    const QByteArray stored = event.encode();
    const Event again(1, stored);
    if (again.encode() != stored)
        return QStringLiteral("the stored form changes when it is loaded and stored again");
    if (again.type() != event.type() || again.year() != event.year() || again.month() != event.month() ||
        again.day() != event.day() || again.dayName() != event.dayName() || again.weekNum() != event.weekNum() ||
        again.hour() != event.hour() || again.minute() != event.minute() || again.comment() != event.comment() ||
        !sameNotices(again.notifyList(), event.notifyList()))
        return QStringLiteral("a field changed on its way through the stored form");

    // A leap day, the first day after the calendar change, the night summer time ends, the
    // last and the first day there are.
    const QDate dates[] = {QDate(2024, 2, 29), QDate(1752, 9, 14), QDate(2024, 10, 27), QDate(9999, 12, 31),
                           QDate(1, 1, 1)};
    for (const QDate &date : dates) {
        Event copy(again);
        if (copy.occursOn(date.year(), date.month(), date.day(), sundayFirstWeekday(date))) {
            for (const QDateTime &due : copy.noticeTimes(date))
                Q_UNUSED(due.isValid());
            Q_UNUSED(copy.dateTime());
            Q_UNUSED(copy.text(true));
        }
    }
    return QString();
}

void prepareStoreChecks(const QString &directory)
{
    // A file that GDBM makes grow without end fails its check at 1 GiB, where a write fails,
    // instead of filling the disk or ending the process with SIGXFSZ.
    std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit fileSize;
    if (::getrlimit(RLIMIT_FSIZE, &fileSize) == 0 && fileSize.rlim_cur > MaxFileSize) {
        fileSize.rlim_cur = MaxFileSize;
        ::setrlimit(RLIMIT_FSIZE, &fileSize);
    }
    // The Berlin zone has a change of summer time inside the ticks of checkStoreFile().
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
    dbSetDirectory(directory);
    setClockSource([] { return fuzzClock(); });
    setReminderPresenter([](const Event &event, const QString &text) {
        // The presenter only reads what it is given.
        Q_UNUSED(event.text(true));
        Q_UNUSED(text.size());
    });
    const DiagnosticCapture quiet;
    makeBookkeepingTemplate();
}

QString checkStoreFile(const QByteArray &bytes)
{
    const DiagnosticCapture quiet;
    const QString path = dbFileName(EventClass);
    if (!writeFileBytes(path, bytes))
        return QStringLiteral("could not write the event file");

    QString failure = buildMonth(10, 2024);
    if (failure.isEmpty())
        failure = buildMonth(9, 1752);
    if (!failure.isEmpty())
        return failure;
    runMainWindow();
    if (fileBytes(path) != bytes)
        return QStringLiteral("reading the event file changed it");

    // The record is looked up by its id afterwards: in a damaged file a scan can stop at a bad
    // bucket before it reaches a record that is sound. Other records are not compared: GDBM
    // trusts the free-space table of a bucket, and a damaged one makes it put the new value over
    // an old one, which nothing short of reading back every record would notice.
    const QMap<int, QByteArray> before = readableRecords();
    Event added(2024, 10, 27, QStringLiteral("Added"), 9, 30);
    added.addNotify(15);
    const int saved = added.save();
    if (saved == 0 && recordNow(added.key()) != added.encode())
        return QStringLiteral("a save that returned 0 is not in the file");
    if (saved == 0 && before.contains(added.key()))
        return QStringLiteral("the save took the id %1 of a record that was there").arg(added.key());
    // One small record needs a few new blocks at most: a bucket, a split, a doubled directory.
    const qint64 grownTo = QFileInfo(path).size();
    if (grownTo > bytes.size() + MaxGrowthOfOneSave)
        return QStringLiteral("a save made the file grow from %1 to %2 bytes").arg(bytes.size()).arg(grownTo);
    return QString();
}

QString checkBookkeeping(const QByteArray &bytes)
{
    const DiagnosticCapture quiet;
    const QString path = dbFileName(EventClass);
    if (!writeFileBytes(path, bookkeepingTemplate()))
        return QStringLiteral("could not write the event file");

    Input input(bytes);
    const quint8 flags = input.byte();
    const QByteArray freeList = input.take(input.byte() % (MaxFreeListBytes + 1));
    const QByteArray maxUsed = input.take(input.byte() % (MaxMaxUsedBytes + 1));
    const QByteArray ops = input.rest().left(MaxOps);
    if (!rewriteBookkeeping(flags, freeList, maxUsed))
        return QStringLiteral("could not open the sound event file");

    QMap<int, QByteArray> live;
    std::vector<std::unique_ptr<RawRecord>> objects;
    for (int id : templateIds) {
        live.insert(id, templateBytes(id));
        objects.push_back(std::make_unique<RawRecord>(id, templateBytes(id)));
    }
    QList<int> handedOut;
    QString failure;
    int serial = 0;
    for (const char op : ops) {
        const auto b = static_cast<quint8>(op);
        const QByteArray newBytes = QByteArrayLiteral("new ") + QByteArray::number(++serial);
        if ((b & 3) < 2) {
            if (const int id = saveNew(newBytes, live, handedOut, failure))
                objects.push_back(std::make_unique<RawRecord>(id, newBytes));
        } else if (!objects.empty()) {
            const std::size_t which = (b >> 2) % objects.size();
            RawRecord &object = *objects[which];
            const int id = object.key();
            if ((b & 3) == 2) {
                if (dbDelete(object) == 0 || !recordNow(id))
                    live.remove(id);
                objects.erase(objects.begin() + static_cast<std::ptrdiff_t>(which));
            } else {
                const QByteArray old = object.bytes();
                object.setBytes(newBytes);
                // A failed replacement may leave the old bytes or the new ones, but nothing else.
                const std::optional<QByteArray> now =
                    object.save() == 0 ? std::optional<QByteArray>(newBytes) : recordNow(id);
                if (now && (*now == old || *now == newBytes))
                    live.insert(id, *now);
            }
        }
        if (failure.isEmpty())
            failure = compareWithFile(live);
        if (!failure.isEmpty())
            return failure;
    }

    // Every free id that is left, and two past the highest id: each must be one that no live
    // record holds.
    const int drain = static_cast<int>(qMin<qsizetype>(dbReadFreeList(EventClass).size(), MaxFreeListBytes / 4)) + 2;
    dbClose(EventClass);
    for (int i = 0; i < drain && failure.isEmpty(); ++i)
        saveNew(QByteArrayLiteral("drain ") + QByteArray::number(i), live, handedOut, failure);
    if (failure.isEmpty())
        failure = compareWithFile(live);
    if (!failure.isEmpty())
        return failure;

    const int highest = dbReadMaxUsed(EventClass);
    dbClose(EventClass);
    for (int id : handedOut) {
        if (id > highest)
            return QStringLiteral("the id %1 was handed out above the highest id %2").arg(id).arg(highest);
    }
    return QString();
}

QByteArray bookkeepingInput(const QByteArray &freeList, const QByteArray &maxUsed, const QByteArray &ops)
{
    QByteArray bytes;
    bytes.append(static_cast<char>(SetFreeList | SetMaxUsed));
    bytes.append(static_cast<char>(freeList.size()));
    bytes.append(freeList);
    bytes.append(static_cast<char>(maxUsed.size()));
    bytes.append(maxUsed);
    bytes.append(ops);
    return bytes;
}

QString checkCalendarImport(const QByteArray &bytes)
{
    const CalendarReading reading = readCalendar(bytes);
    if (!reading.error.isEmpty() && !reading.events.empty())
        return QStringLiteral("a refused file gave events");
    for (const FoundEvent &found : reading.events) {
        const Event &event = found.event;
        if (found.origin.isEmpty())
            return QStringLiteral("an imported event has no origin to name it by");
        if (event.hour() < 0 || event.hour() > 23 || event.minute() < 0 || event.minute() > 59)
            return QStringLiteral("%1 was given the time %2:%3")
                .arg(found.origin)
                .arg(event.hour())
                .arg(event.minute());
        const QByteArray stored = event.encode();
        if (Event(1, stored).encode() != stored)
            return QStringLiteral("%1 would be stored in a form that changes when read back").arg(found.origin);
    }
    // The same bytes, the same reading: nothing in it may hang on the state of the process.
    const CalendarReading again = readCalendar(bytes);
    if (again.error != reading.error || again.events.size() != reading.events.size() ||
        again.skipped != reading.skipped || again.notes != reading.notes)
        return QStringLiteral("a second reading of the same bytes differs from the first");
    return QString();
}

QString checkRepair(const QByteArray &bytes)
{
    const DiagnosticCapture quiet;
    const QByteArray path = eventFilePath();
    dbClose(EventClass);
    QFile::remove(eventFileName());
    for (const QString &copy : copiesAside())
        QFile::remove(QFileInfo(eventFileName()).dir().filePath(copy));
    if (!writeFileBytes(eventFileName(), bytes))
        return QStringLiteral("could not write the event file");

    const RepairReport report = repairEventFile(path, QDate(2024, 10, 27));
    const QStringList copies = copiesAside();
    if (copies.size() > 1)
        return QStringLiteral("one repair left %1 copies aside").arg(copies.size());
    const QByteArray now = fileBytes(eventFileName());
    if (copies.isEmpty()) {
        // Nothing copied aside, so nothing may have changed.
        if (now != bytes)
            return QStringLiteral("the event file changed without a copy aside");
        if (report.status == 0)
            return QStringLiteral("a repair reported as done kept no copy aside");
        return QString();
    }
    if (fileBytes(QFileInfo(eventFileName()).dir().filePath(copies.first())) != bytes)
        return QStringLiteral("the copy aside is not the file as it was");
    if (report.status != 0)
        return QString();

    // A repaired file opens, and every record in it is a sound event that stores as it stands.
    const std::optional<QMap<QByteArray, QByteArray>> records = gdbmRecords(path);
    if (!records)
        return QStringLiteral("the repaired file does not open");
    for (auto it = records->cbegin(); it != records->cend(); ++it) {
        if (it.key() == FreeListKey || it.key() == MaxUsedKey)
            continue;
        if (it.key().size() != 4)
            return QStringLiteral("the repaired file holds a key of %1 bytes").arg(it.key().size());
        if (Event(1, it.value()).encode() != it.value())
            return QStringLiteral("the repaired file holds a record that does not store as it stands");
    }
    return QString();
}
