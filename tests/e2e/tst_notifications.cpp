// End to end: with desktop notifications on, the real program sends its notices to a notification
// server (python3-dbusmock on a private bus) under a faked clock, snooze brings a notice back once,
// also across a restart, and every notice the server cannot be trusted with comes as a box.
#include "harness.h"
#include "mocknotificationserver.h"
#include "programrun.h"
#include "sessionbus.h"
#include "storefile.h"
#include "xserver.h"

#include <QDir>
#include <QtTest>

namespace {
// The date of the stored event, the reminder mark and the faked starts. The expected text "March,
// 5th" and the FAKETIME string spell it out again and must change with it.
const QDate Day(2024, 3, 5);
} // namespace

// One X server and one private bus serve all tests, while each test holds its own mock server, so
// its count of Notify calls starts afresh. prepare() fills a run's files and environment before
// the start, and closeProgram() ends the run. In between, a test watches both outlets, the calls
// at the mock and the "Reminder" windows, since a notice belongs in just one of them unless the
// server fails.
class TestNotifications : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void aNoticeIsSentOnceAndNoBoxComes_data();
    void aNoticeIsSentOnceAndNoBoxComes();
    void snoozeBringsItBackOnce();
    void aSnoozeOutlivesTheProgram();
    void withoutAServerTheBoxComes_data();
    void withoutAServerTheBoxComes();

private:
    // A run of the program on the private bus with notifications on and a 10:15 "Dentist" event
    // with its notice at the event's time.
    void prepare(ProgramRun &run, const QTime &start);
    void closeProgram(ProgramRun &run);
    XServer x_;
    SessionBus bus_;
};

void TestNotifications::initTestCase()
{
    QVERIFY2(x_.start(), qPrintable(x_.errorString()));
    QVERIFY2(bus_.start(), qPrintable(bus_.errorString()));
}

void TestNotifications::prepare(ProgramRun &run, const QTime &start)
{
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), {storedEvent(1, Day, 10, 15, "Dentist", {0})}, &error), qPrintable(error));
    QVERIFY(writeFileContents(run.dataDirectory() + QStringLiteral("/settings"), "notifications = on\n"));
    run.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    // A last run ended a minute before the start: a slow start still brings the notice.
    QVERIFY(writeReminderMark(run.dataDirectory(), QDateTime(Day, start).addSecs(-60)));
    // With a start at 10:14:50 the mark stands at 10:13:50 and the notice is due ten seconds in.
    // Should the start take longer than that, 10:15 still lies after the mark and counts as
    // missed, not as already shown.
    run.setFakeTime(QDateTime(Day, start));
}

// The window is looked up without a name, so a reminder box has to be gone before this is called,
// or it could be taken for the main window.
void TestNotifications::closeProgram(ProgramRun &run)
{
    const quint64 window = x_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    QVERIFY(window);
    QVERIFY2(x_.closeWindow(window), qPrintable(x_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

void TestNotifications::aNoticeIsSentOnceAndNoBoxComes_data()
{
    QTest::addColumn<QStringList>("capabilities");
    QTest::addColumn<int>("actions");
    // The notification protocol lists an action as two strings, a key and a label, so eight
    // entries make four actions.
    QTest::newRow("a server with actions") << serverWithActions << 8;
    QTest::newRow("a server without actions") << QStringList{QStringLiteral("body")} << 0;
}

void TestNotifications::aNoticeIsSentOnceAndNoBoxComes()
{
    QFETCH(QStringList, capabilities);
    QFETCH(int, actions);
    MockNotificationServer server;
    QVERIFY2(server.start(bus_.address(), capabilities), qPrintable(server.errorString()));
    ProgramRun run(x_.display());
    prepare(run, QTime(10, 14, 50));
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    QTRY_COMPARE_WITH_TIMEOUT(server.notifyCalls().size(), 1, WindowTimeoutMs + 10000);
    // The wait above ends as soon as the first call is in; a duplicate could only show up later,
    // so the calls are counted again after a quiet spell.
    QTest::qWait(QuietMs);
    const QList<NotifyCall> calls = server.notifyCalls();
    QCOMPARE(calls.size(), 1);
    QCOMPARE(calls.at(0).summary, QStringLiteral("Reminder"));
    QCOMPARE(calls.at(0).body, QStringLiteral("March, 5th 10:15 AM - Dentist"));
    QCOMPARE(calls.at(0).actions.size(), actions);
    // In the notification protocol urgency 2 is critical, and the expiry time of 0 checked below
    // means that the notification stays until it is closed.
    QCOMPARE(calls.at(0).hints.value(QStringLiteral("urgency")).toInt(), 2);
    QCOMPARE(calls.at(0).expireTimeout, 0);
    QVERIFY2(x_.visibleWindows(run.pid(), ReminderName).isEmpty(), "a box came beside the notification");
    closeProgram(run);
}

void TestNotifications::snoozeBringsItBackOnce()
{
    MockNotificationServer server;
    QVERIFY2(server.start(bus_.address(), serverWithActions), qPrintable(server.errorString()));
    ProgramRun run(x_.display());
    prepare(run, QTime(10, 14, 30));
    // Five minutes pass in half a minute: the clock and the timers run ten times as fast.
    run.setEnvironment(QStringLiteral("FAKETIME"), QStringLiteral("@2024-03-05 10:14:30 x10"));
    // With 0, libfaketime speeds up the monotonic clock as well, on which timers run; otherwise
    // only the date would go fast. The notice, 30 faked seconds away, then comes after about 3
    // real ones.
    run.setEnvironment(QStringLiteral("FAKETIME_DONT_FAKE_MONOTONIC"), QStringLiteral("0"));
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    QTRY_COMPARE_WITH_TIMEOUT(server.notifyCalls().size(), 1, WindowTimeoutMs + 10000);
    QVERIFY(server.invokeAction(1, QStringLiteral("snooze-5")));
    QTRY_VERIFY_WITH_TIMEOUT(server.calledMethods().contains(QStringLiteral("CloseNotification")), 10000);
    // Five snoozed minutes are 300 faked seconds, or 30 real ones at ten times the speed; the
    // limit leaves twice that.
    QTRY_COMPARE_WITH_TIMEOUT(server.notifyCalls().size(), 2, 60000);
    QTest::qWait(QuietMs);
    const QList<NotifyCall> calls = server.notifyCalls();
    QCOMPARE(calls.size(), 2);
    QVERIFY2(calls.at(1).body.startsWith(QLatin1String("Snoozed for 5 minutes\n")), qPrintable(calls.at(1).body));
    QVERIFY2(calls.at(1).body.endsWith(QLatin1String("10:15 AM - Dentist")), qPrintable(calls.at(1).body));
    // 0 asks for a new notification; the first one was closed by the snooze, so there is none to
    // replace.
    QCOMPARE(calls.at(1).replacesId, 0u);
    QVERIFY(x_.visibleWindows(run.pid(), ReminderName).isEmpty());
    closeProgram(run);
}

void TestNotifications::aSnoozeOutlivesTheProgram()
{
    MockNotificationServer server;
    QVERIFY2(server.start(bus_.address(), serverWithActions), qPrintable(server.errorString()));
    ProgramRun first(x_.display());
    prepare(first, QTime(10, 14, 50));
    QVERIFY2(first.start(), qPrintable(first.errorString()));
    QTRY_COMPARE_WITH_TIMEOUT(server.notifyCalls().size(), 1, WindowTimeoutMs + 10000);
    QVERIFY(server.invokeAction(1, QStringLiteral("snooze-5")));
    // The program may be closed only once the snooze is on disk, as the next run knows of it from
    // there.
    QTRY_VERIFY_WITH_TIMEOUT(QFile::exists(first.dataDirectory() + QStringLiteral("/snoozed")), 10000);
    closeProgram(first);

    // Closed over the snooze's moment: it comes once at the next start, and the notice itself
    // is not caught up again.
    ProgramRun second(x_.display());
    // prepare() is not used again: it would write the event file and the mark anew, and this run
    // has to find them as the first one left them.
    second.shareSessionWith(first);
    second.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    second.setFakeTime(QDateTime(Day, QTime(10, 40)));
    QVERIFY2(second.start(), qPrintable(second.errorString()));
    // The mock lives on across the runs, so the count goes on from the first run's one call: 2
    // means a single new one.
    QTRY_COMPARE_WITH_TIMEOUT(server.notifyCalls().size(), 2, WindowTimeoutMs + 10000);
    QTest::qWait(QuietMs);
    QCOMPARE(server.notifyCalls().size(), 2);
    QVERIFY2(server.notifyCalls().at(1).body.startsWith(QLatin1String("Snoozed for 5 minutes\n")),
             qPrintable(server.notifyCalls().at(1).body));
    // The file goes once its snooze has been shown, which keeps the third run from showing it
    // again.
    QVERIFY(!QFile::exists(first.dataDirectory() + QStringLiteral("/snoozed")));
    QVERIFY2(x_.visibleWindows(second.pid(), ReminderName).isEmpty(), "the caught-up notice came as a box too");
    closeProgram(second);

    ProgramRun third(x_.display());
    third.shareSessionWith(first);
    third.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    third.setFakeTime(QDateTime(Day, QTime(10, 41)));
    const ShownWindow window = startAndWaitForWindow(x_, third);
    QVERIFY2(window, window.failure.constData());
    QTest::qWait(QuietMs);
    QCOMPARE(server.notifyCalls().size(), 2);
    closeProgram(third);
}

void TestNotifications::withoutAServerTheBoxComes_data()
{
    QTest::addColumn<QString>("server");
    QTest::newRow("no server on the bus") << QStringLiteral("none");
    QTest::newRow("a notification closed as expired") << QStringLiteral("expires");
    QTest::newRow("the server leaves the bus") << QStringLiteral("leaves");
    QTest::newRow("no answer in two seconds") << QStringLiteral("silent");
}

void TestNotifications::withoutAServerTheBoxComes()
{
    QFETCH(QString, server);
    MockNotificationServer mock;
    if (server != QLatin1String("none"))
        QVERIFY2(mock.start(bus_.address(), serverWithActions), qPrintable(mock.errorString()));
    // The delay is set before the program starts, so that its first Notify already meets it.
    if (server == QLatin1String("silent"))
        QVERIFY(mock.delayNotify(5));
    ProgramRun run(x_.display());
    prepare(run, QTime(10, 14, 50));
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    // These two rows need a notice the server has already accepted, as only then can it expire or
    // be lost with the server. In the other two the box has to come without any further step.
    if (server == QLatin1String("expires") || server == QLatin1String("leaves")) {
        QTRY_COMPARE_WITH_TIMEOUT(mock.notifyCalls().size(), 1, WindowTimeoutMs + 10000);
        // The protocol's reason 1 means expired, as against 2 for dismissed by the user, so the
        // notice may have gone unseen and a box has to follow.
        if (server == QLatin1String("expires"))
            QVERIFY(mock.closeNotification(1, 1));
        else
            mock.stop();
    }
    const quint64 box = x_.waitForWindow(run.pid(), ReminderName, WindowTimeoutMs + 10000);
    QVERIFY2(box, qPrintable(run.outcome()));
    QTest::qWait(QuietMs);
    // Falling back must not show the notice twice, for instance when a late answer still arrives
    // after the box is up.
    QCOMPARE(x_.visibleWindows(run.pid(), ReminderName).size(), 1);
    QVERIFY2(x_.closeWindow(box), qPrintable(x_.errorString()));
    // closeProgram() looks for any window of the run, so the box has to be off the screen first.
    QTRY_VERIFY_WITH_TIMEOUT(x_.visibleWindows(run.pid(), ReminderName).isEmpty(), WindowTimeoutMs);
    closeProgram(run);
}

// The test itself needs no GUI application: the windows belong to the program, which runs as a
// process of its own.
QTEST_GUILESS_MAIN(TestNotifications)
#include "tst_notifications.moc"
