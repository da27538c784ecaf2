// End to end: "Start at login" in the main window's context menu writes and removes the
// autostart entry, and the command line sees the same state.
#include "harness.h"
#include "programrun.h"
#include "windowlayout.h"
#include "xserver.h"

#include <QtTest>

class TestStartAtLogin : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void menuTurnsItOnAndOff();

private:
    // Opens the context menu on the clock button and chooses its first item, "Start at login".
    bool clickStartAtLogin(qint64 pid, quint64 mainWindow);
    // What `velmorin --autostart status` prints for home.
    QByteArray statusFor(const QString &home);

    XServer server_;
};

void TestStartAtLogin::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

bool TestStartAtLogin::clickStartAtLogin(qint64 pid, quint64 mainWindow)
{
    if (!server_.click(mainWindow, clockButton(server_.geometry(mainWindow).size()), 3))
        return false;
    const quint64 menu = server_.waitForNewWindow(pid, {mainWindow}, QString(), WindowTimeoutMs);
    if (!menu)
        return false;
    // A menu opened with the mouse has no current item yet; the first arrow down selects the first.
    return server_.pressKeys({QStringLiteral("Down"), QStringLiteral("Return")}) &&
           server_.waitUntilGone(pid, menu, WindowTimeoutMs);
}

QByteArray TestStartAtLogin::statusFor(const QString &home)
{
    QProcess status;
    QProcessEnvironment environment;
    environment.insert(QStringLiteral("HOME"), home);
    status.setProcessEnvironment(environment);
    status.start(ProgramRun::binary(), {QStringLiteral("--autostart"), QStringLiteral("status")});
    status.waitForFinished();
    return status.readAllStandardOutput();
}

void TestStartAtLogin::menuTurnsItOnAndOff()
{
    ProgramRun run(server_.display());
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());
    const QSize size = server_.settledSize(mainWindow);
    const QString entry = run.home() + QStringLiteral("/.config/autostart/org.velmorin.Velmorin.desktop");
    QCOMPARE(statusFor(run.home()), QByteArray("off\n"));

    QVERIFY2(clickStartAtLogin(run.pid(), mainWindow), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo::exists(entry), WindowTimeoutMs);
    QCOMPARE(statusFor(run.home()), QByteArray("on\n"));

    QVERIFY2(clickStartAtLogin(run.pid(), mainWindow), qPrintable(server_.errorString()));
    QTRY_VERIFY_WITH_TIMEOUT(!QFileInfo::exists(entry), WindowTimeoutMs);
    QCOMPARE(statusFor(run.home()), QByteArray("off\n"));

    // The menu leaves the window as it was.
    QCOMPARE(server_.geometry(mainWindow).size(), size);
    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestStartAtLogin)
#include "tst_startatlogin.moc"
