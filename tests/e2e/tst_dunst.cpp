// End to end against a real notification server: dunst on the test's X display and private bus,
// read back and worked with dunstctl as a user's keys would. The real program under a faked clock
// sends its notices there; a click opens the day's editor, a close ends the notice without a box.
#include "harness.h"
#include "programrun.h"
#include "sessionbus.h"
#include "stopprocess.h"
#include "storefile.h"
#include "xserver.h"

#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDir>
#include <QTemporaryDir>
#include <QtTest>

namespace {
const QDate Day(2024, 3, 5);
} // namespace

class TestDunst : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void noticesThroughDunst();

private:
    // dunstctl with arguments, on the private bus; its standard output.
    QString dunstctl(const QStringList &arguments);
    int displayed() { return dunstctl({QStringLiteral("count"), QStringLiteral("displayed")}).trimmed().toInt(); }

    XServer x_;
    SessionBus bus_;
    QTemporaryDir dunstHome_;
    QProcess dunst_;
};

void TestDunst::initTestCase()
{
    QVERIFY2(x_.start(), qPrintable(x_.errorString()));
    QVERIFY2(bus_.start(), qPrintable(bus_.errorString()));
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("PATH"), qEnvironmentVariable("PATH", QStringLiteral("/usr/bin:/bin")));
    environment.insert(QStringLiteral("HOME"), dunstHome_.path());
    environment.insert(QStringLiteral("XDG_CONFIG_HOME"), dunstHome_.path());
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), bus_.runtimeDirectory());
    environment.insert(QStringLiteral("DISPLAY"), x_.display());
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    dunst_.setProcessEnvironment(environment);
    dunst_.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    // The built-in configuration: critical notifications stay until the user closes them.
    dunst_.start(QStringLiteral("dunst"), {QStringLiteral("-config"), QStringLiteral("/dev/null")});
    QVERIFY2(dunst_.waitForStarted(), qPrintable(dunst_.errorString()));
    QDBusConnection bus = QDBusConnection::connectToBus(bus_.address(), QStringLiteral("dunst-test"));
    QTRY_VERIFY_WITH_TIMEOUT(bus.interface()->isServiceRegistered(QStringLiteral("org.freedesktop.Notifications")),
                             WindowTimeoutMs);
}

void TestDunst::cleanupTestCase()
{
    QDBusConnection::disconnectFromBus(QStringLiteral("dunst-test"));
    stopProcess(dunst_);
}

QString TestDunst::dunstctl(const QStringList &arguments)
{
    QProcess process;
    QProcessEnvironment environment = dunst_.processEnvironment();
    process.setProcessEnvironment(environment);
    process.start(QStringLiteral("dunstctl"), arguments);
    if (!process.waitForFinished(10000))
        return QString();
    return QString::fromLocal8Bit(process.readAllStandardOutput());
}

void TestDunst::noticesThroughDunst()
{
    ProgramRun run(x_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(),
                            {storedEvent(1, Day, 10, 15, "Dentist", {0}), storedEvent(1, Day, 10, 15, "Call Ann", {0})},
                            &error),
             qPrintable(error));
    QVERIFY(writeFileContents(run.dataDirectory() + QStringLiteral("/settings"), "notifications = on\n"));
    run.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus_.address());
    // A last run ended a minute before the start: a slow start still brings the notices.
    QVERIFY(writeReminderMark(run.dataDirectory(), QDateTime(Day, QTime(10, 13, 50))));
    run.setFakeTime(QDateTime(Day, QTime(10, 14, 50)));
    const ShownWindow window = startAndWaitForWindow(x_, run);
    QVERIFY2(window, window.failure.constData());

    // The minute's two notices are up in dunst, and no box beside them.
    QTRY_COMPARE_WITH_TIMEOUT(displayed(), 2, WindowTimeoutMs + 10000);
    QVERIFY(x_.visibleWindows(run.pid(), ReminderName).isEmpty());

    // A click on it (the default action) opens the editor of its day and ends the notification.
    dunstctl({QStringLiteral("action")});
    const quint64 editor = x_.waitForWindow(run.pid(), QStringLiteral("March, 5th 2024"), WindowTimeoutMs);
    QVERIFY2(editor, qPrintable(run.outcome()));
    QTRY_COMPARE_WITH_TIMEOUT(displayed(), 1, WindowTimeoutMs);

    // The other one, closed by the user, is over: no box comes.
    const QString history = dunstctl({QStringLiteral("history")});
    QVERIFY2(history.contains(QLatin1String("Reminder")), qPrintable(history));
    dunstctl({QStringLiteral("close")});
    QTRY_COMPARE_WITH_TIMEOUT(displayed(), 0, WindowTimeoutMs);
    QTest::qWait(QuietMs);
    QVERIFY2(x_.visibleWindows(run.pid(), ReminderName).isEmpty(), "a box came after the notification was closed");

    QVERIFY2(x_.closeWindow(window), qPrintable(x_.errorString()));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestDunst)
#include "tst_dunst.moc"
