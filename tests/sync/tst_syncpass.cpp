// Tests of a sync pass between a store and a folder: both ways, conflicts, foreign items, items left alone, the guard
// and a rebuilt map.
#include "events/event.h"
#include "events/storedevents.h"
#include "icalendar/calendarexport.h"
#include "icalendar/calendarimport.h"
#include "icalendar/localzone.h"
#include "store/eventfile.h"
#include "store/store.h"
#include "support/damagedfile.h"
#include "support/freshstore.h"
#include "support/limitedchild.h"
#include "support/rawstore.h"
#include "support/storedevent.h"
#include "support/syncmapentry.h"
#include "sync/syncitem.h"
#include "sync/syncmap.h"
#include "sync/syncpass.h"
#include "sync/syncuid.h"
#include "sync/vdirfolder.h"

#include <QDir>
#include <QFile>
#include <QTest>

#include <sys/stat.h>

class SyncPassTest : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void firstPassThenNothingToDo();
    void changesTravelBothWays();
    void foreignItemKeepsWhatTheProgramDoesNotOwn();
    void itemsOwnZoneGivesWayToAStartWrittenHere();
    void bothChangedTheFolderWinsAndNothingIsLost();
    void aChangeWinsOverADeletion();
    void longForeignNamesGetNamesThatFit();
    void datesAtTheEdgesOfWhatAnItemHolds_data();
    void datesAtTheEdgesOfWhatAnItemHolds();
    void anEventNoItemCanHoldStaysHereAndLosesNothing();
    void itemsOfNoKindAreLeftAloneAndSaidOnce();
    void massDeletionWaitsForConsent();
    void eventFileThatLostMostEventsDoesNotEmptyTheFolder();
    void damagedMapIsMadeAgainWithoutDoubles();
    void damagedEventFileFailsThePass();
    void eventFileThatCannotBeWrittenKeepsEveryEntry();
    void dismissalsGoIntoTheItemAndAcknowledgementsComeBack();
    void lockOfThePass_data();
    void lockOfThePass();

private:
    SyncSummary pass(bool acceptDeletes = false, const std::vector<Acknowledgement> &dismissals = {});
    QString itemPath(const QString &name) const { return folder_ + QLatin1Char('/') + name; }
    QStringList items() const { return QDir(folder_).entryList(QDir::Files | QDir::Hidden, QDir::Name); }

    std::unique_ptr<FreshStore> store_;
    QString folder_;
    const QDateTime now_{QDate(2030, 3, 4), QTime(10, 0), Qt::UTC};
};

namespace {

// An event whose record holds bytes after its end, which reading ignores and encode() does not
// write: the pass must know it by its record, not by a new encoding of it.
int storedAsOlderCopiesDid()
{
    Event event(2030, 3, 6, QStringLiteral("Old record"), 8, 0);
    return dbSave(event, event.encode() + QByteArray(4, '\0')) == 0 ? event.key() : 0;
}

// A calendar of one VEVENT made of the lines given.
QByteArray calendarOf(const QByteArray &veventLines)
{
    QByteArray text = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//phone//EN\r\nBEGIN:VEVENT\r\n" + veventLines +
                      "END:VEVENT\r\nEND:VCALENDAR\r\n";
    return text.replace("\n", "\r\n").replace("\r\r\n", "\r\n");
}

} // namespace

void SyncPassTest::init()
{
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open(QStringLiteral(".velmorin")));
    folder_ = store_->root() + QStringLiteral("/calendar");
    QVERIFY(QDir().mkdir(folder_));
    QFile::setPermissions(folder_, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
}

SyncSummary SyncPassTest::pass(bool acceptDeletes, const std::vector<Acknowledgement> &dismissals)
{
    SyncRequest request;
    request.dismissals = dismissals;
    request.folder = QFile::encodeName(folder_);
    request.acceptDeletes = acceptDeletes;
    request.now = now_;
    const SyncSummary summary = runSyncPass(request);
    if (!summary.error.isEmpty())
        qWarning("%s", qPrintable(summary.error));
    return summary;
}

void SyncPassTest::firstPassThenNothingToDo()
{
    Event lunch(2030, 3, 5, QStringLiteral("Lunch, with Ann; caf\u00e9 \\ \u65e5\u672c"), 12, 30);
    lunch.addNotify(15);
    lunch.addNotify(0);
    const QList<int> ids = {stored(lunch),
                            stored(Event(DayName(1), QStringLiteral("Gym"), 7, 0)),
                            stored(Event(DayName(2), 3, QStringLiteral("Council"), 19, 0)),
                            stored(Event(15, QStringLiteral("Rent"), 9, 0)),
                            stored(Event(12, 24, QStringLiteral("Gifts"), 18, 0)),
                            storedAsOlderCopiesDid()};
    QVERIFY(!ids.contains(0));

    SyncSummary first = pass();
    QCOMPARE(first.error, QString());
    QCOMPARE(first.line(), QStringLiteral("sync: 6 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(items().size(), 6); // no temporary left
    for (const int id : ids) {
        const SyncEntry entry = syncMapEntry(id);
        QVERIFY(isPlainUid(entry.uid));
        QCOMPARE(entry.fileName, entry.uid + ".ics");
        const QString path = itemPath(QString::fromLatin1(entry.fileName));
        struct stat info;
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0600u);
        const QByteArray bytes = fileBytes(path);
        QCOMPARE(itemUid(bytes), entry.uid);
        const ItemReading reading = readItemEvent(bytes);
        QVERIFY2(reading.event, qPrintable(reading.reason));
        QCOMPARE(identityOf(*reading.event), identityOf(*loaded(id)));
    }

    struct stat before;
    QCOMPARE(::stat(syncMapPath(dbFilePath(EventClass)).constData(), &before), 0);
    const auto stamps = listItems(QFile::encodeName(folder_));
    const SyncSummary second = pass();
    QCOMPARE(second.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QVERIFY(second.messages.isEmpty());
    QVERIFY(listItems(QFile::encodeName(folder_)) == stamps);
    struct stat after;
    QCOMPARE(::stat(syncMapPath(dbFilePath(EventClass)).constData(), &after), 0);
    QCOMPARE(after.st_ino, before.st_ino); // the map was not written again
}

void SyncPassTest::changesTravelBothWays()
{
    const int lunch = stored(Event(2030, 3, 5, QStringLiteral("Lunch"), 12, 30));
    const int gym = stored(Event(DayName(1), QStringLiteral("Gym"), 7, 0));
    QCOMPARE(pass().written, 2);
    const SyncEntry lunchEntry = syncMapEntry(lunch);
    const SyncEntry gymEntry = syncMapEntry(gym);
    const QString gymPath = itemPath(QString::fromLatin1(gymEntry.fileName));

    // An edit here rewrites its item only, under the same UID and name.
    Event later(2030, 3, 5, QStringLiteral("Lunch"), 13, 0);
    QCOMPARE(later.replaceStored(*loaded(lunch)), 0);
    QCOMPARE(pass().line(), QStringLiteral("sync: 1 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(syncMapEntry(lunch).uid, lunchEntry.uid);
    QCOMPARE(syncMapEntry(gym).stamp, gymEntry.stamp);
    QCOMPARE(readItemEvent(fileBytes(itemPath(QString::fromLatin1(lunchEntry.fileName)))).event->hour(), 13);

    // An edit in the folder changes the same stored event.
    Event boxing(DayName(1), QStringLiteral("Boxing"), 7, 0);
    QStringList skipped;
    QVERIFY(writeFileBytes(gymPath, newItem(boxing, gymEntry.uid, now_, skipped)));
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 1 read, 0 removed, 0 kept apart"));
    QCOMPARE(loaded(gym)->comment(), QStringLiteral("Boxing"));
    QCOMPARE(storedIds().size(), 2);

    // A removed item deletes its event, a deleted event removes its item.
    QVERIFY(QFile::remove(gymPath));
    std::unique_ptr<Event> gone = loaded(lunch);
    QCOMPARE(dbDeleteIfUnchanged(*gone), 0);
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 0 read, 2 removed, 0 kept apart"));
    QVERIFY(storedIds().isEmpty());
    QVERIFY(items().isEmpty());

    // A new event that reuses a freed id is a new event to the folder: a new UID.
    const int reused = stored(Event(2030, 4, 1, QStringLiteral("Dentist"), 8, 0));
    QVERIFY(reused == lunch || reused == gym);
    QCOMPARE(pass().written, 1);
    QVERIFY(syncMapEntry(reused).uid != lunchEntry.uid && syncMapEntry(reused).uid != gymEntry.uid);

    // An item another program made keeps its name and UID.
    QVERIFY(
        writeFileBytes(itemPath(QStringLiteral("phone event 1.ics")),
                       calendarOf("UID:abc@phone\nDTSTAMP:20300101T000000Z\nDTSTART:20300402T100000\nSUMMARY:Call\n")));
    QCOMPARE(pass().read, 1);
    QCOMPARE(storedIds().size(), 2);
    const QList<int> now = storedIds();
    const int call = now.at(0) == reused ? now.at(1) : now.at(0);
    QCOMPARE(syncMapEntry(call).fileName, QByteArray("phone event 1.ics"));
    QCOMPARE(syncMapEntry(call).uid, QByteArray("abc@phone"));
    QCOMPARE(loaded(call)->comment(), QStringLiteral("Call"));
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
}

void SyncPassTest::foreignItemKeepsWhatTheProgramDoesNotOwn()
{
    const QString path = itemPath(QStringLiteral("A1B2.ics"));
    QVERIFY(writeFileBytes(
        path, calendarOf("UID:A1B2@phone\n"
                         "DTSTAMP:20300101T000000Z\n"
                         "DTSTART:20300402T100000\n"
                         "DTEND:20300402T113000\n"
                         "SUMMARY:Call\n"
                         "DESCRIPTION:Bring the papers\\, all of them\n"
                         "LOCATION:Office 3\n"
                         "CATEGORIES:WORK\n"
                         "X-PHONE-COLOUR:red\n"
                         // Empty texts, as web calendars write them: no damage.
                         "COMMENT:\n"
                         "X-PHONE-NOTE:\n"
                         "BEGIN:VALARM\nACTION:DISPLAY\nDESCRIPTION:Call\nTRIGGER:-PT15M\n"
                         "ACKNOWLEDGED:20300402T094600Z\nEND:VALARM\n"
                         "BEGIN:VALARM\nACTION:AUDIO\nDESCRIPTION:\nTRIGGER;VALUE=DATE-TIME:20300401T080000Z\n"
                         "END:VALARM\n")));
    QCOMPARE(pass().read, 1);
    const int id = storedIds().constFirst();
    QCOMPARE(loaded(id)->notifyList(), QList<qint32>{15});

    // Another text and time here: the item keeps everything else, its length too.
    Event changed(2030, 4, 2, QStringLiteral("Call Ann"), 11, 0);
    changed.addNotify(15);
    QCOMPARE(changed.replaceStored(*loaded(id)), 0);
    QCOMPARE(pass().written, 1);
    QCOMPARE(items(), QStringList{QStringLiteral("A1B2.ics")});
    const QByteArray bytes = fileBytes(path);
    for (const QByteArray &kept :
         {QByteArray("UID:A1B2@phone"), QByteArray("DESCRIPTION:Bring the papers\\, all of them"),
          QByteArray("LOCATION:Office 3"), QByteArray("CATEGORIES:WORK"), QByteArray("X-PHONE-COLOUR:red"),
          QByteArray("ACKNOWLEDGED:20300402T094600Z"), QByteArray("TRIGGER;VALUE=DATE-TIME:20300401T080000Z"),
          QByteArray("SUMMARY:Call Ann"), QByteArray("T110000"), QByteArray("T123000")})
        QVERIFY2(bytes.contains(kept), kept.constData());
    // The empty texts are left out, and libical's reports of them are not written in their place.
    for (const QByteArray &gone :
         {QByteArray("COMMENT"), QByteArray("X-PHONE-NOTE"), QByteArray("DESCRIPTION:\r\n"), QByteArray("X-LIC-")})
        QVERIFY2(!bytes.contains(gone), gone.constData());
    const ItemReading reading = readItemEvent(bytes);
    QVERIFY(reading.event);
    QCOMPARE(identityOf(*reading.event), identityOf(changed));
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));

    // Moved to the last hour an item holds: its end would fall after the year 3000, which libical
    // writes as 00000000T000000, so its length is kept as a DURATION.
    Event last(3000, 12, 31, QStringLiteral("Call Ann"), 23, 0);
    last.addNotify(15);
    QCOMPARE(last.replaceStored(*loaded(id)), 0);
    QCOMPARE(pass().written, 1);
    const QByteArray moved = fileBytes(path);
    QVERIFY2(!moved.contains("00000000") && !moved.contains("DTEND"), moved.constData());
    QVERIFY2(moved.contains("DURATION:PT1H30M\r\n"), moved.constData());
    QCOMPARE(identityOf(*readItemEvent(moved).event), identityOf(last));
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
}

void SyncPassTest::itemsOwnZoneGivesWayToAStartWrittenHere()
{
    // The item defines the zone the program writes in, with other rules than the zone has: a
    // start written here in that zone must not be read by the item's rules.
    const LocalZone local("Europe/Berlin");
    const QString path = itemPath(QStringLiteral("Z1.ics"));
    QVERIFY(writeFileBytes(
        path, calendarOf("UID:Z1@phone\nDTSTAMP:20300101T000000Z\nDTSTART;TZID=Europe/Berlin:20300702T100000\n"
                         "SUMMARY:Walk\n")
                  .replace("BEGIN:VEVENT", "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\nBEGIN:STANDARD\r\n"
                                           "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0100\r\nDTSTART:19700101T000000"
                                           "\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\nBEGIN:VEVENT")));
    QCOMPARE(pass().read, 1);
    const int id = storedIds().constFirst();
    Event changed(2030, 7, 2, QStringLiteral("Walk"), 12, 0);
    QCOMPARE(changed.replaceStored(*loaded(id)), 0);
    QCOMPARE(pass().written, 1);
    const QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.count("BEGIN:VTIMEZONE"), 1);
    const ItemReading reading = readItemEvent(bytes);
    QVERIFY2(reading.event, qPrintable(reading.reason));
    QCOMPARE(identityOf(*reading.event), identityOf(changed));
}

void SyncPassTest::bothChangedTheFolderWinsAndNothingIsLost()
{
    const int id = stored(Event(2030, 3, 5, QStringLiteral("Lunch"), 12, 30));
    QCOMPARE(pass().written, 1);
    const SyncEntry entry = syncMapEntry(id);

    Event here(2030, 3, 5, QStringLiteral("Lunch here"), 12, 30);
    QCOMPARE(here.replaceStored(*loaded(id)), 0);
    QStringList skipped;
    QVERIFY(writeFileBytes(itemPath(QString::fromLatin1(entry.fileName)),
                           newItem(Event(2030, 3, 5, QStringLiteral("Lunch there"), 13, 0), entry.uid, now_, skipped)));

    const SyncSummary summary = pass();
    QCOMPARE(summary.line(), QStringLiteral("sync: 0 written, 1 read, 0 removed, 1 kept apart"));
    QCOMPARE(summary.messages.size(), 1);
    QVERIFY(summary.messages.constFirst().contains(QStringLiteral("Lunch here")));
    QCOMPARE(loaded(id)->comment(), QStringLiteral("Lunch there"));
    const QStringList copies = QDir(QFile::decodeName(conflictsFolder())).entryList(QDir::Files);
    QCOMPARE(copies.size(), 1);
    QVERIFY(copies.constFirst().startsWith(QString::fromLatin1(entry.uid)));
    const ItemReading copy =
        readItemEvent(fileBytes(QFile::decodeName(conflictsFolder()) + QLatin1Char('/') + copies[0]));
    QCOMPARE(copy.event->comment(), QStringLiteral("Lunch here"));
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
}

void SyncPassTest::datesAtTheEdgesOfWhatAnItemHolds_data()
{
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<bool>("writable");
    // libical holds no date-time after the year 3000 to be valid, and writes one as
    // 00000000T000000; the editor and the import take the years 1 to 9999.
    const QByteArray zones[] = {"Europe/Berlin", "Pacific/Kiritimati", "America/Los_Angeles", "UTC"};
    for (const QByteArray &zone : zones) {
        const auto row = [&](const char *name, QDate date, QTime time, bool writable) {
            QTest::addRow("%s, %s", zone.constData(), name) << zone << date << time << writable;
        };
        row("the first day", QDate(1, 1, 1), QTime(0, 0), true);
        row("the last minute of 2999", QDate(2999, 12, 31), QTime(23, 59), true);
        row("the last minute of 3000", QDate(3000, 12, 31), QTime(23, 59), true);
        row("the first minute of 3001", QDate(3001, 1, 1), QTime(0, 0), false);
        row("a summer day of 4000", QDate(4000, 7, 2), QTime(10, 0), false);
        row("the last minute of 9999", QDate(9999, 12, 31), QTime(23, 59), false);
    }
}

void SyncPassTest::datesAtTheEdgesOfWhatAnItemHolds()
{
    QFETCH(QByteArray, zone);
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(bool, writable);
    const LocalZone local(zone);
    Event far(date.year(), date.month(), date.day(), QStringLiteral("Far"), time.hour(), time.minute());
    far.addNotify(30);
    const int id = stored(far);
    const QByteArray start = date.toString(QStringLiteral("yyyyMMdd")).toLatin1() + 'T' +
                             time.toString(QStringLiteral("HHmm")).toLatin1() + "00";

    // The export writes it right or leaves it out, counted and said.
    const ExportedCalendar exported = exportCalendar({*loaded(id)}, now_);
    QVERIFY(!exported.text.contains("00000000"));
    QCOMPARE(exported.exported, writable ? 1 : 0);
    QCOMPARE(exported.skipped.size(), writable ? 0 : 1);
    QCOMPARE(exported.text.contains(':' + start), writable);

    // The pass writes an item that reads back as the event, or none: then the event stays here,
    // said once.
    const SyncSummary first = pass();
    QCOMPARE(first.error, QString());
    QCOMPARE(first.written, writable ? 1 : 0);
    QCOMPARE(items().size(), writable ? 1 : 0);
    if (writable) {
        QVERIFY(first.messages.isEmpty());
        const QByteArray item = fileBytes(itemPath(QString::fromLatin1(syncMapEntry(id).fileName)));
        QVERIFY2(!item.contains("00000000"), item.constData());
        QVERIFY(item.contains(':' + start));
        const ItemReading reading = readItemEvent(item);
        QVERIFY2(reading.event, qPrintable(reading.reason));
        QCOMPARE(identityOf(*reading.event), identityOf(*loaded(id)));
    } else {
        QCOMPARE(first.messages.size(), 1);
        QVERIFY2(first.messages.constFirst().startsWith(QStringLiteral("sync: \"Far\" cannot be synced: its date ")),
                 qPrintable(first.messages.constFirst()));
        QCOMPARE(syncMapEntry(id).id, 0);
    }
    const SyncSummary second = pass();
    QCOMPARE(second.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QVERIFY(second.messages.isEmpty());
    QCOMPARE(identityOf(*loaded(id)), identityOf(far));
}

void SyncPassTest::anEventNoItemCanHoldStaysHereAndLosesNothing()
{
    const int id = stored(Event(2030, 3, 5, QStringLiteral("Launch"), 12, 30));
    QCOMPARE(pass().written, 1);
    const SyncEntry entry = syncMapEntry(id);
    const QString path = itemPath(QString::fromLatin1(entry.fileName));
    const QByteArray before = fileBytes(path);

    // Moved here beyond what an item holds: the item stays as it was, said once.
    Event moved(4000, 3, 5, QStringLiteral("Launch"), 12, 30);
    QCOMPARE(moved.replaceStored(*loaded(id)), 0);
    SyncSummary summary = pass();
    QCOMPARE(summary.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(summary.messages.size(), 1);
    QVERIFY(summary.messages.constFirst().contains(QStringLiteral("4000-3-5")));
    QCOMPARE(fileBytes(path), before);
    QVERIFY(pass().messages.isEmpty());

    // Changed in the folder meanwhile: this machine's version cannot be kept apart as an item, so
    // neither is lost: the event stays, and the folder's version waits in its item.
    QStringList skipped;
    const QByteArray there = newItem(Event(2030, 3, 6, QStringLiteral("Launch there"), 9, 0), entry.uid, now_, skipped);
    QVERIFY(writeFileBytes(path, there));
    summary = pass();
    QCOMPARE(summary.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QVERIFY(summary.messages.isEmpty()); // said already for this version of the event
    QCOMPARE(loaded(id)->year(), 4000);
    QCOMPARE(fileBytes(path), there);

    // Changed again here, into a date an item holds: the usual conflict, nothing lost.
    Event back(2030, 3, 7, QStringLiteral("Launch back"), 12, 30);
    QCOMPARE(back.replaceStored(*loaded(id)), 0);
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 1 read, 0 removed, 1 kept apart"));
    QCOMPARE(loaded(id)->comment(), QStringLiteral("Launch there"));

    // Moved beyond again, with its item removed in the folder: the change wins, and stays here.
    Event again(5000, 1, 1, QStringLiteral("Launch"), 12, 30);
    QCOMPARE(again.replaceStored(*loaded(id)), 0);
    QVERIFY(QFile::remove(path));
    summary = pass();
    QCOMPARE(summary.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(summary.messages.size(), 1);
    QCOMPARE(loaded(id)->year(), 5000);
    QVERIFY(items().isEmpty());
    QVERIFY(pass().messages.isEmpty());

    // Back within the years an item holds: written as a new item.
    Event near(2031, 1, 1, QStringLiteral("Launch"), 12, 30);
    QCOMPARE(near.replaceStored(*loaded(id)), 0);
    QCOMPARE(pass().written, 1);
    QCOMPARE(readItemEvent(fileBytes(itemPath(QString::fromLatin1(syncMapEntry(id).fileName)))).event->year(), 2031);
}

void SyncPassTest::longForeignNamesGetNamesThatFit()
{
    // Two names of 255 bytes, the most a name holds, alike but for their last characters, with
    // characters of two and three bytes where a cut falls.
    QByteArray common = "Termin ";
    for (int n = 0; n < 47; ++n)
        common += "\u65e5\u00e9";
    common += "abcd";
    const QByteArray names[] = {common + "e-one.ics", common + "e-two.ics"};
    QCOMPARE(names[0].size(), 255);
    QList<int> ids;
    for (const QByteArray &name : names) {
        const QByteArray tail = name.right(9).chopped(4);
        QVERIFY(writeFileBytes(itemPath(QString::fromUtf8(name)),
                               calendarOf("UID:" + tail +
                                          "@phone\nDTSTAMP:20300101T000000Z\nDTSTART:20300402T100000\nSUMMARY:" + tail +
                                          "\n")));
    }
    QCOMPARE(pass().read, 2);
    for (const int id : storedIds())
        ids << id;

    // An edit here is written into its item, through a temporary whose name fits.
    Event edited(2030, 4, 2, QStringLiteral("Edited here"), 11, 0);
    QCOMPARE(edited.replaceStored(*loaded(ids.at(0))), 0);
    QCOMPARE(pass().line(), QStringLiteral("sync: 1 written, 0 read, 0 removed, 0 kept apart"));

    // Changed on both sides: each keeps a copy of its own, named within NAME_MAX (with room for the
    // temporary it is written through), cut between characters, ending in .ics.
    QStringList skipped;
    for (const int id : ids) {
        const SyncEntry entry = syncMapEntry(id);
        Event here(2030, 4, 3, QStringLiteral("Here ") + QString::fromLatin1(entry.uid), 9, 0);
        QCOMPARE(here.replaceStored(*loaded(id)), 0);
        QVERIFY(writeFileBytes(itemPath(QString::fromUtf8(entry.fileName)),
                               newItem(Event(2030, 4, 4, QStringLiteral("There"), 9, 0), entry.uid, now_, skipped)));
    }
    const SyncSummary summary = pass();
    QCOMPARE(summary.error, QString());
    QCOMPARE(summary.line(), QStringLiteral("sync: 0 written, 2 read, 0 removed, 2 kept apart"));
    QDir conflicts(QFile::decodeName(conflictsFolder()));
    const QStringList copies = conflicts.entryList(QDir::Files);
    QCOMPARE(copies.size(), 2);
    QStringList texts;
    for (const QString &copy : copies) {
        const QByteArray name = QFile::encodeName(copy);
        QVERIFY2(name.size() <= 255 - 11, name.constData());
        QVERIFY(name.endsWith(".ics"));
        QVERIFY(name.startsWith("Termin \u65e5\u00e9"));
        QVERIFY2(QString::fromUtf8(name).toUtf8() == name && !copy.contains(QChar::ReplacementCharacter),
                 name.constData()); // no character cut in two
        texts << readItemEvent(fileBytes(conflicts.filePath(copy))).event->comment();
    }
    texts.sort();
    QCOMPARE(texts, (QStringList{QStringLiteral("Here e-one@phone"), QStringLiteral("Here e-two@phone")}));
    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
}

void SyncPassTest::aChangeWinsOverADeletion()
{
    const int kept = stored(Event(2030, 3, 5, QStringLiteral("Kept here"), 12, 30));
    const int back = stored(Event(2030, 3, 6, QStringLiteral("Back from the folder"), 9, 0));
    QCOMPARE(pass().written, 2);
    const SyncEntry keptEntry = syncMapEntry(kept);
    const SyncEntry backEntry = syncMapEntry(back);

    // Changed here, removed in the folder: the item comes back.
    Event changed(2030, 3, 5, QStringLiteral("Kept here, changed"), 12, 30);
    QCOMPARE(changed.replaceStored(*loaded(kept)), 0);
    QVERIFY(QFile::remove(itemPath(QString::fromLatin1(keptEntry.fileName))));
    // Deleted here, changed in the folder: the event comes back.
    std::unique_ptr<Event> gone = loaded(back);
    QCOMPARE(dbDeleteIfUnchanged(*gone), 0);
    QStringList skipped;
    QVERIFY(writeFileBytes(
        itemPath(QString::fromLatin1(backEntry.fileName)),
        newItem(Event(2030, 3, 6, QStringLiteral("Back, changed"), 9, 0), backEntry.uid, now_, skipped)));

    QCOMPARE(pass().line(), QStringLiteral("sync: 1 written, 1 read, 0 removed, 0 kept apart"));
    QCOMPARE(storedIds().size(), 2);
    QCOMPARE(readItemEvent(fileBytes(itemPath(QString::fromLatin1(keptEntry.fileName)))).event->comment(),
             QStringLiteral("Kept here, changed"));
    QCOMPARE(syncMapEntry(kept).uid, keptEntry.uid);
    const int returned = storedIds().at(0) == kept ? storedIds().at(1) : storedIds().at(0);
    QCOMPARE(loaded(returned)->comment(), QStringLiteral("Back, changed"));
    QCOMPARE(syncMapEntry(returned).fileName, backEntry.fileName);
}

void SyncPassTest::itemsOfNoKindAreLeftAloneAndSaidOnce()
{
    const QByteArray fortnightly = calendarOf(
        "UID:f@phone\nDTSTAMP:20300101T000000Z\nDTSTART:20300401T100000\nRRULE:FREQ=WEEKLY;INTERVAL=2\nSUMMARY:Bins\n");
    const QString path = itemPath(QStringLiteral("f.ics"));
    QVERIFY(writeFileBytes(path, fortnightly));
    QVERIFY(writeFileBytes(
        itemPath(QStringLiteral("task.ics")),
        "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VTODO\r\nUID:t\r\nSUMMARY:Milk\r\nEND:VTODO\r\nEND:VCALENDAR\r\n"));
    QVERIFY(writeFileBytes(itemPath(QStringLiteral("garbage.ics")), QByteArray("\x00\x01 not a calendar", 18)));
    // Damaged so that the import finds its event but libical, reading it whole, does not: a
    // change made here could not be written into it.
    QVERIFY(writeFileBytes(
        itemPath(QStringLiteral("damaged.ics")),
        "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:d\r\nDTSTART:20300401T100000\r\nSUMMARY:Damaged\r\nEND:\r\n"
        "END:\r\nBEGIN:\r\nEND:VCALENDAR\r\n"));
    // After the year 3000, which libical cannot write: a change could not be written into it either.
    QVERIFY(
        writeFileBytes(itemPath(QStringLiteral("far.ics")),
                       calendarOf("UID:far@phone\nDTSTAMP:20300101T000000Z\nDTSTART:30010101T090000\nSUMMARY:Far\n")));
    // A carriage return inside a line, which libical drops when it writes: a change written
    // into the item would change its UID.
    QVERIFY(writeFileBytes(
        itemPath(QStringLiteral("return.ics")),
        calendarOf("UID:re\rturn@phone\nDTSTAMP:20300101T000000Z\nDTSTART:20300401T090000\nSUMMARY:R\n")));

    // A damaged CREATED that libical writes as a date its reader refuses: after a change written into
    // it, the item would be unreadable.
    QVERIFY(writeFileBytes(
        itemPath(QStringLiteral("created.ics")),
        calendarOf("UID:c@web\nDTSTAMP:20300101T000000Z\nDTSTART:20300401T090000\nCREATED:2020000Z\nSUMMARY:C\n")));

    const SyncSummary first = pass();
    QCOMPARE(first.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(first.messages.size(), 7);
    QVERIFY(first.messages.join(QLatin1Char('\n')).contains(QStringLiteral("every 2 weeks")));
    QVERIFY(first.messages.join(QLatin1Char('\n')).contains(QStringLiteral("damaged.ics is left as it is")));
    QVERIFY(first.messages.join(QLatin1Char('\n')).contains(QStringLiteral("far.ics is left as it is")));
    QVERIFY(first.messages.join(QLatin1Char('\n')).contains(QStringLiteral("return.ics is left as it is")));
    QVERIFY(first.messages.join(QLatin1Char('\n')).contains(QStringLiteral("created.ics is left as it is")));
    QVERIFY(pass().messages.isEmpty());
    QCOMPARE(fileBytes(path), fortnightly);
    QVERIFY(storedIds().isEmpty());

    // Changed and still of no kind: said again, once.
    QVERIFY(writeFileBytes(path, QByteArray(fortnightly).replace("Bins", "Bins out")));
    QCOMPARE(pass().messages.size(), 1);
    QVERIFY(pass().messages.isEmpty());

    // An item of ours that another program changes into no kind: it and its event stay as they are.
    const int id = stored(Event(2030, 3, 5, QStringLiteral("Lunch"), 12, 30));
    QCOMPARE(pass().written, 1);
    const QString ours = itemPath(QString::fromLatin1(syncMapEntry(id).fileName));
    const QByteArray exdate = fileBytes(ours).replace("END:VEVENT", "EXDATE:20300305T123000\r\nEND:VEVENT");
    QVERIFY(writeFileBytes(ours, exdate));
    QCOMPARE(pass().messages.size(), 1);
    QCOMPARE(fileBytes(ours), exdate);
    QCOMPARE(loaded(id)->comment(), QStringLiteral("Lunch"));
    QVERIFY(pass().messages.isEmpty());
}

void SyncPassTest::massDeletionWaitsForConsent()
{
    for (int day = 1; day <= 10; ++day)
        QVERIFY(stored(Event(2030, 5, day, QStringLiteral("Day %1").arg(day), 9, 0)) != 0);
    QCOMPARE(pass().written, 10);
    const QStringList names = items();
    for (int n = 0; n < 6; ++n)
        QVERIFY(QFile::remove(itemPath(names.at(n))));

    const SyncSummary held = pass();
    QVERIFY(held.deletesHeld);
    QCOMPARE(held.removed, 0);
    QVERIFY(held.messages.join(QLatin1Char('\n')).contains(QStringLiteral("--accept-deletes")));
    QCOMPARE(storedIds().size(), 10);
    QVERIFY(pass().deletesHeld); // still waiting

    const SyncSummary accepted = pass(true);
    QVERIFY(!accepted.deletesHeld);
    QCOMPARE(accepted.removed, 6);
    QCOMPARE(storedIds().size(), 4);

    // Five of the four left, or fewer than half: no consent needed.
    for (const QString &name : items())
        QVERIFY(QFile::remove(itemPath(name)));
    const SyncSummary few = pass();
    QVERIFY(!few.deletesHeld);
    QCOMPARE(few.removed, 4);
}

void SyncPassTest::eventFileThatLostMostEventsDoesNotEmptyTheFolder()
{
    for (int day = 1; day <= 10; ++day)
        QVERIFY(stored(Event(2030, 5, day, QStringLiteral("Day %1").arg(day), 9, 0)) != 0);
    QCOMPARE(pass().written, 10);
    for (const int id : storedIds().mid(0, 7)) {
        std::unique_ptr<Event> gone = loaded(id);
        QCOMPARE(dbDeleteIfUnchanged(*gone), 0);
    }

    const SyncSummary held = pass();
    QVERIFY(held.deletesHeld);
    QCOMPARE(held.removed, 0);
    QVERIFY(held.messages.join(QLatin1Char('\n')).contains(QStringLiteral("velmorin --repair")));
    QCOMPARE(items().size(), 10);
    QVERIFY(pass().deletesHeld);
    QCOMPARE(pass(true).removed, 7);
    QCOMPARE(items().size(), 3);
}

// The changes and deletions of a pass land together or not at all: when the event file cannot be
// written (here its copy cannot grow past the file's size, as on a full disk, and the change needs
// more room, so the deletions already made in the copy go with it), every entry is kept for the
// next pass, which makes them all.
void SyncPassTest::eventFileThatCannotBeWrittenKeepsEveryEntry()
{
    QList<int> ids;
    for (int n = 1; n <= 4; ++n)
        ids << stored(Event(2030, 5, n, QStringLiteral("Event %1").arg(n), 9, 0));
    QCOMPARE(pass().written, 4);
    QVERIFY(QFile::remove(itemPath(QString::fromLatin1(syncMapEntry(ids[0]).fileName))));
    QVERIFY(QFile::remove(itemPath(QString::fromLatin1(syncMapEntry(ids[1]).fileName))));
    const SyncEntry changed = syncMapEntry(ids[2]);
    const QString longer = QStringLiteral("Edited elsewhere ") + QString(8000, QLatin1Char('x'));
    Event edited(2030, 5, 3, longer, 9, 0);
    QStringList skipped;
    QVERIFY(
        writeFileBytes(itemPath(QString::fromLatin1(changed.fileName)), newItem(edited, changed.uid, now_, skipped)));
    dbClose();
    const QString eventFile = QFile::decodeName(dbFilePath(EventClass));
    const QByteArray before = fileBytes(eventFile);

    const ChildOutcome child = runSizeLimitedChild(before.size(), [&](const TellParent &tell) {
        SyncRequest request;
        request.folder = QFile::encodeName(folder_);
        request.now = now_;
        const SyncSummary summary = runSyncPass(request);
        tell(summary.line().toUtf8() + '\n' + summary.error.toUtf8());
        return 0;
    });
    QVERIFY2(child.exited && child.exitCode == 0, child.said.constData());
    QVERIFY2(child.said.startsWith("sync: 0 written, 0 read, 0 removed, 0 kept apart\nthe event file "),
             child.said.constData());
    QCOMPARE(fileBytes(eventFile), before);

    QCOMPARE(pass().line(), QStringLiteral("sync: 0 written, 1 read, 2 removed, 0 kept apart"));
    QCOMPARE(storedIds(), QList<int>({ids[2], ids[3]}));
    QVERIFY(loaded(ids[2])->comment().startsWith(QStringLiteral("Edited elsewhere ")));
}

// Part of the events must not pass for all of them: the folder would lose the others.
void SyncPassTest::damagedEventFileFailsThePass()
{
    for (int n = 1; n <= 300; ++n)
        QVERIFY(stored(Event(2030, 1 + n % 12, 1 + n % 28, QStringLiteral("Same"), 9, 0)) != 0);
    QCOMPARE(pass().written, 300);
    const QString eventFile = QFile::decodeName(dbFilePath(EventClass));
    QFile file(eventFile);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QByteArray bytes = file.readAll();
    file.close();
    const qsizetype size = Event(2030, 1, 1, QStringLiteral("Same"), 9, 0).encode().size();
    QVERIFY(makeKeyStandTwice(bytes, 300, [size](int) { return size; }));
    QVERIFY(writeFileBytes(eventFile, bytes));
    const QStringList before = items();

    const SyncSummary failed = pass(true);
    QVERIFY2(failed.error.contains(QStringLiteral("is damaged")), qPrintable(failed.error));
    QVERIFY2(failed.error.contains(QStringLiteral("velmorin --repair")), qPrintable(failed.error));
    QCOMPARE(failed.removed, 0);
    QCOMPARE(items(), before);
    QCOMPARE(fileBytes(eventFile), bytes);
}

void SyncPassTest::damagedMapIsMadeAgainWithoutDoubles()
{
    for (int day = 1; day <= 3; ++day)
        QVERIFY(stored(Event(2030, 6, day, QStringLiteral("Day %1").arg(day), 9, 0)) != 0);
    QCOMPARE(pass().written, 3);
    const QStringList before = items();
    for (const QByteArray &damage : {QByteArray("velmorin sync map 1\nevent 1 2"), QByteArray("\xff\xfe garbage")}) {
        QVERIFY(writeFileBytes(QFile::decodeName(syncMapPath(dbFilePath(EventClass))), damage));
        const SyncSummary summary = pass();
        QCOMPARE(summary.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
        QCOMPARE(summary.messages.size(), 1);
        QVERIFY(summary.messages.constFirst().contains(QStringLiteral("made again")));
        QCOMPARE(items(), before);
        QCOMPARE(storedIds().size(), 3);
        QVERIFY(readSyncMap(syncMapPath(dbFilePath(EventClass))).problem.isEmpty());
    }
}

void SyncPassTest::dismissalsGoIntoTheItemAndAcknowledgementsComeBack()
{
    Event lunch(2030, 3, 5, QStringLiteral("Lunch"), 12, 30);
    lunch.addNotify(15);
    lunch.addNotify(60);
    const int id = stored(lunch);
    QCOMPARE(pass().written, 1);
    const QString path = itemPath(QString::fromLatin1(syncMapEntry(id).fileName));

    // Dismissed here at 12:16 the notice of 15 minutes: only its alarm gets ACKNOWLEDGED.
    const QDateTime dismissed(QDate(2030, 3, 5), QTime(12, 16, 5), Qt::UTC);
    const SyncSummary written = pass(false, {{id, 15, dismissed}});
    QCOMPARE(written.line(), QStringLiteral("sync: 1 written, 0 read, 0 removed, 0 kept apart"));
    QByteArray bytes = fileBytes(path);
    QCOMPARE(bytes.count("ACKNOWLEDGED:"), 1);
    QVERIFY(bytes.contains("ACKNOWLEDGED:20300305T121605Z"));
    QCOMPARE(written.acknowledgements.size(), std::size_t(1));
    QCOMPARE(written.acknowledgements.front().minutes, 15);
    QCOMPARE(written.acknowledgements.front().until, dismissed);
    // An older dismissal changes nothing; the acknowledgement is still known to a later pass.
    const SyncSummary again = pass(false, {{id, 15, dismissed.addSecs(-60)}});
    QCOMPARE(again.written, 0);
    QCOMPARE(again.acknowledgements.size(), std::size_t(1));

    // Another client acknowledges the other alarm in the folder: counted as well.
    bytes.replace("TRIGGER:-PT1H\r\n", "TRIGGER:-PT1H\r\nACKNOWLEDGED:20300305T113100Z\r\n");
    QVERIFY(bytes.contains("ACKNOWLEDGED:20300305T113100Z"));
    QVERIFY(writeFileBytes(path, bytes));
    const SyncSummary read = pass();
    QCOMPARE(read.line(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(read.acknowledgements.size(), std::size_t(2));
    QCOMPARE(loaded(id)->notifyList(), (QList<qint32>{15, 60}));

    // An edit of the event here keeps the acknowledgements of the notices it keeps.
    Event later(2030, 3, 5, QStringLiteral("Lunch with Ann"), 12, 30);
    later.addNotify(15);
    QCOMPARE(later.replaceStored(*loaded(id)), 0);
    QCOMPARE(pass().written, 1);
    QVERIFY(fileBytes(path).contains("ACKNOWLEDGED:20300305T121605Z"));
    QVERIFY(!fileBytes(path).contains("ACKNOWLEDGED:20300305T113100Z"));
}

void SyncPassTest::lockOfThePass_data()
{
    QTest::addColumn<QString>("inPlace");
    QTest::addColumn<int>("directoryMode");
    QTest::addColumn<QString>("error");
    // A kernel lock: the file a killed pass left holds nothing.
    QTest::newRow("left by a killed pass") << QStringLiteral("file") << 0700 << QString();
    // Never waited on.
    QTest::newRow("FIFO in its place") << QStringLiteral("fifo") << 0700
                                       << QStringLiteral("cannot use the lock file %1 (is a FIFO)");
    QTest::newRow("data directory others may write") << QString() << 0777 << QStringLiteral("nothing is written there");
}

void SyncPassTest::lockOfThePass()
{
    QFETCH(QString, inPlace);
    QFETCH(int, directoryMode);
    QFETCH(QString, error);
    QVERIFY(stored(Event(2030, 3, 5, QStringLiteral("Lunch"), 12, 30)) != 0);
    const QByteArray lock = syncLockPath();
    if (inPlace == QLatin1String("fifo"))
        QCOMPARE(::mkfifo(lock.constData(), 0600), 0);
    else if (inPlace == QLatin1String("file"))
        QVERIFY(writeFileBytes(QFile::decodeName(lock), "4711\nvelmorin\nsomewhere\n"));
    QCOMPARE(::chmod(QFile::encodeName(store_->dataDirectory()).constData(), mode_t(directoryMode)), 0);
    const QStringList before =
        QDir(store_->dataDirectory()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);

    SyncRequest request;
    request.folder = QFile::encodeName(folder_);
    request.now = now_;
    const SyncSummary summary = runSyncPass(request);
    if (error.isEmpty()) {
        QCOMPARE(summary.error, QString());
        QCOMPARE(items().size(), 1);
        QVERIFY(!QFileInfo::exists(QFile::decodeName(lock)));
        return;
    }
    QVERIFY2(summary.error.contains(error.contains(QLatin1String("%1")) ? error.arg(QFile::decodeName(lock)) : error),
             qPrintable(summary.error));
    QCOMPARE(QDir(store_->dataDirectory()).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot), before);
    QVERIFY(items().isEmpty());
}

QTEST_GUILESS_MAIN(SyncPassTest)
#include "tst_syncpass.moc"
