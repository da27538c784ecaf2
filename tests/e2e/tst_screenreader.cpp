// End to end with a real screen-reader client: the running program's accessibility tree read
// over AT-SPI on a private session bus, and a day opened by pressing it as a screen reader does.
#include "harness.h"
#include "programrun.h"
#include "screenreader.h"
#include "sessionbus.h"
#include "storefile.h"
#include "xserver.h"

#include <QtTest>

namespace {

// A Tuesday; March 2024 starts on a Friday, so the grid's first five cells are empty.
const QDateTime Start(QDate(2024, 3, 12), QTime(10, 0));

} // namespace

class TestScreenReader : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void readsTheTreeAndPressesADay();

private:
    XServer server_;
};

void TestScreenReader::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestScreenReader::readsTheTreeAndPressesADay()
{
    SessionBus bus;
    QVERIFY2(bus.start(), qPrintable(bus.errorString()));
    ProgramRun run(server_.display());
    QString error;
    QVERIFY2(writeEventFile(run.storeFile(),
                            {storedEvent(1, QDate(2024, 3, 12), 12, 30, "Lunch with Ada"),
                             storedEvent(1, QDate(2024, 3, 12), 8, 0, "Gym"),
                             storedEvent(2, QDate(2024, 3, 5), 18, 0, "Choir")},
                            &error),
             qPrintable(error));
    run.setFakeTime(Start);
    run.setEnvironment(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), bus.address());
    // Qt waits for a screen reader to say it is there; the client here does not announce itself.
    run.setEnvironment(QStringLiteral("QT_LINUX_ACCESSIBILITY_ALWAYS_ON"), QStringLiteral("1"));
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());

    ScreenReader reader(bus);
    QVERIFY2(reader.press(QStringLiteral("Open calendar")), qPrintable(reader.errorString()));
    const quint64 calendar = server_.waitForNewWindow(run.pid(), {mainWindow}, QString(), WindowTimeoutMs);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    QVERIFY2(server_.focusWindow(calendar), qPrintable(server_.errorString()));
    QVERIFY2(reader.waitFor(QStringLiteral("Thursday 14 March 2024")), qPrintable(reader.errorString()));

    const QList<AccessibleNode> tree = reader.tree();
    QVERIFY2(!tree.isEmpty(), qPrintable(reader.errorString()));
    const AccessibleNode *clock = findNode(tree, QStringLiteral("Open calendar"));
    QVERIFY(clock);
    QCOMPARE(clock->role, QStringLiteral("push button"));
    QCOMPARE(clock->description, QStringLiteral("Tue Mar 12 2024 10:00 AM"));
    QVERIFY(findNode(tree, QStringLiteral("March 2024")));
    for (const char *arrow : {"Previous year", "Previous month", "Next month", "Next year"})
        QVERIFY2(findNode(tree, QLatin1String(arrow)), arrow);

    const AccessibleNode *twelfth = findNode(tree, QStringLiteral("Tuesday 12 March 2024"));
    QVERIFY(twelfth);
    QCOMPARE(twelfth->role, QStringLiteral("push button"));
    QCOMPARE(twelfth->description,
             QStringLiteral("3 events: 08:00 AM - Gym; 12:30 PM - Lunch with Ada; 06:00 PM - Choir"));
    QVERIFY(twelfth->actions.contains(QStringLiteral("Press")));
    // The calendar opens with the focus on today, which a screen reader announces.
    QVERIFY(twelfth->focused);
    QCOMPARE(findNode(tree, QStringLiteral("Friday 1 March 2024"))->description, QStringLiteral("no events"));
    // Every day has a cell of its own, and the empty cells before the 1st say nothing.
    int days = 0;
    int silent = 0;
    for (const AccessibleNode &node : tree) {
        if (node.name.endsWith(QStringLiteral(" March 2024")) && node.role == QStringLiteral("push button"))
            ++days;
        if (node.role == QStringLiteral("push button") && node.name.isEmpty()) {
            ++silent;
            QVERIFY(node.actions.isEmpty());
        }
    }
    QCOMPARE(days, 31);
    QCOMPARE(silent, 42 - 31);

    // Pressing the day opens its editor, exactly as a click does.
    QVERIFY2(reader.press(QStringLiteral("Tuesday 12 March 2024")), qPrintable(reader.errorString()));
    QVERIFY2(server_.waitForWindow(run.pid(), QStringLiteral("^Tuesday March, 12th 2024$"), WindowTimeoutMs),
             qPrintable(run.outcome()));
    QVERIFY2(reader.waitFor(QStringLiteral("Event hour")), qPrintable(reader.errorString()));
    const QList<AccessibleNode> withEditor = reader.tree();
    QVERIFY(findNode(withEditor, QStringLiteral("Tuesday March, 12th 2024")));
    const AccessibleNode *hour = findNode(withEditor, QStringLiteral("Event hour"));
    QCOMPARE(hour->role, QStringLiteral("spin button"));
    QCOMPARE(hour->value.toDouble(), 8.0);
    QCOMPARE(findNode(withEditor, QStringLiteral("Event minute"))->value.toDouble(), 0.0);
    QVERIFY(findNode(withEditor, QStringLiteral("Notice hours and minutes ahead")));
    QVERIFY(findNode(withEditor, QStringLiteral("Every Tuesday")));
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("screenreader-editor.png"))),
             qPrintable(server_.errorString()));

    // "Exit", pressed through the tree, ends the program with the calendar and editor open.
    QVERIFY2(reader.press(QStringLiteral("Exit")), qPrintable(reader.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestScreenReader)
#include "tst_screenreader.moc"
