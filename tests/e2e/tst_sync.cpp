// End to end: two machines kept in step through a real CalDAV server (Radicale) and vdirsyncer, each with its sync
// folder.
#include "caldavserver.h"
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "support/commandrun.h"
#include "xserver.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QtTest>

namespace {

// The stored events' records, without their ids: what two machines must hold alike.
QMultiMap<QByteArray, QByteArray> eventRecords(const QString &storeFile)
{
    // The result is turned round: the encoded record is the key and the id's key the value. So
    // keys() compares two stores by content alone, in sorted order with duplicates kept, while
    // key(idKey(1)) finds the record stored under id 1.
    QMap<QByteArray, QByteArray> records;
    QString error;
    readStoreRecords(storeFile, &records, &error);
    QMultiMap<QByteArray, QByteArray> events;
    for (auto it = records.cbegin(); it != records.cend(); ++it) {
        if (it.key().size() == 4) // an id's key; the bookkeeping records have names
            events.insert(it.value(), it.key());
    }
    return events;
}

} // namespace

// One machine: a HOME with the program's sync folder and a vdirsyncer configuration for the
// server's calendar.
class Machine
{
public:
    // The server and calendar are used just to fill in the configuration; the machine keeps no
    // reference to either. Whatever it needs on disk is placed under run's HOME, so two machines
    // on one calendar share nothing but the server.
    Machine(const QString &display, CalDavServer &server, const QString &calendar) : run(display)
    {
        // This one path goes both to the program, in setUp(), and to vdirsyncer as its filesystem
        // storage. If the two differed, neither would see the files the other writes.
        folder = run.home() + QStringLiteral("/calendars/velmorin");
        // With "collections = null" the pair joins the folder and the calendar URL directly, with
        // no level of collections below them. "b wins" settles an item changed on both sides in
        // the server's favour, without asking. The five values go in through one arg() call, so a
        // "%2" inside a value would not be taken for a placeholder.
        const QString config =
            QStringLiteral("[general]\n"
                           "status_path = \"%1/.vdirsyncer/status/\"\n"
                           "\n[pair velmorin]\n"
                           "a = \"velmorin_folder\"\n"
                           "b = \"velmorin_server\"\n"
                           "collections = null\n"
                           "conflict_resolution = \"b wins\"\n"
                           "\n[storage velmorin_folder]\n"
                           "type = \"filesystem\"\n"
                           "path = \"%2/\"\n"
                           "fileext = \".ics\"\n"
                           "\n[storage velmorin_server]\n"
                           "type = \"caldav\"\n"
                           "url = \"%3\"\n"
                           "username = \"%4\"\n"
                           "password = \"%5\"\n")
                .arg(run.home(), folder, server.calendarUrl(calendar), server.user(), server.password());
        configFile = run.home() + QStringLiteral("/vdirsyncer.conf");
        writeFileContents(configFile, config.toUtf8());
    }

    // The program's command line on this machine.
    CommandOutcome velmorin(const QStringList &arguments) { return runTool(ProgramRun::binary(), arguments); }
    // vdirsyncer with this machine's configuration.
    CommandOutcome vdirsyncer(const QStringList &arguments)
    {
        // The option -c belongs to vdirsyncer itself and not to a subcommand, so it has to come
        // before "discover" or "sync".
        return runTool(QStringLiteral("/usr/bin/vdirsyncer"),
                       QStringList{QStringLiteral("-c"), configFile} + arguments);
    }
    // Sync turned on, the folder discovered by vdirsyncer: as a user sets a machine up.
    bool setUp()
    {
        // Discovery runs even if turning sync on failed, so the one warning can carry the messages
        // of both commands. The caller just gets false.
        const CommandOutcome on = velmorin({QStringLiteral("--sync-folder"), folder});
        const CommandOutcome discover = vdirsyncer({QStringLiteral("discover")});
        if (on.status != 0 || discover.status != 0)
            qWarning("%s%s", qPrintable(on.err), qPrintable(discover.out + discover.err));
        return on.status == 0 && discover.status == 0;
    }
    // The program's pass, then vdirsyncer's sync: the summary line of the pass.
    QString passAndSync()
    {
        // The pass goes first because it turns changes in the store into files in the folder; a
        // sync run before it would leave them behind until the next one. The line comes back
        // trimmed, so callers compare it without the newline that syncAndPass().out still has.
        const CommandOutcome pass = velmorin({QStringLiteral("--sync-now")});
        const CommandOutcome sync = vdirsyncer({QStringLiteral("sync")});
        if (sync.status != 0)
            qWarning("vdirsyncer: %s", qPrintable(sync.out + sync.err));
        return pass.out.trimmed();
    }
    // vdirsyncer's sync, then the program's pass: what the server had reaches the store.
    CommandOutcome syncAndPass()
    {
        // The sync goes first so that the pass finds the server's changes already in the folder. A
        // failed sync is only warned about here, and the pass still runs; the outcome returned is
        // the pass's, with its status and its messages for the caller to check.
        const CommandOutcome sync = vdirsyncer({QStringLiteral("sync")});
        if (sync.status != 0)
            qWarning("vdirsyncer: %s", qPrintable(sync.out + sync.err));
        return velmorin({QStringLiteral("--sync-now")});
    }
    // The map's entry line of the stored event id: "event <id> <uid> <file> ...".
    QStringList mapEntry(int id) const
    {
        // The fields are split at single blanks and decoded afterwards, so a blank inside a name,
        // written as %20, does not break the line apart. "event 3 ab%20c x.ics" gives {"ab c",
        // "x.ics"} for id 3: the UID at 0, the file name at 1. With no entry the list is empty,
        // and value(1) on it gives an empty string rather than failing.
        for (const QByteArray &line : fileContents(run.dataDirectory() + QStringLiteral("/sync-map")).split('\n')) {
            const QList<QByteArray> fields = line.split(' ');
            if (fields.size() > 3 && fields[0] == "event" && fields[1].toInt() == id)
                return {QUrl::fromPercentEncoding(fields[2]), QUrl::fromPercentEncoding(fields[3])};
        }
        return {};
    }

    // Public, as the tests start the program, set its clock and reach its store and data directory
    // through it. The two paths below are derived from its HOME in the constructor.
    ProgramRun run;
    QString folder;
    QString configFile;

private:
    CommandOutcome runTool(const QString &program, const QStringList &arguments)
    {
        // The test's own environment is the base, and three variables are replaced. HOME keeps the
        // commands' files inside this machine, the C locale keeps messages the tests look for
        // untranslated while text stays UTF-8, and TZ makes an item's 140000Z and a local 14:00
        // the same time.
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("HOME"), run.home());
        environment.insert(QStringLiteral("LC_ALL"), QStringLiteral("C.UTF-8"));
        environment.insert(QStringLiteral("TZ"), QStringLiteral("UTC"));
        QProcess process;
        process.setProcessEnvironment(environment);
        process.start(program, arguments);
        // Closing standard input gives a command that asks a question an end of file at once,
        // instead of leaving it waiting for an answer nobody types.
        process.closeWriteChannel();
        return finishedCommand(process, 60000);
    }
};

// Qt Test runs the private slots as tests in the order declared, with initTestCase() first and
// cleanupTestCase() last; newCalendar() is no slot, so it is not run as one. The tests share one
// CalDAV server and one display, and stay apart by each taking a fresh calendar and its own
// machines.
class TestSync : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void everyKindTravelsExactly();
    void serverEditsAndDeletesReachTheStore();
    void foreignItemKeepsWhatThePhoneWrote();
    void conflictKeepsThisMachinesVersionApart();
    void longItemNameKeepsItsConflictCopy();
    void eventNoItemCanHoldStaysOnItsMachine();
    void massDeletionWaitsForConsent();
    void noticeDismissedOnOneMachineIsNotShownOnTheOther();

private:
    // A fresh calendar on the server for the running test.
    QString newCalendar();

    CalDavServer server_;
    XServer display_;
    // Counted up by newCalendar() and not reset between tests, so no two tests get the same
    // calendar name.
    int calendars_ = 0;
};

void TestSync::initTestCase()
{
    // A failure here keeps the test functions from running, so they can rely on both servers being
    // up.
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
    QVERIFY2(display_.start(), qPrintable(display_.errorString()));
}

void TestSync::cleanupTestCase()
{
    server_.stop();
}

QString TestSync::newCalendar()
{
    // The count is raised before use: the first test gets "calendar1". A failure is only warned
    // about, because QVERIFY2 leaves the function with a plain return, which one that returns a
    // QString cannot have.
    const QString name = QStringLiteral("calendar%1").arg(++calendars_);
    if (!server_.makeCalendar(name))
        qWarning("%s", qPrintable(server_.errorString()));
    return name;
}

void TestSync::everyKindTravelsExactly()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    Machine b(display_.display(), server_, calendar);
    QString error;
    // One event of each type from 1 to 5, with no notice, one or two. The first text holds a
    // comma, a semicolon and a backslash, which iCalendar escapes, and UTF-8 characters of two and
    // three bytes, so a slip in escaping or encoding shows up as a differing record.
    const QList<StoredEvent> events = {
        storedEvent(1, QDate(2030, 5, 6), 8, 30, "Dentist, then work; C:\\notes \xc3\xa9t\xc3\xa9 \xe6\x97\xa5",
                    {0, 15}),
        storedEvent(2, QDate(2030, 5, 6), 7, 0, "Gym", {60}),
        [] {
            // Built as a type 1 record and then changed by hand: with year and month set to 0 it
            // names no particular month.
            StoredEvent monthly = storedEvent(1, QDate(2030, 5, 6), 9, 0, "Rent", {1440});
            monthly.type = 3;
            monthly.year = 0;
            monthly.month = 0;
            return monthly;
        }(),
        [] {
            // A weekly record changed to type 4 by setting the type and week_num. Its notice of
            // 10080 minutes is seven days ahead (7 x 1440).
            StoredEvent council = storedEvent(2, QDate(2030, 5, 6), 19, 30, "Council", {10080});
            council.type = 4;
            council.week_num = 2;
            return council;
        }(),
        storedEvent(5, QDate(2030, 12, 24), 18, 0, "Gifts", {}),
    };
    // Only A's store is filled. B starts without events, so what it holds at the end came through
    // the server.
    QVERIFY2(writeEventFile(a.run.storeFile(), events, &error), qPrintable(error));
    QVERIFY(a.setUp());
    QVERIFY(b.setUp());

    QCOMPARE(a.passAndSync(), QStringLiteral("sync: 5 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(server_.itemNames(calendar).size(), 5);
    const CommandOutcome arrived = b.syncAndPass();
    QCOMPARE(arrived.out, QStringLiteral("sync: 0 written, 5 read, 0 removed, 0 kept apart\n"));
    QCOMPARE(arrived.status, 0);
    // Compared by record bytes with the ids left out, since each machine's store has its own ids.
    QCOMPARE(eventRecords(b.run.storeFile()).keys(), eventRecords(a.run.storeFile()).keys());
    // Every item's name is its UID, and the UIDs stay when A passes again.
    const QStringList names = server_.itemNames(calendar);
    static const QRegularExpression uidFileName(QStringLiteral("^[A-Za-z0-9_.+-]+\\.ics$"));
    for (const QString &name : names)
        QVERIFY2(uidFileName.match(name).hasMatch(), qPrintable(name));
    // A pass with nothing new must count nothing on either side. If reading an item made its event
    // look changed, the machines would keep sending the same items back and forth.
    QCOMPARE(a.passAndSync(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(b.passAndSync(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
    QCOMPARE(server_.itemNames(calendar), names);
}

void TestSync::serverEditsAndDeletesReachTheStore()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    QString error;
    QVERIFY2(writeEventFile(a.run.storeFile(),
                            {storedEvent(1, QDate(2030, 5, 6), 8, 30, "Lunch", {15}),
                             storedEvent(1, QDate(2030, 5, 7), 9, 0, "Stays", {}),
                             storedEvent(1, QDate(2030, 5, 8), 10, 0, "Goes", {})},
                            &error),
             qPrintable(error));
    QVERIFY(a.setUp());
    QCOMPARE(a.passAndSync(), QStringLiteral("sync: 3 written, 0 read, 0 removed, 0 kept apart"));
    // Ids follow the order of the list above: 1 is "Lunch", 3 is "Goes". The file name from the
    // folder also serves as the item's name on the server, because vdirsyncer keeps a plain UID as
    // the name on both sides.
    const QString lunch = a.mapEntry(1).value(1);
    const QString goes = a.mapEntry(3).value(1);

    // A phone changes the lunch: a PUT of the changed item.
    QByteArray item;
    QCOMPARE(server_.request(QStringLiteral("GET"), server_.calendarUrl(calendar) + lunch, &item), 200);
    // Just the title and the start, 08:30 to 12:00, are changed in the text. The UID and the rest
    // go back as they came, so this is an edit of the same item and not a new one.
    item.replace("SUMMARY:Lunch", "SUMMARY:Lunch at noon").replace("T083000", "T120000");
    // Integer division accepts any 2xx status: a server may answer a PUT with 201 or 204,
    // depending on whether the item was new.
    QVERIFY(server_.request(QStringLiteral("PUT"), server_.calendarUrl(calendar) + lunch, nullptr, item) / 100 == 2);
    const CommandOutcome edited = a.syncAndPass();
    QCOMPARE(edited.out, QStringLiteral("sync: 0 written, 1 read, 0 removed, 0 kept apart\n"));
    QMultiMap<QByteArray, QByteArray> records = eventRecords(a.run.storeFile());
    QCOMPARE(records.size(), 3);
    // The edit lands under the old id, and the 15-minute notice, which the phone did not touch, is
    // still in the record.
    QCOMPARE(records.key(idKey(1)), storedEvent(1, QDate(2030, 5, 6), 12, 0, "Lunch at noon", {15}).encode());

    // And deletes another: that one goes, and nothing else.
    QCOMPARE(server_.request(QStringLiteral("DELETE"), server_.calendarUrl(calendar) + goes), 200);
    // One deletion out of three goes through without --accept-deletes; compare
    // massDeletionWaitsForConsent(), where six out of eight are held back.
    const CommandOutcome deleted = a.syncAndPass();
    QCOMPARE(deleted.out, QStringLiteral("sync: 0 written, 0 read, 1 removed, 0 kept apart\n"));
    records = eventRecords(a.run.storeFile());
    QCOMPARE(records.size(), 2);
    QVERIFY(!records.values().contains(idKey(3)));
    QCOMPARE(server_.itemNames(calendar).size(), 2);
}

void TestSync::foreignItemKeepsWhatThePhoneWrote()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    QVERIFY(a.setUp());
    // The description and location have no counterpart in the records these tests store, so they
    // can survive an edit only if the program changes the existing item instead of writing a new
    // one from its record.
    const QByteArray phone = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\n"
                             "UID:3F1C-phone@example.org\r\nDTSTAMP:20300101T000000Z\r\n"
                             "DTSTART:20300610T140000Z\r\nDTEND:20300610T150000Z\r\nSUMMARY:Review\r\n"
                             "DESCRIPTION:Room booked\\, bring slides\r\nLOCATION:Building 4\\; floor 2\r\n"
                             "END:VEVENT\r\nEND:VCALENDAR\r\n";
    QVERIFY(server_.request(QStringLiteral("PUT"), server_.calendarUrl(calendar) + QStringLiteral("phone-item.ics"),
                            nullptr, phone) /
                100 ==
            2);
    QCOMPARE(a.syncAndPass().out, QStringLiteral("sync: 0 written, 1 read, 0 removed, 0 kept apart\n"));
    // vdirsyncer names the folder's copy of an item whose UID is not plain as it likes; the
    // server's stays as the phone named it.
    QCOMPARE(a.mapEntry(1).value(0), QStringLiteral("3F1C-phone@example.org"));

    // Edited on A (another program's write into the event file, as the editor's would be).
    QString error;
    // The record goes in under id 1, the key the phone's event already has, so it replaces that
    // event. Title, start and notice all differ from what the phone sent.
    QVERIFY2(addStoreRecords(a.run.storeFile(),
                             {{idKey(1), storedEvent(1, QDate(2030, 6, 10), 15, 0, "Review, moved", {30}).encode()}},
                             &error),
             qPrintable(error));
    QCOMPARE(a.passAndSync(), QStringLiteral("sync: 1 written, 0 read, 0 removed, 0 kept apart"));
    // Still a single item under the phone's name: the edit did not come back as a second one
    // beside it.
    QCOMPARE(server_.itemNames(calendar), QStringList{QStringLiteral("phone-item.ics")});
    QByteArray onServer;
    QCOMPARE(server_.request(QStringLiteral("GET"), server_.calendarUrl(calendar) + QStringLiteral("phone-item.ics"),
                             &onServer),
             200);
    // The first three lines must be as the phone wrote them. The last two come from the edit on A:
    // the comma in the new title is escaped, and the notice of 30 minutes becomes the trigger
    // -PT30M.
    for (const QByteArray &kept :
         {QByteArray("UID:3F1C-phone@example.org"), QByteArray("DESCRIPTION:Room booked\\, bring slides"),
          QByteArray("LOCATION:Building 4\\; floor 2"), QByteArray("SUMMARY:Review\\, moved"), QByteArray("-PT30M")})
        QVERIFY2(onServer.contains(kept), kept.constData());
}

void TestSync::conflictKeepsThisMachinesVersionApart()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    Machine b(display_.display(), server_, calendar);
    QString error;
    QVERIFY2(writeEventFile(a.run.storeFile(), {storedEvent(1, QDate(2030, 7, 1), 9, 0, "Plan", {})}, &error),
             qPrintable(error));
    QVERIFY(a.setUp());
    QVERIFY(b.setUp());
    // Both machines first have to hold the same synced "Plan". Without that common state the later
    // edits would not be two changes of one event.
    a.passAndSync();
    QCOMPARE(b.syncAndPass().status, 0);

    // Both change the event before they sync; B is first.
    QVERIFY(addStoreRecords(a.run.storeFile(), {{idKey(1), storedEvent(1, QDate(2030, 7, 1), 9, 0, "Plan A").encode()}},
                            &error));
    QVERIFY(addStoreRecords(b.run.storeFile(), {{idKey(1), storedEvent(1, QDate(2030, 7, 1), 9, 0, "Plan B").encode()}},
                            &error));
    b.passAndSync();
    // The sync has to come first. A's edit is still only in its store, so vdirsyncer sees a change
    // on the server alone and brings "Plan B" into the folder; the pass then finds store and
    // folder both changed and must settle it. A pass run first would put "Plan A" into the folder
    // and leave the conflict to vdirsyncer's "b wins".
    const CommandOutcome conflict = a.syncAndPass();
    QCOMPARE(conflict.out, QStringLiteral("sync: 0 written, 1 read, 0 removed, 1 kept apart\n"));
    QVERIFY2(conflict.err.contains(QStringLiteral("\"Plan A\"")), qPrintable(conflict.err));
    // B's version takes the event's place and no second event appears; A's own text survives just
    // as the file checked below.
    QCOMPARE(eventRecords(a.run.storeFile()).keys(),
             QList<QByteArray>{storedEvent(1, QDate(2030, 7, 1), 9, 0, "Plan B").encode()});
    const QDir conflicts(a.run.dataDirectory() + QStringLiteral("/conflicts"));
    const QStringList kept = conflicts.entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    QVERIFY(fileContents(conflicts.filePath(kept.constFirst())).contains("SUMMARY:Plan A"));
}

void TestSync::longItemNameKeepsItsConflictCopy()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    QVERIFY(a.setUp());
    // vdirsyncer names the folder's copy by the UID, as long as the UID is plain: 255 bytes here.
    const QByteArray uid = "phone-" + QByteArray(245, 'x');
    QByteArray phone = "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//Phone//EN\r\nBEGIN:VEVENT\r\nUID:" + uid +
                       "\r\nDTSTAMP:20300101T000000Z\r\nDTSTART:20300610T140000\r\nSUMMARY:Long\r\n"
                       "END:VEVENT\r\nEND:VCALENDAR\r\n";
    const QString href = server_.calendarUrl(calendar) + QStringLiteral("long.ics");
    QVERIFY(server_.request(QStringLiteral("PUT"), href, nullptr, phone) / 100 == 2);
    QCOMPARE(a.syncAndPass().out, QStringLiteral("sync: 0 written, 1 read, 0 removed, 0 kept apart\n"));
    // Makes sure the long name really is in the folder. On the server the item is called
    // "long.ics", so without this check the test could pass without meeting the limit.
    QCOMPARE(QDir(a.folder).entryList(QDir::Files), QStringList{QString::fromLatin1(uid + ".ics")});

    // Changed here and on the phone: the phone's version wins, and this machine's is kept under a
    // name that fits.
    QString error;
    QVERIFY2(addStoreRecords(a.run.storeFile(),
                             {{idKey(1), storedEvent(1, QDate(2030, 6, 10), 14, 0, "Long here").encode()}}, &error),
             qPrintable(error));
    phone.replace("SUMMARY:Long", "SUMMARY:Long there");
    QVERIFY(server_.request(QStringLiteral("PUT"), href, nullptr, phone) / 100 == 2);
    const CommandOutcome conflict = a.syncAndPass();
    QCOMPARE(conflict.out, QStringLiteral("sync: 0 written, 1 read, 0 removed, 1 kept apart\n"));
    QCOMPARE(conflict.status, 0);
    const QDir conflicts(a.run.dataDirectory() + QStringLiteral("/conflicts"));
    const QStringList kept = conflicts.entryList(QDir::Files);
    QCOMPARE(kept.size(), 1);
    // size() counts UTF-16 units, which equal bytes here as long as the name is ASCII.
    QVERIFY2(kept.constFirst().size() <= 255 && kept.constFirst().endsWith(QStringLiteral(".ics")),
             qPrintable(kept.constFirst()));
    QVERIFY(fileContents(conflicts.filePath(kept.constFirst())).contains("SUMMARY:Long here"));
    // The conflict is over after one pass: the version kept apart is neither written back nor
    // found again.
    QCOMPARE(a.passAndSync(), QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart"));
}

void TestSync::eventNoItemCanHoldStaysOnItsMachine()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    Machine b(display_.display(), server_, calendar);
    QString error;
    QVERIFY2(writeEventFile(a.run.storeFile(),
                            {storedEvent(1, QDate(2030, 7, 1), 9, 0, "Near", {}),
                             storedEvent(1, QDate(4000, 7, 1), 9, 0, "Far", {15})},
                            &error),
             qPrintable(error));
    QVERIFY(a.setUp());
    QVERIFY(b.setUp());
    // The pass is run by itself, because passAndSync() gives back only the summary line and this
    // test needs the status and the messages too.
    const CommandOutcome first = a.velmorin({QStringLiteral("--sync-now")});
    QCOMPARE(first.out, QStringLiteral("sync: 1 written, 0 read, 0 removed, 0 kept apart\n"));
    // An event that cannot be synced is reported but does not make the pass fail, and "Near" is
    // written all the same.
    QCOMPARE(first.status, 0);
    QCOMPARE(first.err.count(QStringLiteral("\"Far\" cannot be synced")), 1);
    QCOMPARE(a.vdirsyncer({QStringLiteral("sync")}).status, 0);
    const QStringList names = server_.itemNames(calendar);
    QCOMPARE(names.size(), 1);
    QByteArray onServer;
    QCOMPARE(server_.request(QStringLiteral("GET"), server_.calendarUrl(calendar) + names.constFirst(), &onServer),
             200);
    // "Far" must not reach the server in any form, nor may a date of zeros stand in for one that
    // could not be written.
    QVERIFY2(onServer.contains("SUMMARY:Near") && !onServer.contains("00000000"), onServer.constData());
    QCOMPARE(b.syncAndPass().out, QStringLiteral("sync: 0 written, 1 read, 0 removed, 0 kept apart\n"));

    // Said once: the next pass is quiet, and the event is still here.
    const CommandOutcome second = a.velmorin({QStringLiteral("--sync-now")});
    QCOMPARE(second.out, QStringLiteral("sync: 0 written, 0 read, 0 removed, 0 kept apart\n"));
    QCOMPARE(second.err, QString());
    QCOMPARE(eventRecords(a.run.storeFile()).size(), 2);
}

void TestSync::massDeletionWaitsForConsent()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    QList<StoredEvent> events;
    // Eight events, of which six are deleted on the server below, so two must be left once the
    // deletion is accepted.
    for (int day = 1; day <= 8; ++day)
        events << storedEvent(1, QDate(2030, 8, day), 9, 0, "Day " + QByteArray::number(day), {});
    QString error;
    QVERIFY2(writeEventFile(a.run.storeFile(), events, &error), qPrintable(error));
    QVERIFY(a.setUp());
    QCOMPARE(a.passAndSync(), QStringLiteral("sync: 8 written, 0 read, 0 removed, 0 kept apart"));
    const QStringList names = server_.itemNames(calendar);
    for (int n = 0; n < 6; ++n)
        QCOMPARE(server_.request(QStringLiteral("DELETE"), server_.calendarUrl(calendar) + names.at(n)), 200);

    // The files are gone from the folder after the sync, but the pass must refuse to follow:
    // status 1, a message naming the option that allows it, and a store that still has its eight
    // events.
    const CommandOutcome held = a.syncAndPass();
    QCOMPARE(held.status, 1);
    QVERIFY2(held.err.contains(QStringLiteral("--accept-deletes")), qPrintable(held.err));
    QCOMPARE(eventRecords(a.run.storeFile()).size(), 8);
    // No sync is needed in between. The held pass left the folder as it was, so this one finds the
    // same six files missing and removes their events.
    const CommandOutcome accepted = a.velmorin({QStringLiteral("--sync-now"), QStringLiteral("--accept-deletes")});
    QCOMPARE(accepted.out, QStringLiteral("sync: 0 written, 0 read, 6 removed, 0 kept apart\n"));
    QCOMPARE(accepted.status, 0);
    QCOMPARE(eventRecords(a.run.storeFile()).size(), 2);
}

void TestSync::noticeDismissedOnOneMachineIsNotShownOnTheOther()
{
    const QString calendar = newCalendar();
    Machine a(display_.display(), server_, calendar);
    Machine b(display_.display(), server_, calendar);
    // Same setting, on a machine that never hears of the dismissal: it would show the notice.
    Machine unaware(display_.display(), server_, calendar);
    const QDate day(2030, 9, 2);
    QString error;
    QVERIFY2(writeEventFile(a.run.storeFile(), {storedEvent(1, day, 9, 0, "Standup", {10})}, &error),
             qPrintable(error));
    for (Machine *machine : {&a, &b, &unaware})
        QVERIFY(machine->setUp());
    a.passAndSync();

    // B and the unaware one were last running at 08:40.
    for (Machine *machine : {&b, &unaware}) {
        // Each gets the event first and then a short run before the 08:50 notice (09:00 less 10
        // minutes). That run matters because a first start does not catch up on older notices:
        // without it B would stay quiet at 09:05 for the wrong reason, and the unaware machine
        // would show nothing.
        QCOMPARE(machine->syncAndPass().status, 0);
        machine->run.setFakeTime(QDateTime(day, QTime(8, 40)));
        const ShownWindow window = startAndWaitForWindow(display_, machine->run);
        QVERIFY2(window, window.failure.constData());
        QVERIFY(display_.closeWindow(window));
        QVERIFY2(machine->run.waitForExit(ExitTimeoutMs), qPrintable(machine->run.outcome()));
    }

    // A shows the 08:50 notice and the user dismisses it; within a second its item says so. Its
    // last run ended a minute before the start: a start slower than the four-second lead still
    // shows the notice, caught up (a first start shows nothing that came due before it).
    QVERIFY(writeReminderMark(a.run.dataDirectory(), QDateTime(day, QTime(8, 48, 56))));
    a.run.setFakeTime(QDateTime(day, QTime(8, 49, 56)));
    const ShownWindow box = startAndWaitForWindow(display_, a.run, ReminderName);
    QVERIFY2(box, box.failure.constData());
    QVERIFY(display_.closeWindow(box));
    // Read from the folder and not from the server: the running program writes the acknowledgement
    // there itself, with no pass started by the test.
    const QString item = a.folder + QLatin1Char('/') + a.mapEntry(1).value(1);
    // Polled, since the write comes some time after the box closes. The text stops at the minute,
    // 08:50, and leaves the seconds open.
    QTRY_VERIFY_WITH_TIMEOUT(fileContents(item).contains("ACKNOWLEDGED:20300902T0850"), WindowTimeoutMs);
    const quint64 window = display_.waitForWindow(a.run.pid(), QString(), WindowTimeoutMs);
    QVERIFY(display_.closeWindow(window));
    QVERIFY2(a.run.waitForExit(ExitTimeoutMs), qPrintable(a.run.outcome()));
    // Only vdirsyncer is needed to take the acknowledgement to the server, as the item in A's
    // folder already has it.
    a.vdirsyncer({QStringLiteral("sync")});

    // B syncs and starts at 09:05: the notice was seen, on A.
    QCOMPARE(b.vdirsyncer({QStringLiteral("sync")}).status, 0);
    ProgramRun &later = b.run;
    later.setFakeTime(QDateTime(day, QTime(9, 5)));
    const ShownWindow bWindow = startAndWaitForWindow(display_, later);
    QVERIFY2(bWindow, bWindow.failure.constData());
    // That no box comes up can only be seen by giving it time to appear, so the check below waits
    // first.
    QTest::qWait(QuietMs);
    QVERIFY2(display_.visibleWindows(later.pid(), ReminderName).isEmpty(), "B showed a notice dismissed on A");
    QVERIFY(display_.closeWindow(bWindow));
    QVERIFY2(later.waitForExit(ExitTimeoutMs), qPrintable(later.outcome()));

    // The machine that has not synced since shows it: the acknowledgement is what kept B quiet.
    unaware.run.setFakeTime(QDateTime(day, QTime(9, 5)));
    // The counterpart to B: same event, same earlier run and same clock, 15 minutes past the
    // notice, with just the last sync left out. If no box came up here either, B's silence would
    // prove nothing.
    const ShownWindow shown = startAndWaitForWindow(display_, unaware.run, ReminderName);
    QVERIFY2(shown, ("without the acknowledgement the notice is caught up: " + shown.failure).constData());
    QVERIFY(display_.closeWindow(shown));
    const quint64 unawareWindow = display_.waitForWindow(unaware.run.pid(), QString(), WindowTimeoutMs);
    QVERIFY(display_.closeWindow(unawareWindow));
    QVERIFY2(unaware.run.waitForExit(ExitTimeoutMs), qPrintable(unaware.run.outcome()));
}

// The test process opens no windows of its own, so it runs on a QCoreApplication and needs no
// display; the windows belong to the programs it starts on display_.
QTEST_GUILESS_MAIN(TestSync)
#include "tst_sync.moc"
