// End to end: a minute's notices come together and go in any order, a clock set back past a shown
// notice brings it again at its time, and a new system time zone re-works the coming reminders,
// also across a restart, and one set while the program was closed is followed at the next start.
#include "harness.h"
#include "programrun.h"
#include "stacking.h"
#include "storefile.h"
#include "xserver.h"

#include <QSaveFile>
#include <QtTest>

namespace {

const QSize ScreenSize(1024, 768);

const QString UtcZone = QStringLiteral("/usr/share/zoneinfo/Etc/UTC");

// Whether a program can be given a mount namespace of its own here, to bind a zone file over
// /etc/localtime there (root and unshare).
bool privateMountNamespaces()
{
    QProcess probe;
    probe.start(QStringLiteral("unshare"),
                {QStringLiteral("-m"), QStringLiteral("--propagation"), QStringLiteral("private"),
                 QStringLiteral("mount"), QStringLiteral("--bind"), UtcZone, QStringLiteral("/etc/localtime")});
    return probe.waitForFinished(10000) && probe.exitStatus() == QProcess::NormalExit && probe.exitCode() == 0;
}

// Starts run in a mount namespace of its own, whose system zone is zoneFile to begin with.
void startInZone(ProgramRun &run, const QString &zoneFile)
{
    run.useSystemTimeZone();
    run.setLauncher({QStringLiteral("unshare"), QStringLiteral("-m"), QStringLiteral("--propagation"),
                     QStringLiteral("private"), QStringLiteral("sh"), QStringLiteral("-c"),
                     QStringLiteral("mount --bind %1 /etc/localtime && exec \"$0\"").arg(zoneFile)});
}

// Makes zoneFile the system zone of a program startInZone() started: a machine taken elsewhere.
bool changeZone(const ProgramRun &run, const QString &zoneFile)
{
    QProcess move;
    move.start(QStringLiteral("nsenter"),
               {QStringLiteral("-t"), QString::number(run.pid()), QStringLiteral("-m"), QStringLiteral("mount"),
                QStringLiteral("--bind"), zoneFile, QStringLiteral("/etc/localtime")});
    return move.waitForFinished(10000) && move.exitStatus() == QProcess::NormalExit && move.exitCode() == 0;
}

} // namespace

class TestClockChange : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aMinutesNoticesComeTogether();
    void clockSetBackPastAShownNotice();
    void timeZoneChangedWhileRunning();
    void restartAfterAMove_data();
    void restartAfterAMove();

private:
    // Closes run's boxes, then its main window, and waits for a clean exit.
    void closeAndExit(ProgramRun &run, quint64 mainWindow);
    XServer server_;
};

void TestClockChange::initTestCase()
{
    QVERIFY2(server_.start(10000, ScreenSize), qPrintable(server_.errorString()));
}

void TestClockChange::closeAndExit(ProgramRun &run, quint64 mainWindow)
{
    for (const quint64 box : server_.visibleWindows(run.pid(), ReminderName))
        QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(server_.visibleWindows(run.pid(), ReminderName).isEmpty(), WindowTimeoutMs);
    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

void TestClockChange::aMinutesNoticesComeTogether()
{
    const QDate day(2024, 3, 5);
    const int notices = 25;
    QList<StoredEvent> events;
    for (int n = 0; n < notices; ++n)
        events << storedEvent(1, day, 10, 0, "Meeting " + QByteArray::number(n), {0});
    ProgramRun run(server_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), events, &error), qPrintable(error));
    // A last run ended a minute before the start: a slow start still brings the notices.
    QVERIFY(writeReminderMark(run.dataDirectory(), QDateTime(day, QTime(9, 58, 54))));
    run.setFakeTime(QDateTime(day, QTime(9, 59, 54)));
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());

    // Every box of the minute at once, the last of them gathering the other five.
    QVERIFY2(server_.waitForWindow(run.pid(), ReminderName, WindowTimeoutMs), qPrintable(run.outcome()));
    QTRY_COMPARE_WITH_TIMEOUT(server_.visibleWindows(run.pid(), ReminderName).size(), 20, 3000);
    QList<quint64> boxes = server_.visibleWindows(run.pid(), ReminderName);
    for (const quint64 box : boxes)
        QVERIFY2(QRect(QPoint(0, 0), ScreenSize).contains(server_.geometry(box)), "a box reaches past the screen");
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("minute-of-notices.png"))),
             qPrintable(server_.errorString()));

    // The oldest box, the lowest of them, goes first while the others stay.
    const QList<unsigned long> stacking = stackingOrder(server_.display().toLocal8Bit());
    std::sort(boxes.begin(), boxes.end(),
              [&](quint64 a, quint64 b) { return stacking.indexOf(a) < stacking.indexOf(b); });
    QVERIFY2(server_.closeWindow(boxes.constFirst()), qPrintable(server_.errorString()));
    QVERIFY2(server_.waitUntilGone(run.pid(), boxes.constFirst(), WindowTimeoutMs), "the oldest box stayed");
    QCOMPARE(server_.visibleWindows(run.pid(), ReminderName).size(), 19);
    closeAndExit(run, mainWindow);
}

void TestClockChange::clockSetBackPastAShownNotice()
{
    const QDate day(2024, 3, 5);
    const QTemporaryDir clocks;
    const QString clock = clocks.filePath(QStringLiteral("clock"));
    ProgramRun first(server_.display());
    QString error;
    QVERIFY2(writeEventFile(first.storeFile(), {storedEvent(1, day, 10, 2, "Tram", {0})}, &error), qPrintable(error));
    // The first run marks 10:01 as shown.
    QVERIFY(setFakeClock(clock, QDateTime(day, QTime(10, 1))));
    first.setFakeClockFile(clock);
    const ShownWindow firstWindow = startAndWaitForWindow(server_, first);
    QVERIFY2(firstWindow, firstWindow.failure.constData());
    closeAndExit(first, firstWindow);

    // The next one starts by a clock eight minutes ahead and catches the tram's notice up...
    ProgramRun second(server_.display());
    second.shareSessionWith(first);
    second.setFakeClockFile(clock);
    QVERIFY(setFakeClock(clock, QDateTime(day, QTime(10, 9, 35))));
    const ShownWindow secondWindow = startAndWaitForWindow(server_, second);
    QVERIFY2(secondWindow, secondWindow.failure.constData());
    const quint64 caughtUp = server_.waitForWindow(second.pid(), ReminderName, WindowTimeoutMs);
    QVERIFY2(caughtUp, qPrintable(second.outcome()));
    QVERIFY2(server_.closeWindow(caughtUp), qPrintable(server_.errorString()));
    QVERIFY(server_.waitUntilGone(second.pid(), caughtUp, WindowTimeoutMs));

    // ...then network time sets it right, 10:01:xx: the notice comes again at 10:02.
    QVERIFY(setFakeClock(clock, fakeNow(clock).addSecs(-500)));
    const quint64 again = server_.waitForWindow(second.pid(), ReminderName, 60000);
    QVERIFY2(again, qPrintable(second.outcome()));
    const QDateTime cameAt = fakeNow(clock);
    QVERIFY2(cameAt >= QDateTime(day, QTime(10, 2)) && cameAt < QDateTime(day, QTime(10, 2, 3)),
             qPrintable(cameAt.toString(Qt::ISODateWithMs)));
    QCOMPARE(second.standardError().count("the clock was wrong or has been set back"), 1);
    closeAndExit(second, secondWindow);
}

void TestClockChange::timeZoneChangedWhileRunning()
{
    const QString lagos = QStringLiteral("/usr/share/zoneinfo/Africa/Lagos"); // UTC+1 all year
    if (!privateMountNamespaces())
        QSKIP("no private mount namespace here (needs root and unshare)");
    if (!QFileInfo::exists(lagos))
        QSKIP("tzdata has no Africa/Lagos");

    const QDate day(2024, 3, 5);
    ProgramRun run(server_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(),
                            {storedEvent(1, day, 10, 0, "Ten", {0}), storedEvent(1, day, 11, 0, "Eleven", {0})},
                            &error),
             qPrintable(error));
    startInZone(run, UtcZone);
    run.setFakeTime(QDateTime(day, QTime(9, 59, 30)));
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());

    // The reminders are read once the window is up, and their start writes the mark first: the
    // change is to come while the program runs, not while it reads them (the reminders' own
    // tests have a zone file set anew just after the start).
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(run.dataDirectory() + QStringLiteral("/reminded-until")), WindowTimeoutMs);
    // Taken an hour east before 10:00 UTC: it is nearly 11:00 there, and ten o'clock has passed.
    QVERIFY(changeZone(run, lagos));
    QVERIFY2(server_.visibleWindows(run.pid(), ReminderName).isEmpty(), "a box came before the change");

    // By the tick at 11:00 Lagos time both have come: eleven on time, ten o'clock late, with it or
    // at once (when the change came while the program was still reading its reminders).
    QVERIFY2(server_.waitForWindow(run.pid(), ReminderName, 40000 + WindowTimeoutMs), qPrintable(run.outcome()));
    QTRY_COMPARE_WITH_TIMEOUT(server_.visibleWindows(run.pid(), ReminderName).size(), 2, 40000 + WindowTimeoutMs);
    QTest::qWait(2000);
    QCOMPARE(server_.visibleWindows(run.pid(), ReminderName).size(), 2);
    closeAndExit(run, mainWindow);
}

void TestClockChange::restartAfterAMove_data()
{
    QTest::addColumn<QString>("zone");        // the zone file of the second run
    QTest::addColumn<bool>("whileRunning");   // else the first run exits before the move
    QTest::addColumn<QByteArray>("zoneLine"); // the mark file's last line when the first run ends
    QTest::addColumn<QTime>("clockThen");     // where the clock is set after the second start, UTC
    const QString west = QStringLiteral("/usr/share/zoneinfo/Etc/GMT+1");    // UTC-1 all year
    const QString east = QStringLiteral("/usr/share/zoneinfo/Africa/Lagos"); // UTC+1 all year
    QTest::newRow("west while running") << west << true << QByteArray("zone moved from +00:00 to -01:00\n")
                                        << QTime(11, 59, 55);
    // A laptop shut in one zone and opened in another.
    QTest::newRow("west while closed") << west << false << QByteArray("zone offset +00:00\n") << QTime(11, 59, 55);
    QTest::newRow("east while closed") << east << false << QByteArray("zone offset +00:00\n") << QTime();
}

void TestClockChange::restartAfterAMove()
{
    QFETCH(QString, zone);
    QFETCH(bool, whileRunning);
    QFETCH(QByteArray, zoneLine);
    QFETCH(QTime, clockThen);
    if (!privateMountNamespaces())
        QSKIP("no private mount namespace here (needs root and unshare)");
    if (!QFileInfo::exists(zone))
        QSKIP("tzdata has no such zone");

    const QDate day(2024, 3, 5);
    const QTemporaryDir clocks;
    const QString clock = clocks.filePath(QStringLiteral("clock"));
    ProgramRun first(server_.display());
    QString error;
    QVERIFY2(writeEventFile(first.storeFile(),
                            {storedEvent(1, day, 10, 0, "Ten", {0}), storedEvent(1, day, 11, 0, "Eleven", {0})},
                            &error),
             qPrintable(error));
    // The last run ended at 09:59 UTC, so ten o'clock comes at the start, 10:00:45.
    const QString markFile = first.dataDirectory() + QStringLiteral("/reminded-until");
    QSaveFile mark(markFile);
    QVERIFY(mark.open(QIODevice::WriteOnly));
    mark.write("velmorin reminded-until 1\n2024-03-05T09:59:00.000Z\n\n");
    QVERIFY(mark.commit());
    startInZone(first, UtcZone);
    first.setFakeClockFile(clock);
    QVERIFY(setFakeClock(clock, QDateTime(day, QTime(10, 0, 45), Qt::UTC)));
    const ShownWindow firstWindow = startAndWaitForWindow(server_, first);
    QVERIFY2(firstWindow, firstWindow.failure.constData());
    QVERIFY2(server_.waitForWindow(first.pid(), ReminderName, WindowTimeoutMs), qPrintable(first.outcome()));

    // Taken an hour west while running: at the next tick the clock there reads 09:01, and the
    // mark moves on to 10:00:45 there, an hour ahead of the clock, which the file says. Closed
    // first, the file says the mark's zone, and the next start moves the mark so.
    if (whileRunning)
        QVERIFY(changeZone(first, zone));
    QTRY_VERIFY_WITH_TIMEOUT(fileContents(markFile).endsWith("\n" + zoneLine), 60000 + WindowTimeoutMs);
    closeAndExit(first, firstWindow);
    QVERIFY2(fileContents(markFile).endsWith("\n" + zoneLine), fileContents(markFile).constData());

    // Started again there half an hour later: only eleven comes, and the mark is not taken for a
    // wrong clock. West, with the clock then passing ten and eleven o'clock there, eleven at its
    // time; east, where it is 11:30 and the first run never saw 10:00:45 to 11:30, at once.
    ProgramRun second(server_.display());
    second.shareSessionWith(first);
    startInZone(second, zone);
    second.setFakeClockFile(clock);
    QVERIFY(setFakeClock(clock, QDateTime(day, QTime(10, 30, 50), Qt::UTC)));
    const ShownWindow secondWindow = startAndWaitForWindow(server_, second);
    QVERIFY2(secondWindow, secondWindow.failure.constData());
    if (clockThen.isValid())
        QVERIFY(setFakeClock(clock, QDateTime(day, clockThen, Qt::UTC)));
    const quint64 eleven = server_.waitForWindow(second.pid(), ReminderName, 60000 + WindowTimeoutMs);
    QVERIFY2(eleven, qPrintable(second.outcome()));
    QTest::qWait(QuietMs);
    QCOMPARE(server_.visibleWindows(second.pid(), ReminderName).size(), 1);
    QCOMPARE(second.standardError().count("the clock was wrong or has been set back"), 0);
    closeAndExit(second, secondWindow);
}

QTEST_GUILESS_MAIN(TestClockChange)
#include "tst_clockchange.moc"
