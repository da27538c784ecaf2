// Notices that came due while the program was not running, or while the clock jumped, and
// changes of the event file by another writer: each notice is shown once, in due order.
#include "events/reminderschedule.h"

#include "dates/clock.h"
#include "events/event.h"
#include "events/storedevents.h"
#include "store/diagnostics.h"
#include "store/store.h"
#include "support/freshstore.h"
#include "support/textlist.h"

#include <QFile>
#include <QScopeGuard>
#include <QTest>

#include <ctime>
#include <memory>

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>

namespace {
struct Killed
{
};

// A stored event once at date and time, with one notice at its own time; its comment names it.
struct Once
{
    QDate date;
    QTime time;
    QString comment;
};

QString stamp(const QDateTime &moment)
{
    return moment.toString(QStringLiteral("MM-dd hh:mm"));
}

// One run of the program: a schedule started at a moment, ticked, and ended by an exit or a kill.
class Runs
{
public:
    void start(const QDateTime &at)
    {
        now = at;
        schedule = std::make_unique<ReminderSchedule>();
        schedule->start(now);
    }
    // A tick at moment, recording "<comment> <occurrence>" for each notice, with " shown <time>"
    // when withTime.
    void tick(const QDateTime &moment)
    {
        now = moment;
        schedule->tick(now, [this](DueEntry &entry) {
            if (beforeShow)
                beforeShow(entry);
            QString line = entry.event().comment() + QLatin1Char(' ') + stamp(entry.event().dateTime());
            if (withTime)
                line += QStringLiteral(" shown ") + stamp(now);
            shown << line;
        });
    }
    // Ticks at the start of every minute, 5 ms late as a timer fires, from..to.
    void ticks(const QDateTime &from, const QDateTime &to)
    {
        for (QDateTime minute = from; minute <= to; minute = minute.addSecs(60))
            tick(minute.addMSecs(5));
    }
    void exit()
    {
        schedule->close();
        schedule.reset();
    }
    // What a SIGKILL leaves: the file as the last write made it.
    void kill() { schedule.reset(); }

    QDateTime now;
    QStringList shown;
    bool withTime = false;
    std::function<void(DueEntry &)> beforeShow;
    std::unique_ptr<ReminderSchedule> schedule;
};

int store(const Once &once)
{
    Event event(once.date.year(), once.date.month(), once.date.day(), once.comment, once.time.hour(),
                once.time.minute());
    event.addNotify(0);
    return event.save() == 0 ? event.key() : 0;
}

// Deletes the stored event id as another writer of the file would: true when it was there and is gone.
bool deleteStored(int id)
{
    const std::unique_ptr<Event> gone = loadEvent(id);
    dbClose(); // the fetch leaves the file open for reading
    return gone && dbDelete(*gone) == 0;
}

// Seven weekly events at time: one on every day.
bool storeDaily(const QTime &time, const QString &comment)
{
    for (int weekday = 0; weekday < 7; ++weekday) {
        Event event(DayName(weekday), comment, time.hour(), time.minute());
        event.addNotify(0);
        if (event.save() != 0)
            return false;
    }
    return true;
}

void setZone(const QByteArray &zone)
{
    qputenv("TZ", zone);
    ::tzset();
}

ino_t inodeOf(const QString &path)
{
    struct stat status
    {
    };
    return ::stat(QFile::encodeName(path).constData(), &status) == 0 ? status.st_ino : 0;
}

QDateTime at(int month, int day, int hour, int minute, int second = 0)
{
    return QDateTime(QDate(2024, month, day), QTime(hour, minute, second));
}
} // namespace

struct Restart
{
    QByteArray zone;
    QList<Once> events;
    QDateTime runFrom;
    QDateTime runTo;
    bool cleanExit;
    QDateTime restart;
};
Q_DECLARE_METATYPE(Restart)

// How the program met a change of the time zone: at a tick, or at the start after it was closed.
enum class ZoneChangeMet {
    Running,
    AfterExit,
    AfterKill,
};
Q_DECLARE_METATYPE(ZoneChangeMet)

class TestCatchUp : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();

    void restartShowsWhatWasMissed_data();
    void restartShowsWhatWasMissed();
    void firstStartCatchesNothingUp();
    void killWhileABoxIsOpen();
    void sevenDaysBack();
    void eventsChangedWhileClosed();
    void damagedMarkFile();

    void wrongClockSetRight();
    void tenDaySuspend();
    void clockSetBackADay();
    void clockSetRightFromTheFuture_data();
    void clockSetRightFromTheFuture();
    void clockWrongForAWhile_data();
    void clockWrongForAWhile();
    void timeZoneChanged_data();
    void timeZoneChanged();
    void zoneFileChangedJustAfterStart();

    void otherWriterAddsAndDeletes();
    void idleTicksRebuildAndWriteNothing();
    void directoryNameThatIsNotUtf8();

private:
    // The file that says up to when notices were shown, beside the event file.
    QString markFilePath() const { return store_->dataDirectory() + QStringLiteral("/reminded-until"); }

    std::unique_ptr<FreshStore> store_;
    Runs runs;
};

void TestCatchUp::init()
{
    setZone("UTC");
    store_ = std::make_unique<FreshStore>();
    QVERIFY(store_->open());
    runs = Runs();
    setClockSource([this] { return runs.now; });
}

void TestCatchUp::cleanup()
{
    runs = Runs();
    setClockSource({});
    dbResetForTests();
    store_.reset();
    setZone("UTC");
}

void TestCatchUp::restartShowsWhatWasMissed_data()
{
    QTest::addColumn<Restart>("restart");
    QTest::addColumn<QStringList>("shownAtRestart");
    const auto once = [](int month, int day, int hour, int minute) {
        const QDateTime moment = at(month, day, hour, minute);
        return Once{moment.date(), moment.time(), QStringLiteral("at")};
    };
    const auto names = [](std::initializer_list<const char *> stamps) {
        QStringList list;
        for (const char *s : stamps)
            list << QStringLiteral("at ") + QString::fromLatin1(s);
        return list;
    };
    for (const QByteArray &zone : {QByteArray("Europe/Berlin"), QByteArray("America/New_York")}) {
        const char *name = zone.constData();
        QTest::addRow("%s, closed over midnight", name)
            << Restart{zone,
                       {once(5, 15, 23, 30), once(5, 16, 0, 10), once(5, 16, 0, 40)},
                       at(5, 15, 23, 0),
                       at(5, 15, 23, 20),
                       true,
                       at(5, 16, 0, 30)}
            << names({"05-15 23:30", "05-16 00:10"});
        QTest::addRow("%s, killed, closed for days", name)
            << Restart{zone,
                       {once(5, 15, 18, 0), once(5, 17, 8, 0), once(5, 19, 12, 0)},
                       at(5, 15, 17, 0),
                       at(5, 15, 17, 5),
                       false,
                       at(5, 19, 11, 0)}
            << names({"05-15 18:00", "05-17 08:00"});
        QTest::addRow("%s, shown before a kill, not again", name) << Restart{zone,
                                                                             {once(5, 15, 9, 0), once(5, 15, 9, 20)},
                                                                             at(5, 15, 8, 55),
                                                                             at(5, 15, 9, 10),
                                                                             false,
                                                                             at(5, 15, 9, 40)}
                                                                  << names({"05-15 09:20"});
    }
    // Summer time starts at 02:00 (Berlin 31 March, New York 10 March) and ends at 03:00 in Berlin
    // (27 October) and 02:00 in New York (3 November); the repeated hour comes once in the list.
    QTest::newRow("Berlin, closed while summer time starts")
        << Restart{"Europe/Berlin", {once(3, 31, 1, 30), once(3, 31, 3, 30)}, at(3, 31, 1, 0), at(3, 31, 1, 10), true,
                   at(3, 31, 4, 0)}
        << names({"03-31 01:30", "03-31 03:30"});
    QTest::newRow("Berlin, closed while summer time ends")
        << Restart{"Europe/Berlin",
                   {once(10, 27, 1, 30), once(10, 27, 2, 30), once(10, 27, 3, 30)},
                   at(10, 27, 0, 50),
                   at(10, 27, 1, 0),
                   true,
                   at(10, 27, 3, 45)}
        << names({"10-27 01:30", "10-27 02:30", "10-27 03:30"});
    QTest::newRow("New York, closed while summer time starts") << Restart{"America/New_York",
                                                                          {once(3, 10, 1, 30), once(3, 10, 3, 30)},
                                                                          at(3, 10, 1, 0),
                                                                          at(3, 10, 1, 10),
                                                                          false,
                                                                          at(3, 10, 4, 0)}
                                                               << names({"03-10 01:30", "03-10 03:30"});
    QTest::newRow("New York, closed while summer time ends")
        << Restart{"America/New_York",
                   {once(11, 3, 0, 30), once(11, 3, 1, 30), once(11, 3, 2, 30)},
                   at(11, 3, 0, 0),
                   at(11, 3, 0, 10),
                   true,
                   at(11, 3, 3, 0)}
        << names({"11-03 00:30", "11-03 01:30", "11-03 02:30"});
}

void TestCatchUp::restartShowsWhatWasMissed()
{
    QFETCH(Restart, restart);
    QFETCH(QStringList, shownAtRestart);
    setZone(restart.zone);
    for (const Once &once : restart.events)
        QVERIFY(store(once));

    runs.start(restart.runFrom);
    runs.ticks(restart.runFrom, restart.runTo);
    const QStringList shownInFirstRun = runs.shown;
    if (restart.cleanExit)
        runs.exit();
    else
        runs.kill();

    runs.shown.clear();
    runs.start(restart.restart);
    runs.tick(restart.restart.addMSecs(5));
    QCOMPARE(runs.shown, shownAtRestart);
    // Nothing of the first run twice.
    for (const QString &line : shownInFirstRun)
        QVERIFY(!runs.shown.contains(line));
}

void TestCatchUp::firstStartCatchesNothingUp()
{
    QVERIFY(store({QDate(2024, 5, 15), QTime(9, 0), QStringLiteral("an hour ago")}));
    const QString markFile = markFilePath();
    runs.start(at(5, 15, 10, 0));
    runs.tick(at(5, 15, 10, 0, 1));
    QVERIFY(runs.shown.isEmpty());
    // Written at once, so that a kill right after the first start still catches up next time.
    QVERIFY(QFile::exists(markFile));
}

void TestCatchUp::killWhileABoxIsOpen()
{
    for (const char *name : {"a", "b", "c"})
        QVERIFY(store({QDate(2024, 5, 15), QTime(9, 0), QString::fromLatin1(name)}));
    QVERIFY(store({QDate(2024, 5, 15), QTime(9, 5), QStringLiteral("d")}));
    const QString markFile = markFilePath();

    // The first box: by the time it shows, the file already says it was shown; then the process
    // dies while the box is open.
    runs.start(at(5, 15, 8, 55));
    bool writtenFirst = false;
    runs.beforeShow = [&](DueEntry &entry) {
        RemindedUntil onDisk(QFile::encodeName(markFile));
        writtenFirst = onDisk.load() && onDisk.covers(entry.dueMSecs(), entry.event().key());
        throw Killed();
    };
    QVERIFY_THROWS_EXCEPTION(Killed, runs.tick(at(5, 15, 9, 0, 0).addMSecs(5)));
    QVERIFY(writtenFirst);
    runs.kill();
    runs.beforeShow = {};

    runs.start(at(5, 15, 9, 10));
    runs.tick(at(5, 15, 9, 10, 0));
    // The open box's notice is not shown again; the two others of its minute and the later one are.
    QCOMPARE(runs.shown.size(), 3);
    QCOMPARE(runs.shown.constLast(), QStringLiteral("d 05-15 09:05"));
    QStringList first = runs.shown.mid(0, 2);
    first.sort();
    QVERIFY(first == QStringList({QStringLiteral("a 05-15 09:00"), QStringLiteral("b 05-15 09:00")}) ||
            first == QStringList({QStringLiteral("a 05-15 09:00"), QStringLiteral("c 05-15 09:00")}) ||
            first == QStringList({QStringLiteral("b 05-15 09:00"), QStringLiteral("c 05-15 09:00")}));
}

void TestCatchUp::sevenDaysBack()
{
    QVERIFY(storeDaily(QTime(12, 0), QStringLiteral("daily")));
    runs.start(at(5, 15, 10, 0));
    runs.ticks(at(5, 15, 10, 0), at(5, 15, 10, 5));
    runs.exit();

    const DiagnosticCapture error;
    runs.start(at(5, 25, 11, 0));
    runs.tick(at(5, 25, 11, 0, 1));
    QCOMPARE(error.text(), QByteArray("velmorin: 3 notices due from 2024-05-15 10:05 to 2024-05-18 11:00 were not "
                                      "shown: they are more than 7 days old\n"));
    QCOMPARE(runs.shown, textList({"daily 05-18 12:00", "daily 05-19 12:00", "daily 05-20 12:00", "daily 05-21 12:00",
                                   "daily 05-22 12:00", "daily 05-23 12:00", "daily 05-24 12:00"}));
}

void TestCatchUp::eventsChangedWhileClosed()
{
    const int deleted = store({QDate(2024, 5, 15), QTime(9, 0), QStringLiteral("deleted")});
    const int moved = store({QDate(2024, 5, 15), QTime(9, 10), QStringLiteral("moved")});
    QVERIFY(deleted && moved);
    runs.start(at(5, 15, 8, 0));
    runs.exit();

    QVERIFY(deleteStored(deleted));
    std::unique_ptr<Event> edited = loadEvent(moved);
    QVERIFY(edited);
    dbClose();
    Event replacement(2024, 5, 15, QStringLiteral("moved"), 9, 20);
    replacement.addNotify(0);
    edited->setModified();
    QCOMPARE(dbSave(*edited, replacement.encode()), 0);

    runs.start(at(5, 15, 10, 0));
    runs.tick(at(5, 15, 10, 0, 1));
    QCOMPARE(runs.shown, textList({"moved 05-15 09:20"}));
}

void TestCatchUp::damagedMarkFile()
{
    QVERIFY(store({QDate(2024, 5, 15), QTime(9, 0), QStringLiteral("missed")}));
    runs.start(at(5, 15, 8, 0));
    runs.exit();
    const QString markFile = markFilePath();
    QFile file(markFile);
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write("\x01\x02 not ours");
    file.close();

    const DiagnosticCapture error;
    runs.start(at(5, 15, 10, 0));
    runs.tick(at(5, 15, 10, 0, 1));
    QVERIFY(error.text().contains("reminded-until: not a reminded-until file"));
    QVERIFY(runs.shown.isEmpty());
    RemindedUntil replaced(QFile::encodeName(markFile));
    QVERIFY(replaced.load());
}

void TestCatchUp::wrongClockSetRight()
{
    // Started on 1 January by a wrong clock that network time sets to 10 May 09:01:30.
    QVERIFY(storeDaily(QTime(10, 0), QStringLiteral("daily")));
    QVERIFY(store({QDate(2024, 5, 10), QTime(9, 3), QStringLiteral("tram")}));
    QVERIFY(store({QDate(2024, 5, 10), QTime(9, 5), QStringLiteral("call")}));
    runs.withTime = true;
    runs.start(at(1, 1, 9, 0));
    runs.ticks(at(1, 1, 9, 0), at(1, 1, 9, 5));
    QVERIFY(runs.shown.isEmpty());

    const DiagnosticCapture error;
    runs.tick(at(5, 10, 9, 1, 30));
    runs.ticks(at(5, 10, 9, 2), at(5, 10, 9, 10));
    // 1 January to 2 May: 31 + 29 + 31 + 30 + 2 days.
    QCOMPARE(error.text(), QByteArray("velmorin: 123 notices due from 2024-01-01 09:05 to 2024-05-03 09:01 were not "
                                      "shown: they are more than 7 days old\n"));
    QCOMPARE(runs.shown, textList({"daily 05-03 10:00 shown 05-10 09:01", "daily 05-04 10:00 shown 05-10 09:01",
                                   "daily 05-05 10:00 shown 05-10 09:01", "daily 05-06 10:00 shown 05-10 09:01",
                                   "daily 05-07 10:00 shown 05-10 09:01", "daily 05-08 10:00 shown 05-10 09:01",
                                   "daily 05-09 10:00 shown 05-10 09:01", "tram 05-10 09:03 shown 05-10 09:03",
                                   "call 05-10 09:05 shown 05-10 09:05"}));
    QCOMPARE(runs.schedule->dayEnd(), at(5, 10, 23, 59));
    QCOMPARE(runs.schedule->horizon(), at(5, 17, 23, 59));
}

void TestCatchUp::tenDaySuspend()
{
    QVERIFY(storeDaily(QTime(8, 0), QStringLiteral("daily")));
    QVERIFY(store({QDate(2024, 5, 25), QTime(9, 3), QStringLiteral("meeting")}));
    runs.withTime = true;
    runs.start(at(5, 15, 11, 0));
    runs.ticks(at(5, 15, 11, 0), at(5, 15, 11, 5));

    const DiagnosticCapture error;
    runs.ticks(at(5, 25, 9, 1), at(5, 25, 9, 5));
    QCOMPARE(error.text(), QByteArray("velmorin: 3 notices due from 2024-05-15 11:05 to 2024-05-18 09:01 were not "
                                      "shown: they are more than 7 days old\n"));
    QCOMPARE(runs.shown, textList({"daily 05-19 08:00 shown 05-25 09:01", "daily 05-20 08:00 shown 05-25 09:01",
                                   "daily 05-21 08:00 shown 05-25 09:01", "daily 05-22 08:00 shown 05-25 09:01",
                                   "daily 05-23 08:00 shown 05-25 09:01", "daily 05-24 08:00 shown 05-25 09:01",
                                   "daily 05-25 08:00 shown 05-25 09:01", "meeting 05-25 09:03 shown 05-25 09:03"}));
}

void TestCatchUp::clockSetBackADay()
{
    QVERIFY(storeDaily(QTime(9, 0), QStringLiteral("daily")));
    runs.withTime = true;
    runs.start(at(5, 15, 8, 58));
    runs.ticks(at(5, 15, 8, 58), at(5, 15, 9, 10));
    QCOMPARE(runs.shown, textList({"daily 05-15 09:00 shown 05-15 09:00"}));

    // Back to the day before: the 05-15 notice was shown by a clock a day ahead, so it comes
    // again at its time. The program lives through that day again, is killed and started again
    // while the clock is still behind; the mark of the day change keeps the restart from a third.
    const DiagnosticCapture error;
    runs.ticks(at(5, 14, 9, 5), at(5, 15, 0, 0));
    runs.kill();
    runs.start(at(5, 15, 0, 1));
    runs.ticks(at(5, 15, 0, 1), at(5, 16, 9, 1));
    QCOMPARE(error.text().count('\n'), 1);
    QCOMPARE(runs.shown, textList({"daily 05-15 09:00 shown 05-15 09:00", "daily 05-15 09:00 shown 05-15 09:00",
                                   "daily 05-16 09:00 shown 05-16 09:00"}));
}

void TestCatchUp::clockWrongForAWhile_data()
{
    QTest::addColumn<QTime>("wrongFrom");
    QTest::addColumn<QTime>("wrongTo");
    QTest::addColumn<QTime>("setRight");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("reported");
    QTest::addColumn<QByteArray>("zoneAtStep"); // a zone set with the clock; empty for none
    // True time 09:00:30, the clock nine hours ahead for 70 s (a real-time clock in local time
    // at UTC+9), then set right by network time.
    QTest::newRow("nine hours ahead for 70 s")
        << QTime(18, 1) << QTime(18, 2) << QTime(9, 3)
        << textList({"tram 05-15 09:05 shown 05-15 18:01", "lunch 05-15 12:00 shown 05-15 18:01",
                     "tram 05-15 09:05 shown 05-15 09:05", "lunch 05-15 12:00 shown 05-15 12:00"})
        << true << QByteArray();
    const QStringList tramTwice = textList({"tram 05-15 09:05 shown 05-15 09:05", "tram 05-15 09:05 shown 05-15 09:05",
                                            "lunch 05-15 12:00 shown 05-15 12:00"});
    QTest::newRow("set back ten minutes")
        << QTime(9, 1) << QTime(9, 10) << QTime(9, 0) << tramTwice << true << QByteArray();
    // Another zone of the same offset moves no notice, and does not hide the clock's step.
    QTest::newRow("set back ten minutes, zone of the same offset")
        << QTime(9, 1) << QTime(9, 10) << QTime(9, 0) << tramTwice << true << QByteArray("GMT0");
    // A small correction: the notices of those minutes were shown a little early, not again.
    QTest::newRow("set back three minutes")
        << QTime(9, 1) << QTime(9, 6) << QTime(9, 3)
        << textList({"tram 05-15 09:05 shown 05-15 09:05", "lunch 05-15 12:00 shown 05-15 12:00"}) << false
        << QByteArray();
}

void TestCatchUp::clockWrongForAWhile()
{
    QFETCH(QTime, wrongFrom);
    QFETCH(QTime, wrongTo);
    QFETCH(QTime, setRight);
    QFETCH(QStringList, shown);
    QFETCH(bool, reported);
    QFETCH(QByteArray, zoneAtStep);
    QVERIFY(store({QDate(2024, 5, 15), QTime(9, 5), QStringLiteral("tram")}));
    QVERIFY(store({QDate(2024, 5, 15), QTime(12, 0), QStringLiteral("lunch")}));
    runs.withTime = true;
    runs.start(at(5, 15, 9, 0));
    const DiagnosticCapture error;
    runs.ticks(at(5, 15, wrongFrom.hour(), wrongFrom.minute()), at(5, 15, wrongTo.hour(), wrongTo.minute()));
    if (!zoneAtStep.isEmpty())
        setZone(zoneAtStep);
    runs.ticks(at(5, 15, setRight.hour(), setRight.minute()), at(5, 15, 12, 1));
    QCOMPARE(runs.shown, shown);
    const QByteArray text = error.text();
    QCOMPARE(text.count('\n'), reported ? 1 : 0);
    if (reported)
        QVERIFY2(text.contains("the clock was wrong or has been set back"), text.constData());
}

void TestCatchUp::timeZoneChanged_data()
{
    QTest::addColumn<QByteArray>("fromZone");
    QTest::addColumn<QByteArray>("toZone");
    QTest::addColumn<QTime>("lastTickBefore"); // local time in fromZone
    QTest::addColumn<ZoneChangeMet>("met");
    // Local time in toZone of the first tick after the change, the next minute, or for a program
    // closed meanwhile of its next start, on the next minute's date there.
    QTest::addColumn<QTime>("firstTickAfter");
    // After that tick, the zone is laterZone and the clock laterClock, its local time, where the
    // program is killed and started again when restarted; empty for a program that runs on.
    QTest::addColumn<QByteArray>("laterZone");
    QTest::addColumn<QTime>("laterClock");
    QTest::addColumn<bool>("restarted");
    QTest::addColumn<QStringList>("shown");
    QTest::addColumn<bool>("setBack"); // the mark is set back, with a line on standard error
    // Ten and eleven o'clock local time. Going east, 10:00 of the new zone has passed already at
    // the change: it comes at once, not lost. Going west, the clock shows 10:00 once more: it
    // was shown, and does not come twice.
    const QStringList onTime = textList({"ten 05-15 10:00 shown 05-15 10:00", "eleven 05-15 11:00 shown 05-15 11:00"});
    const QStringList tenLate = textList({"ten 05-15 10:00 shown 05-15 11:00", "eleven 05-15 11:00 shown 05-15 11:00"});
    const auto running = ZoneChangeMet::Running;
    QTest::newRow("an hour east") << QByteArray("UTC0") << QByteArray("WAT-1") << QTime(9, 59) << running
                                  << QTime(11, 0) << QByteArray() << QTime() << false << tenLate << false;
    QTest::newRow("an hour west") << QByteArray("WAT-1") << QByteArray("UTC0") << QTime(10, 1) << running << QTime(9, 2)
                                  << QByteArray() << QTime() << false << onTime << false;
    QTest::newRow("across the date line") << QByteArray("NZST-12") << QByteArray("HST10") << QTime(9, 59) << running
                                          << QTime(12, 0) << QByteArray() << QTime() << false << onTime << false;
    // The mark the move west put ahead of the clock still covers ten o'clock after a restart in
    // the zone it was moved for...
    QTest::newRow("an hour west, restarted in that zone")
        << QByteArray("WAT-1") << QByteArray("UTC0") << QTime(10, 1) << running << QTime(9, 2) << QByteArray("UTC0")
        << QTime(9, 30) << true << onTime << false;
    // ...and in the old zone again it goes back with the zone, ahead of nothing...
    QTest::newRow("an hour west, restarted back in the old zone")
        << QByteArray("WAT-1") << QByteArray("UTC0") << QTime(10, 1) << running << QTime(9, 2) << QByteArray("WAT-1")
        << QTime(10, 32) << true << onTime << false;
    // ...and a clock behind the moment ten o'clock was shown at has been set back, whether the
    // program runs on or starts again.
    const QStringList tenTwice = textList({"ten 05-15 10:00 shown 05-15 10:00", "ten 05-15 10:00 shown 05-15 10:00",
                                           "eleven 05-15 11:00 shown 05-15 11:00"});
    QTest::newRow("an hour west, then the clock set back")
        << QByteArray("WAT-1") << QByteArray("UTC0") << QTime(10, 1) << running << QTime(9, 2) << QByteArray("UTC0")
        << QTime(8, 30) << false << tenTwice << true;
    QTest::newRow("an hour west, restarted by a clock set back")
        << QByteArray("WAT-1") << QByteArray("UTC0") << QTime(10, 1) << running << QTime(9, 2) << QByteArray("UTC0")
        << QTime(8, 30) << true << tenTwice << true;

    // Changed while the program was closed (a laptop shut in one zone and opened in another), the
    // next start follows the zone as the running program does; only the clock's own steps count
    // as set back.
    for (const ZoneChangeMet closed : {ZoneChangeMet::AfterExit, ZoneChangeMet::AfterKill}) {
        const char *how = closed == ZoneChangeMet::AfterExit ? "exit" : "kill";
        QTest::addRow("no change after %s", how)
            << QByteArray("UTC0") << QByteArray("UTC0") << QTime(10, 1) << closed << QTime(10, 30) << QByteArray()
            << QTime() << false << onTime << false;
        QTest::addRow("an hour west after %s", how)
            << QByteArray("WAT-1") << QByteArray("UTC0") << QTime(10, 1) << closed << QTime(9, 2) << QByteArray()
            << QTime() << false << onTime << false;
        QTest::addRow("an hour east after %s", how)
            << QByteArray("UTC0") << QByteArray("WAT-1") << QTime(9, 59) << closed << QTime(11, 0) << QByteArray()
            << QTime() << false << tenLate << false;
        QTest::addRow("across the date line after %s", how)
            << QByteArray("NZST-12") << QByteArray("HST10") << QTime(9, 59) << closed << QTime(12, 0) << QByteArray()
            << QTime() << false << onTime << false;
        QTest::addRow("the clock set back after %s", how)
            << QByteArray("UTC0") << QByteArray("UTC0") << QTime(10, 1) << closed << QTime(8, 30) << QByteArray()
            << QTime() << false << tenTwice << true;
        QTest::addRow("an hour west and the clock set back after %s", how)
            << QByteArray("WAT-1") << QByteArray("UTC0") << QTime(10, 1) << closed << QTime(8, 30) << QByteArray()
            << QTime() << false << tenTwice << true;
        // Behind the mark by the clock, but ahead of it by the local time: no step of the clock.
        QTest::addRow("an hour east, half an hour on, after %s", how)
            << QByteArray("UTC0") << QByteArray("WAT-1") << QTime(10, 1) << closed << QTime(10, 30) << QByteArray()
            << QTime() << false << onTime << false;
    }
}

void TestCatchUp::timeZoneChanged()
{
    QFETCH(QByteArray, fromZone);
    QFETCH(QByteArray, toZone);
    QFETCH(QTime, lastTickBefore);
    QFETCH(ZoneChangeMet, met);
    QFETCH(QTime, firstTickAfter);
    QFETCH(QByteArray, laterZone);
    QFETCH(QTime, laterClock);
    QFETCH(bool, restarted);
    QFETCH(QStringList, shown);
    QFETCH(bool, setBack);
    setZone(fromZone);
    QVERIFY(store({QDate(2024, 5, 15), QTime(10, 0), QStringLiteral("ten")}));
    QVERIFY(store({QDate(2024, 5, 15), QTime(11, 0), QStringLiteral("eleven")}));
    runs.withTime = true;
    runs.start(at(5, 15, 9, 58));
    runs.ticks(at(5, 15, 9, 58), at(5, 15, lastTickBefore.hour(), lastTickBefore.minute()));
    const qint64 lastTick = runs.now.toMSecsSinceEpoch();
    if (met == ZoneChangeMet::AfterExit)
        runs.exit();
    else if (met == ZoneChangeMet::AfterKill)
        runs.kill();

    const DiagnosticCapture error;
    setZone(toZone);
    const QDateTime after = at(5, 15, firstTickAfter.hour(), firstTickAfter.minute());
    // The day the next minute falls on, in the new zone: across the date line the same moment is
    // a day earlier.
    const QDateTime nextMinute = QDateTime::fromMSecsSinceEpoch(lastTick - 5 + 60 * 1000);
    const QDateTime firstTick(nextMinute.date(), firstTickAfter);
    if (met == ZoneChangeMet::Running)
        QCOMPARE(firstTick, nextMinute);
    else
        runs.start(firstTick);
    const QDateTime elevenOne =
        QDateTime(firstTick.date(), QTime(11, 1)).addDays(firstTick.date() < after.date() ? 1 : 0);
    if (laterZone.isEmpty()) {
        runs.ticks(firstTick, elevenOne);
    } else {
        runs.tick(firstTick.addMSecs(5));
        if (restarted)
            runs.kill();
        setZone(laterZone);
        const QDateTime later = at(5, 15, laterClock.hour(), laterClock.minute(), 30);
        if (restarted)
            runs.start(later);
        runs.ticks(later, at(5, 15, 11, 1));
    }
    QCOMPARE(runs.shown, shown);
    const QByteArray said = error.text();
    QCOMPARE(said.count('\n'), setBack ? 1 : 0);
    if (setBack)
        QVERIFY2(said.contains("the clock was wrong or has been set back"), said.constData());
}

// The system's zone file (TZ unset) set anew within a second of the start, as a zone chosen
// while the program comes up: the first tick after it takes every moment in the new zone, though
// the start had just worked out that day's times in the old one.
void TestCatchUp::zoneFileChangedJustAfterStart()
{
    const char *const systemZone = "/etc/localtime";
    const QByteArray utc = "/usr/share/zoneinfo/Etc/UTC";
    const QByteArray lagos = "/usr/share/zoneinfo/Africa/Lagos"; // UTC+1 all year
    if (!QFile::exists(QString::fromLatin1(lagos)))
        QSKIP("tzdata has no Africa/Lagos");
    // Zone files bound over the system's in a mount namespace of this thread's own, private so
    // that nothing reaches the machine's.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        QSKIP("no private mount namespace here (needs root)");
    int bound = 0;
    // Binding over the link binds over the file it leads to, which TZ=UTC of the other tests reads.
    const auto unbind = qScopeGuard([&bound, systemZone] {
        for (; bound > 0; --bound)
            ::umount2(systemZone, 0);
    });
    QCOMPARE(::mount(utc.constData(), systemZone, nullptr, MS_BIND, nullptr), 0);
    ++bound;
    qunsetenv("TZ");
    ::tzset();

    QVERIFY(store({QDate(2024, 5, 15), QTime(10, 0), QStringLiteral("ten")}));
    QVERIFY(store({QDate(2024, 5, 15), QTime(11, 0), QStringLiteral("eleven")}));
    runs.withTime = true;
    runs.start(at(5, 15, 9, 59, 30));
    QCOMPARE(::mount(lagos.constData(), systemZone, nullptr, MS_BIND, nullptr), 0);
    ++bound;
    // The clock as read in the new zone: 10:59:40 in Lagos, and ten o'clock has passed.
    runs.tick(at(5, 15, 10, 59, 40));
    runs.ticks(at(5, 15, 11, 0), at(5, 15, 11, 1));
    QCOMPARE(runs.shown, QStringList({QStringLiteral("ten 05-15 10:00 shown 05-15 10:59"),
                                      QStringLiteral("eleven 05-15 11:00 shown 05-15 11:00")}));
}

void TestCatchUp::clockSetRightFromTheFuture_data()
{
    QTest::addColumn<bool>("restarted");
    // A kill leaves the mark as the start wrote it; a running program has reached its last tick.
    QTest::addColumn<QByteArray>("markedUpTo");
    QTest::newRow("while running") << false << QByteArray("2024-06-20 09:02");
    QTest::newRow("at the next start") << true << QByteArray("2024-06-20 09:00");
}

void TestCatchUp::clockSetRightFromTheFuture()
{
    // A clock a month ahead marks June as shown; set right, May's notices still come at their minutes.
    QFETCH(bool, restarted);
    QFETCH(QByteArray, markedUpTo);
    QVERIFY(storeDaily(QTime(9, 0), QStringLiteral("daily")));
    QVERIFY(store({QDate(2024, 5, 15), QTime(9, 3), QStringLiteral("tram")}));
    runs.withTime = true;
    runs.start(at(6, 20, 9, 0));
    runs.ticks(at(6, 20, 9, 0), at(6, 20, 9, 2));
    runs.shown.clear();

    const DiagnosticCapture error;
    if (restarted) {
        runs.kill();
        runs.start(at(5, 15, 8, 59));
    }
    runs.ticks(at(5, 15, 8, 59), at(5, 15, 9, 4));
    QCOMPARE(error.text(), "velmorin: notices were marked as shown up to " + markedUpTo +
                               ", after the clock's 2024-05-15 08:59: the clock was wrong or has been set back; "
                               "taking it as right, those notices are shown again at their times\n");
    QCOMPARE(runs.shown, textList({"daily 05-15 09:00 shown 05-15 09:00", "tram 05-15 09:03 shown 05-15 09:03"}));
    QCOMPARE(runs.schedule->dayEnd(), at(5, 15, 23, 59));
}

void TestCatchUp::otherWriterAddsAndDeletes()
{
    const int early = store({QDate(2024, 5, 15), QTime(9, 5), QStringLiteral("early")});
    const int doomed = store({QDate(2024, 5, 15), QTime(9, 20), QStringLiteral("doomed")});
    QVERIFY(early && doomed);
    runs.start(at(5, 15, 9, 0));
    runs.ticks(at(5, 15, 9, 0), at(5, 15, 9, 6));

    // Another writer: the schedule is not told, it only finds the file changed.
    QVERIFY(store({QDate(2024, 5, 15), QTime(9, 10), QStringLiteral("added")}));
    QVERIFY(deleteStored(doomed));
    runs.ticks(at(5, 15, 9, 7), at(5, 15, 9, 30));
    QCOMPARE(runs.shown, textList({"early 05-15 09:05", "added 05-15 09:10"}));
}

void TestCatchUp::idleTicksRebuildAndWriteNothing()
{
    QVERIFY(store({QDate(2024, 5, 15), QTime(18, 0), QStringLiteral("evening")}));
    const QString markFile = markFilePath();
    runs.start(at(5, 15, 9, 0));
    runs.tick(at(5, 15, 9, 0, 1));
    // A reminder the store does not hold under its key: a rebuild from the file would drop it.
    Event unknown(999, Event(2024, 5, 15, QStringLiteral("unknown"), 12, 0).encode());
    unknown.addNotify(0);
    QVERIFY(runs.schedule->schedule(&unknown, true));
    QCOMPARE(runs.schedule->dueList().size(), 2);
    const ino_t written = inodeOf(markFile);
    QVERIFY(written != 0);

    runs.ticks(at(5, 15, 9, 1), at(5, 15, 9, 30));
    QCOMPARE(runs.schedule->dueList().size(), 2);
    QCOMPARE(inodeOf(markFile), written);

    // A change of the file does rebuild: the unknown one goes, the two new ones come.
    QVERIFY(store({QDate(2024, 5, 15), QTime(19, 0), QStringLiteral("later")}));
    QVERIFY(store({QDate(2024, 5, 15), QTime(20, 0), QStringLiteral("latest")}));
    runs.tick(at(5, 15, 9, 31, 0));
    QCOMPARE(runs.schedule->dueList().size(), 3);
    QVERIFY(runs.shown.isEmpty());
}

// A data directory named by bytes that are not UTF-8 (a Latin-1 HOME): the mark lives beside the
// event file in that very directory, and a restart there still shows what was missed.
void TestCatchUp::directoryNameThatIsNotUtf8()
{
    const QByteArray directory = QFile::encodeName(store_->root()) + "/caf\xe9";
    QCOMPARE(::mkdir(directory.constData(), 0755), 0);
    dbResetForTests();
    QCOMPARE(dbSetDirectory(directory), 0);
    QCOMPARE(dbCreate(QStringLiteral("Event")), 1);
    QVERIFY(store({QDate(2024, 5, 15), QTime(10, 15), QStringLiteral("late")}));

    runs.start(at(5, 15, 10, 0));
    runs.ticks(at(5, 15, 10, 0), at(5, 15, 10, 5));
    runs.exit();
    struct stat status
    {
    };
    QCOMPARE(::stat((directory + "/reminded-until").constData(), &status), 0);

    runs.start(at(5, 15, 10, 30));
    runs.tick(at(5, 15, 10, 30, 1));
    QCOMPARE(runs.shown, textList({"late 05-15 10:15"}));
}

QTEST_GUILESS_MAIN(TestCatchUp)
#include "tst_catchup.moc"
