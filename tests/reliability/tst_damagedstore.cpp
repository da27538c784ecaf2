// Start-up and the first save on event files that cannot be used, on a data directory that
// cannot be made, and on a large file with damaged records among sound ones.
#include "reliabilityfixture.h"

#include "app/remind.h"
#include "calendar/lumocalendar.h"
#include "events/storedevents.h"
#include "monthview/monthindex.h"
#include "store/diagnostics.h"

#include <QRandomGenerator>
#include <QSet>
#include <QtTest>

namespace {

// Foreign and Empty are written into a bare directory; the other states start from a sound store
// with three sample events, which is then damaged or, for Sound, left alone.
enum class BadFile { Sound, Foreign, Empty, CutInHeader, CutBehindHeader, Unreadable };
enum class BadDirectory { FileInItsPlace, BelowARegularFile, ParentNotWritable };

// The Saturday before summer time ends in Europe; the events below come due in its week.
const QDate StartDay(2024, 10, 26);

// A few events that all come due in the week after 10:00 on StartDay.
void saveSampleEvents()
{
    // Starting from Saturday 10:00, each event comes due once: this one on Sunday the 27th, the
    // weekly one on Monday the 28th, the monthly one on Tuesday the 29th. That gives the three
    // reminders the sound row expects.
    Event once(2024, 10, 27, QStringLiteral("Once"), 9, 0);
    once.addNotify(15);
    Event weekly(DayName(1), QStringLiteral("Weekly"), 8, 30);
    weekly.addNotify(0);
    Event monthly(29, QStringLiteral("Monthly"), 12, 0);
    monthly.addNotify(60);
    for (Event *event : {&once, &weekly, &monthly})
        QCOMPARE(event->save(), 0);
}

// Every event line the month index of October 2024 holds.
int eventsInOctober()
{
    LumoCalendar calendar(10, 2024);
    MonthIndex *index = buildMonthIndex(&calendar);
    int count = 0;
    // A day may have no list at all, so the pointer is tested before its size is added.
    for (int day = 1; day <= 31; ++day) {
        if (const DayList *list = index->eventsOn(day))
            count += static_cast<int>(list->size());
    }
    // The calendar lives on this stack frame, so the index is parted from it before it goes; the
    // index is not touched afterwards.
    index->setCalendar(nullptr);
    return count;
}

} // namespace

// Lets the enums travel through QVariant in addColumn() and QFETCH. The macro specialises a Qt
// template and so has to stand outside the unnamed namespace.
Q_DECLARE_METATYPE(BadFile)
Q_DECLARE_METATYPE(BadDirectory)

class TestDamagedStore : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void startWithBadEventFile_data();
    void startWithBadEventFile();
    void startWithoutDataDirectory_data();
    void startWithoutDataDirectory();
    void soundRecordsAmongDamagedOnes();
};

void TestDamagedStore::initTestCase()
{
    // The tests work in local time, so the zone is fixed before any of them runs; tzset() makes
    // the C library take up the new value.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
}

void TestDamagedStore::startWithBadEventFile_data()
{
    QTest::addColumn<BadFile>("fault");
    // Text the diagnostics must contain. The sound row leaves it empty, since that row returns
    // before the check.
    QTest::addColumn<QByteArray>("report");
    // The sound file shows that the sample does give events and reminders.
    QTest::newRow("sound file") << BadFile::Sound << QByteArray();
    QTest::newRow("not a GDBM file") << BadFile::Foreign << QByteArrayLiteral("gdbm_open failed for file");
    QTest::newRow("empty file") << BadFile::Empty << QByteArrayLiteral("gdbm_open failed for file");
    QTest::newRow("cut in its header") << BadFile::CutInHeader << QByteArrayLiteral("gdbm_open failed for file");
    // Here the file still opens, and the fault shows only when its keys are walked; hence a
    // different message from the other rows.
    QTest::newRow("cut behind its header") << BadFile::CutBehindHeader << QByteArrayLiteral("dbNextKey:");
    QTest::newRow("unreadable") << BadFile::Unreadable << QByteArrayLiteral("gdbm_open failed for file");
}

// Prepares the file, then runs the same start, clock jump, month count and save on each kind. Only
// the sound file may yield events or accept the save; for the others the file must also come out
// unchanged.
void TestDamagedStore::startWithBadEventFile()
{
    QFETCH(BadFile, fault);
    QFETCH(QByteArray, report);
    StoreRun run;
    QVERIFY(run.isValid());
    run.now = QDateTime(StartDay, QTime(10, 0));
    if (fault != BadFile::Foreign && fault != BadFile::Empty) {
        QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
        saveSampleEvents();
    } else {
        QCOMPARE(dbMakeDirectory(), 0);
    }
    const QByteArray sound = fileBytes(run.eventFile());
    switch (fault) {
    case BadFile::Sound:
        break;
    case BadFile::Foreign:
        QVERIFY(writeFileBytes(run.eventFile(), QByteArray("Shopping list: bread, milk\n").repeated(400)));
        break;
    case BadFile::Empty:
        QVERIFY(writeFileBytes(run.eventFile(), QByteArray()));
        break;
    case BadFile::CutInHeader:
        QVERIFY(QFile::resize(run.eventFile(), 600));
        break;
    case BadFile::CutBehindHeader:
        // Header and directory are there, the first bucket is not.
        QVERIFY(sound.size() > 8300);
        // resize() would lengthen a shorter file instead of cutting it, which is why the size is
        // checked first.
        QVERIFY(QFile::resize(run.eventFile(), 8300));
        break;
    case BadFile::Unreadable:
        QVERIFY(QFile::setPermissions(run.eventFile(), QFileDevice::Permissions()));
        break;
    }
    // Taken after the damage is done, so the comparison at the end covers just the start and the
    // failed save.
    const QByteArray before = snapshot(run.eventFile());

    DiagnosticCapture capture;
    {
        // Root reads a file whatever its permission bits say, so the unreadable row has to give up
        // its privileges. The block ends before the second snapshot is taken.
        const Unprivileged nobody(fault == BadFile::Unreadable);
        Remind remind;
        // Remind is built while the clock says 26 October 10:00. The clock then jumps to 1
        // November 12:00, and the single heartBeat() has to cover all the days between.
        run.now = QDateTime(StartDay.addDays(6), QTime(12, 0));
        remind.heartBeat();
        Event added(2024, 10, 30, QStringLiteral("Added"), 9, 0);
        // The control row ends here: its save succeeds and changes the file, so the checks below
        // do not apply. The month is counted before that save, so "Added" is not among the six.
        if (fault == BadFile::Sound) {
            QCOMPARE(run.shown.size(), 3);
            QCOMPARE(eventsInOctober(), 1 + 4 + 1); // once, four Mondays, the 29th
            QCOMPARE(added.save(), 0);
            return;
        }
        QCOMPARE(run.shown.size(), 0);
        QCOMPARE(remind.dueList().size(), 0);
        QCOMPARE(eventsInOctober(), 0);
        QCOMPARE(added.save(), -1);
    }
    QVERIFY2(capture.text().contains(report), capture.text().constData());
    QCOMPARE(snapshot(run.eventFile()), before);
}

void TestDamagedStore::startWithoutDataDirectory_data()
{
    QTest::addColumn<BadDirectory>("fault");
    QTest::addColumn<QByteArray>("report");
    QTest::newRow("a file in its place") << BadDirectory::FileInItsPlace
                                         << QByteArrayLiteral("exists and is not a directory");
    // The message is the same as in the first row, because here the parent of the data directory
    // is the regular file.
    QTest::newRow("below a regular file")
        << BadDirectory::BelowARegularFile << QByteArrayLiteral("exists and is not a directory");
    QTest::newRow("parent not writable") << BadDirectory::ParentNotWritable << QByteArrayLiteral("mkdir failed for");
}

void TestDamagedStore::startWithoutDataDirectory()
{
    QFETCH(BadDirectory, fault);
    QFETCH(QByteArray, report);
    QTemporaryDir root;
    QVERIFY(root.isValid());
    QString blocker; // the file or directory that stands in the way, unchanged afterwards
    QString dataDirectory;
    switch (fault) {
    case BadDirectory::FileInItsPlace:
        blocker = root.filePath(QStringLiteral(".velmorin"));
        dataDirectory = blocker;
        QVERIFY(writeFileBytes(blocker, "not a directory\n"));
        break;
    case BadDirectory::BelowARegularFile:
        blocker = root.filePath(QStringLiteral("home"));
        dataDirectory = blocker + QStringLiteral("/.velmorin");
        QVERIFY(writeFileBytes(blocker, "HOME is a file\n"));
        break;
    case BadDirectory::ParentNotWritable:
        blocker = root.filePath(QStringLiteral("home"));
        dataDirectory = blocker + QStringLiteral("/.velmorin");
        QVERIFY(QDir().mkdir(blocker));
        // QTemporaryDir gives access to its owner alone. Others must be able to pass through it,
        // so that the read-only "home" is what stops mkdir.
        QVERIFY(::chmod(QFile::encodeName(root.path()).constData(), 0755) == 0);
        QVERIFY(::chmod(QFile::encodeName(blocker).constData(), 0555) == 0);
        break;
    }
    const QByteArray before = snapshot(blocker);

    dbResetForTests();
    // Setting the path succeeds even though the directory cannot be made; the failure first shows
    // in dbCreate().
    QCOMPARE(dbSetDirectory(dataDirectory), 0);
    QDateTime now(StartDay, QTime(10, 0));
    // The lambda refers to the local variable, so assigning to now further down moves the
    // program's clock.
    setClockSource([&now] { return now; });
    int shown = 0;
    setReminderPresenter([&shown](const Event &, const QString &) { ++shown; });
    DiagnosticCapture capture;
    {
        // As root, a read-only directory would not stop mkdir.
        const Unprivileged nobody(fault == BadDirectory::ParentNotWritable);
        QCOMPARE(dbCreate(QStringLiteral("Event")), -1);
        Remind remind;
        now = now.addDays(2);
        remind.heartBeat();
        QCOMPARE(remind.dueList().size(), 0);
        QCOMPARE(eventsInOctober(), 0);
        Event added(2024, 10, 30, QStringLiteral("Added"), 9, 0);
        QCOMPARE(added.save(), -1);
        // A failed save leaves the event without an id.
        QCOMPARE(added.key(), 0);
    }
    // Both hooks refer to locals of this function. They are cleared before the checks below, so
    // that a failure there does not leave them in place.
    setReminderPresenter({});
    setClockSource({});
    dbResetForTests();
    QCOMPARE(shown, 0);
    QVERIFY2(capture.text().contains(report), capture.text().constData());
    // In the first row the path is the blocking file itself, which must still exist.
    QVERIFY(!QFileInfo::exists(dataDirectory) || fault == BadDirectory::FileInItsPlace);
    QCOMPARE(snapshot(blocker), before);
}

void TestDamagedStore::soundRecordsAmongDamagedOnes()
{
    StoreRun run;
    QVERIFY(run.isValid());
    QCOMPARE(dbMakeDirectory(), 0);
    // 10,000 events once each in the first week of October, one notice at their own time; every
    // 37th record is replaced by random bytes, some of them empty.
    constexpr int count = 10000;
    QSet<QString> sound;
    {
        // The records go straight into GDBM, since save() could not store random bytes under an
        // id. The block closes the file before the store opens it.
        GdbmHandle file = openGdbm(run.eventFile(), GDBM_NEWDB);
        QVERIFY(file);
        // A fixed seed gives the same damaged bytes on every run.
        QRandomGenerator random(20241026);
        for (int id = 1; id <= count; ++id) {
            QByteArray value;
            if (id % 37 == 0) {
                value.resize(random.bounded(0, 80));
                for (char &byte : value)
                    byte = static_cast<char>(random.bounded(256));
            } else {
                // Id 1500 gives minute 60 and day 3, so it falls on 3 October at 01:00. Minute and
                // day together repeat only after 1440 * 7 = 10080 ids, more than count, so no two
                // sound events share a time and none falls on 1 October 00:00, the moment Remind
                // starts.
                const int minutes = id % 1440;
                Event event(2024, 10, 1 + id % 7, QStringLiteral("event %1").arg(id), minutes / 60, minutes % 60);
                event.addNotify(0);
                value = event.encode();
                sound.insert(event.comment());
            }
            QCOMPARE(gdbm_store(file.get(), gdbmDatum(idKeyBytes(id)), gdbmDatum(value), GDBM_REPLACE), 0);
        }
        // The bookkeeping agrees with the records: ids 1 to 10000 are all taken and none is free.
        // Only event records are damaged. The two blanks in the next key belong to it.
        QCOMPARE(gdbm_store(file.get(), gdbmDatum("FREE LIST"), gdbmDatum(QByteArray()), GDBM_REPLACE), 0);
        QCOMPARE(gdbm_store(file.get(), gdbmDatum("MAX  USED"), gdbmDatum(bigEndian(count)), GDBM_REPLACE), 0);
    }

    const DiagnosticCapture quiet;
    // Each sound record loads as it was written.
    for (int id : {1, 36, 38, 9999}) {
        // 36 and 38 are the neighbours of the first damaged record, 37.
        const std::unique_ptr<Event> event = loadEvent(id);
        QVERIFY(event);
        QCOMPARE(event->comment(), QStringLiteral("event %1").arg(id));
    }
    dbClose();

    QSet<QString> listed;
    {
        LumoCalendar calendar(10, 2024);
        MonthIndex *index = buildMonthIndex(&calendar);
        for (int day = 1; day <= 31; ++day) {
            if (const DayList *list = index->eventsOn(day)) {
                for (const Event *event : *list)
                    listed.insert(event->comment());
            }
        }
        index->setCalendar(nullptr);
    }
    // A subset test, not equality: random bytes might happen to decode as an event.
    QVERIFY(listed.contains(sound));

    // Hourly ticks across the week: every sound event comes due once, in due order.
    run.now = QDateTime(QDate(2024, 10, 1), QTime(0, 0));
    Remind remind;
    // The first tick is at 00:59:30 and the last on 8 October at 23:59:30, a full day after the
    // last event can come due.
    for (QDateTime tick = run.now.addSecs(3570); tick.date() <= QDate(2024, 10, 8); tick = tick.addSecs(3600)) {
        run.now = tick;
        remind.heartBeat();
    }
    QMap<QString, int> times;
    for (int i = 0; i < run.shown.size(); ++i) {
        ++times[run.shown[i].comment];
        // Order is checked over the whole run, across ticks as well as within one.
        if (i > 0)
            QVERIFY(run.shown[i - 1].occurrence <= run.shown[i].occurrence);
    }
    for (const QString &comment : sound)
        QVERIFY2(times.value(comment) == 1, qPrintable(comment));
}

QTEST_MAIN(TestDamagedStore)
#include "tst_damagedstore.moc"
