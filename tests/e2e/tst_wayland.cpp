// End to end on Wayland: the program as a native client of a headless weston opens its
// calendar and an editor, shows a reminder when its faked clock reaches one, and ends cleanly.
// The windows are driven through the accessibility tree: a headless compositor has no pointer.
#include "harness.h"
#include "programrun.h"
#include "screenreader.h"
#include "sessionbus.h"
#include "storefile.h"
#include "westonserver.h"

#include <QtTest>

namespace {

// Ten seconds before the 10:00 event's reminder.
const QDateTime Start(QDate(2024, 3, 12), QTime(9, 59, 50));
// Long enough for the minute to turn on a loaded machine.
constexpr int ReminderTimeoutMs = 40000;

// A request of the program to the compositor in its protocol log: "rq xdg_toplevel@14.set_title(...)".
QRegularExpression request(const QString &pattern)
{
    return QRegularExpression(QStringLiteral("\\brq [a-z_0-9]+@\\d+\\.") + pattern);
}

} // namespace

// Keeps the compositor's log beside the screenshots when the test ends, for a reader of a failure.
class LogKeeper
{
public:
    explicit LogKeeper(const WestonServer &weston) : weston_(weston) {}
    ~LogKeeper()
    {
        QFile file(artefactPath(QStringLiteral("wayland-weston.log")));
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            file.write(weston_.log().toUtf8());
    }
    LogKeeper(const LogKeeper &) = delete;
    LogKeeper &operator=(const LogKeeper &) = delete;

private:
    const WestonServer &weston_;
};

class TestWayland : public QObject
{
    Q_OBJECT

private slots:
    void calendarEditorAndReminder();
};

void TestWayland::calendarEditorAndReminder()
{
    WestonServer weston;
    QVERIFY2(weston.start(), qPrintable(weston.errorString()));
    const LogKeeper keeper(weston);
    SessionBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));

    // No X display: the program must find the compositor alone.
    ProgramRun run{QString()};
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(), {storedEvent(1, QDate(2024, 3, 12), 10, 0, "Dentist", {0})}, &error),
             qPrintable(error));
    run.setFakeTime(Start);
    run.setEnvironment(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("wayland"));
    run.setEnvironment(QStringLiteral("WAYLAND_DISPLAY"), weston.socketPath());
    run.setEnvironment(QStringLiteral("DISPLAY"), QString());
    run.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    run.setEnvironment(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    // What Mesa's EGL keeps at exit is allocated from a driver it unloads again; only a whole
    // stack reaches the library the suppression names.
    run.setFullAllocationStacks();
    QVERIFY2(run.start(), qPrintable(run.errorString()));

    // The main window, with the app id of the desktop entry.
    const QRegularExpression newWindow = request(QStringLiteral("get_toplevel\\("));
    QVERIFY2(weston.waitForLog(newWindow, 1, WindowTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(
        weston.waitForLog(request(QStringLiteral("set_app_id\\(\"org\\.velmorin\\.Velmorin\"\\)")), 1, WindowTimeoutMs),
        qPrintable(weston.log()));

    ScreenReader reader(bus);
    QVERIFY2(reader.press(QStringLiteral("Open calendar")), qPrintable(reader.errorString() + run.outcome()));
    QVERIFY2(weston.waitForLog(newWindow, 2, WindowTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(reader.press(QStringLiteral("Tuesday 12 March 2024")), qPrintable(reader.errorString()));
    QVERIFY2(
        weston.waitForLog(request(QStringLiteral("set_title\\(\"Tuesday March, 12th 2024\"\\)")), 1, WindowTimeoutMs),
        qPrintable(run.outcome()));

    // 10:00 comes: the reminder box is a window of its own, titled "Reminder".
    QVERIFY2(weston.waitForLog(request(QStringLiteral("set_title\\(\"Reminder\"\\)")), 1, ReminderTimeoutMs),
             qPrintable(run.outcome()));
    QVERIFY2(reader.waitFor(QStringLiteral("Reminder")), qPrintable(reader.errorString()));
    QVERIFY2(reader.press(QStringLiteral("OK")), qPrintable(reader.errorString()));

    QVERIFY2(reader.press(QStringLiteral("Exit")), qPrintable(reader.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
    // Every window of the program got its app id, not only the first.
    QCOMPARE(weston.countInLog(request(QStringLiteral("set_app_id\\(\"org\\.velmorin\\.Velmorin\"\\)"))),
             weston.countInLog(newWindow));
}

QTEST_GUILESS_MAIN(TestWayland)
#include "tst_wayland.moc"
