// End to end: the clock button opens the month calendar, which pages, opens day editors and closes.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "windowlayout.h"
#include "xserver.h"

#include <QtTest>

namespace {

// A Tuesday. March 2024 starts on a Friday and needs six grid rows, April starts on a Monday
// and needs five; the third row's Tuesday is the 12th in March and the 16th in April.
const QDateTime Start(QDate(2024, 3, 12), QTime(10, 0));
constexpr int TuesdayRow = 2;
constexpr int TuesdayColumn = 2;
const QString MarchTwelfth = QStringLiteral("^Tuesday March, 12th 2024$");
const QString AprilSixteenth = QStringLiteral("^Tuesday April, 16th 2024$");

} // namespace

class TestCalendar : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void opensPagesAndDismisses();
    void closeRequestAndExitWithWindowsOpen();

private:
    // Starts run on a store of a few March and April events (none with a notice) and returns its
    // main window, 0 with the reason on failure.
    ShownWindow startWithEvents(ProgramRun &run);
    // Presses the clock button of mainWindow and returns the calendar window that opens, 0 if none.
    quint64 openCalendar(ProgramRun &run, quint64 mainWindow);
    // Clicks the Tuesday of the third row and returns the editor window named editorName, or 0.
    quint64 openEditor(ProgramRun &run, quint64 calendar, int rows, const QString &editorName);
    // Opens the editor as openEditor() does and closes it again, since it may lie over the
    // calendar; the test has failed when it does not open or does not go.
    void openAndCloseEditor(ProgramRun &run, quint64 calendar, int rows, const QString &editorName);

    XServer server_;
};

void TestCalendar::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

ShownWindow TestCalendar::startWithEvents(ProgramRun &run)
{
    const QList<StoredEvent> events{
        storedEvent(1, QDate(2024, 3, 5), 9, 30, "Dentist"),
        storedEvent(1, QDate(2024, 3, 12), 12, 30, "Lunch with Ada"), storedEvent(1, QDate(2024, 3, 12), 8, 0, "Gym"),
        storedEvent(1, QDate(2024, 4, 10), 8, 0, "Tax"), storedEvent(2, QDate(2024, 3, 8), 18, 0, "Choir")};
    QString error;
    if (!writeEventFile(run.storeFile(), events, &error))
        return {0, error.toLocal8Bit()};
    run.setFakeTime(Start);
    return startAndWaitForWindow(server_, run);
}

quint64 TestCalendar::openCalendar(ProgramRun &run, quint64 mainWindow)
{
    const QRect main = server_.geometry(mainWindow);
    if (!main.isValid() || !server_.click(mainWindow, clockButton(main.size())))
        return 0;
    return server_.waitForNewWindow(run.pid(), {mainWindow}, QString(), WindowTimeoutMs);
}

quint64 TestCalendar::openEditor(ProgramRun &run, quint64 calendar, int rows, const QString &editorName)
{
    const QSize size = server_.geometry(calendar).size();
    if (!server_.click(calendar, cellCentre(size, GridPlace{TuesdayRow, TuesdayColumn, rows})))
        return 0;
    return server_.waitForNewWindow(run.pid(), {}, editorName, WindowTimeoutMs);
}

void TestCalendar::openAndCloseEditor(ProgramRun &run, quint64 calendar, int rows, const QString &editorName)
{
    const quint64 editor = openEditor(run, calendar, rows, editorName);
    QVERIFY2(editor, qPrintable(run.outcome()));
    QVERIFY2(server_.closeWindow(editor), qPrintable(server_.errorString()));
    QVERIFY(server_.waitUntilGone(run.pid(), editor, WindowTimeoutMs));
}

void TestCalendar::opensPagesAndDismisses()
{
    ProgramRun run(server_.display());
    const ShownWindow mainWindow = startWithEvents(run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());
    const QByteArray storeBefore = fileContents(run.storeFile());

    const quint64 calendar = openCalendar(run, mainWindow);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    const QSize size = server_.settledSize(calendar);
    QVERIFY(size.isValid());
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("calendar-march-2024.png"))),
             qPrintable(server_.errorString()));

    // The clock picked the month: the cell of the 12th opens that day's editor. Each editor is
    // closed again before the next click, since it may lie over the calendar.
    openAndCloseEditor(run, calendar, 6, MarchTwelfth);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(server_.click(calendar, barPoint(size, BarButton::NextMonth)));
    openAndCloseEditor(run, calendar, 5, AprilSixteenth);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("calendar-april-2024.png"))),
             qPrintable(server_.errorString()));

    QVERIFY(server_.click(calendar, barPoint(size, BarButton::PrevMonth)));
    openAndCloseEditor(run, calendar, 6, MarchTwelfth);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(server_.click(calendar, barPoint(size, BarButton::Dismiss)));
    QVERIFY2(server_.waitUntilGone(run.pid(), calendar, WindowTimeoutMs), "the calendar stayed after Dismiss");
    // The clock button works again.
    const quint64 again = openCalendar(run, mainWindow);
    QVERIFY2(again, qPrintable(run.outcome()));

    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
    // Looking at the calendar and opening editors without saving reads the store only.
    QCOMPARE(fileContents(run.storeFile()), storeBefore);
}

void TestCalendar::closeRequestAndExitWithWindowsOpen()
{
    ProgramRun run(server_.display());
    const ShownWindow mainWindow = startWithEvents(run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());

    const quint64 calendar = openCalendar(run, mainWindow);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    server_.settledSize(calendar);
    // The title bar's close button counts as "Dismiss": the clock button opens a calendar again.
    QVERIFY2(server_.closeWindow(calendar), qPrintable(server_.errorString()));
    QVERIFY2(server_.waitUntilGone(run.pid(), calendar, WindowTimeoutMs), "the calendar stayed after a close request");
    const quint64 again = openCalendar(run, mainWindow);
    QVERIFY2(again, qPrintable(run.outcome()));
    server_.settledSize(again);

    // Ending the program with a calendar and an editor open ends it cleanly (a sanitizer build
    // reports any window left undestroyed as a leak, and the exit status with it).
    const quint64 editor = openEditor(run, again, 6, MarchTwelfth);
    QVERIFY2(editor, qPrintable(run.outcome()));
    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
