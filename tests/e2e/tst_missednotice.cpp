// End to end: a notice that came due while the program was closed comes up once at the next start,
// and an event another program adds to the event file reminds in the running program.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

class TestMissedNotice : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void restartShowsTheMissedNoticeOnce();
    void eventAddedByAnotherProgramReminds();

private:
    // Waits at most timeoutMs until exactly one "Reminder" box of run is up, and no second one
    // comes in QuietMs.
    bool exactlyOneBox(const ProgramRun &run, quint64 *box, int timeoutMs = WindowTimeoutMs);
    XServer server_;
};

void TestMissedNotice::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

bool TestMissedNotice::exactlyOneBox(const ProgramRun &run, quint64 *box, int timeoutMs)
{
    *box = server_.waitForWindow(run.pid(), ReminderName, timeoutMs);
    if (!*box)
        return false;
    QTest::qWait(QuietMs);
    return server_.visibleWindows(run.pid(), ReminderName).size() == 1;
}

void TestMissedNotice::restartShowsTheMissedNoticeOnce()
{
    const QDate day(2024, 3, 5);
    ProgramRun first(server_.display());
    QString error;
    // Due while the program is closed, and at the start of its second run, an hour later.
    QVERIFY2(writeEventFile(first.storeFile(),
                            {storedEvent(1, day, 10, 15, "Dentist", {0}), storedEvent(1, day, 11, 0, "Later", {0})},
                            &error),
             qPrintable(error));

    first.setFakeTime(QDateTime(day, QTime(10, 0)));
    const ShownWindow firstWindow = startAndWaitForWindow(server_, first);
    QVERIFY2(firstWindow, firstWindow.failure.constData());
    QVERIFY2(server_.closeWindow(firstWindow), qPrintable(server_.errorString()));
    QVERIFY2(first.waitForCleanExit(ExitTimeoutMs), qPrintable(first.outcome()));
    QVERIFY(QFile::exists(first.dataDirectory() + QStringLiteral("/reminded-until")));

    // 30 minutes later: the 10:15 notice, late, in a box of its own, and nothing else.
    ProgramRun second(server_.display());
    second.shareSessionWith(first);
    second.setFakeTime(QDateTime(day, QTime(10, 30)));
    const ShownWindow missed = startAndWaitForWindow(server_, second, ReminderName);
    QVERIFY2(missed, missed.failure.constData());
    // The box comes once the main window is up, not alone before it.
    QVERIFY2(server_.visibleWindows(second.pid()).size() >= 2, "the missed notice came before the main window");
    quint64 box = 0;
    QVERIFY2(exactlyOneBox(second, &box), qPrintable(second.outcome()));
    QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(server_.visibleWindows(second.pid(), ReminderName).isEmpty(), WindowTimeoutMs);
    const quint64 secondWindow = server_.waitForWindow(second.pid(), QString(), WindowTimeoutMs);
    QVERIFY(secondWindow);
    QVERIFY2(server_.closeWindow(secondWindow), qPrintable(server_.errorString()));
    QVERIFY2(second.waitForExit(ExitTimeoutMs), qPrintable(second.outcome()));

    // A third start at once shows it no more.
    ProgramRun third(server_.display());
    third.shareSessionWith(first);
    third.setFakeTime(QDateTime(day, QTime(10, 31)));
    const ShownWindow thirdWindow = startAndWaitForWindow(server_, third);
    QVERIFY2(thirdWindow, thirdWindow.failure.constData());
    QTest::qWait(QuietMs);
    QVERIFY2(server_.visibleWindows(third.pid(), ReminderName).isEmpty(), "the missed notice came up twice");
    QVERIFY2(server_.closeWindow(thirdWindow), qPrintable(server_.errorString()));
    QVERIFY2(third.waitForExit(ExitTimeoutMs), qPrintable(third.outcome()));
}

void TestMissedNotice::eventAddedByAnotherProgramReminds()
{
    const QDate day(2024, 3, 5);
    const QTemporaryDir clocks;
    const QString clock = clocks.filePath(QStringLiteral("clock"));
    ProgramRun run(server_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), {storedEvent(1, day, 18, 0, "Evening", {0})}, &error), qPrintable(error));
    QVERIFY(setFakeClock(clock, QDateTime(day, QTime(10, 1, 40))));
    run.setFakeClockFile(clock);
    const ShownWindow window = startAndWaitForWindow(server_, run);
    QVERIFY2(window, window.failure.constData());

    // Added in the minute before its own, however long the start took.
    const QDateTime now = fakeNow(clock);
    QDateTime due(now.date(), QTime(now.time().hour(), now.time().minute()));
    due = due.addSecs(now.secsTo(due) + 60 < 10 ? 120 : 60);
    QVERIFY2(
        addStoreRecords(run.storeFile(),
                        {{idKey(2), storedEvent(1, day, due.time().hour(), due.time().minute(), "Added", {0}).encode()},
                         {"MAX  USED", bigEndian(2)}},
                        &error),
        qPrintable(error));
    quint64 box = 0;
    QVERIFY2(exactlyOneBox(run, &box, int(now.secsTo(due)) * 1000 + WindowTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(server_.visibleWindows(run.pid(), ReminderName).isEmpty(), WindowTimeoutMs);
    QVERIFY2(server_.closeWindow(window), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestMissedNotice)
#include "tst_missednotice.moc"
