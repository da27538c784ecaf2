// End to end: the clock button opens the month calendar, which pages, opens day editors and closes.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QDeadlineTimer>
#include <QtTest>

namespace {

// A Tuesday. March 2024 starts on a Friday and needs six grid rows, April starts on a Monday
// and needs five; the third row's Tuesday is the 12th in March and the 16th in April.
const QDateTime Start(QDate(2024, 3, 12), QTime(10, 0));
constexpr int TuesdayRow = 2;
constexpr int TuesdayColumn = 2;
const QString MarchTwelfth = QStringLiteral("^Tuesday March, 12th 2024$");
const QString AprilSixteenth = QStringLiteral("^Tuesday April, 16th 2024$");

// The calendar's bar is "Dismiss"'s height, which depends on the program's font; its buttons
// are at least 16 pixels high and wide, so points this far inside hit them whatever the font.
constexpr int BarInset = 8;
// A likely bar height, only for the height of the day grid above it; a wrong guess moves the
// cell centres by a few pixels in cells dozens of pixels high.
constexpr int BarGuess = 30;

enum class BarButton { PrevYear, PrevMonth, Dismiss, NextMonth, NextYear };

// A point on a button of the bar of a calendar window of size: the bar lies 5 pixels above
// the bottom; the arrows meet at a quarter and three quarters of the width, "Dismiss" is
// centred between them.
QPoint barPoint(QSize size, BarButton which)
{
    const int w = size.width();
    const int y = size.height() - 5 - BarInset;
    switch (which) {
    case BarButton::PrevYear:
        return {w / 4 - BarInset, y};
    case BarButton::PrevMonth:
        return {w / 4 + BarInset, y};
    case BarButton::Dismiss:
        return {w / 2, y};
    case BarButton::NextMonth:
        return {(3 * w) / 4 - BarInset, y};
    case BarButton::NextYear:
        return {(3 * w) / 4 + BarInset, y};
    }
    return {};
}

// The centre of the day cell at (row, column) of a calendar window of size showing a month of
// rows grid rows: title and day names take a twentieth of the height each, the grid the rest
// above the bar, shared over the remaining rows and columns as the calendar does.
QPoint cellCentre(QSize size, int rows, int row, int column)
{
    const int w = size.width();
    const int h = size.height();
    const int top = 2 * (h / 20);
    const int gridHeight = h - top - BarGuess - 10;
    int y = 0;
    for (int r = 0; r < row; ++r)
        y += (gridHeight - y) / (rows - r);
    const int rowHeight = (gridHeight - y) / (rows - row);
    int x = 0;
    for (int c = 0; c < column; ++c)
        x += (w - x) / (7 - c);
    const int columnWidth = (w - x) / (7 - column);
    return {x + columnWidth / 2, top + y + rowHeight / 2};
}

StoredEvent onceOn(const QDate &date, quint8 hour, quint8 minute, const QByteArray &comment)
{
    StoredEvent event;
    event.type = 1;
    event.year = static_cast<quint16>(date.year());
    event.month = static_cast<quint8>(date.month());
    event.day = static_cast<quint8>(date.day());
    event.hour = hour;
    event.minute = minute;
    event.comment = comment;
    return event;
}

StoredEvent everyWeekday(int weekday, quint8 hour, quint8 minute, const QByteArray &comment)
{
    StoredEvent event;
    event.type = 2;
    event.day_name = static_cast<quint8>(weekday);
    event.hour = hour;
    event.minute = minute;
    event.comment = comment;
    return event;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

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
    // main window, 0 on failure.
    quint64 startWithEvents(ProgramRun &run);
    // Presses the clock button of mainWindow and returns the calendar window that opens, 0 if none.
    quint64 openCalendar(ProgramRun &run, quint64 mainWindow);
    // A mapped window of pid that is none of known, named after nameRegex when it is not empty;
    // 0 when none shows up within timeoutMs.
    quint64 waitForNewWindow(qint64 pid, const QList<quint64> &known, const QString &nameRegex, int timeoutMs);
    // The window's size once it stops changing (Qt may still resize a window it has just mapped).
    QSize settledSize(quint64 window);
    // Clicks the Tuesday of the third row and returns the editor window named editorName, or 0.
    quint64 openEditor(ProgramRun &run, quint64 calendar, int rows, const QString &editorName);
    bool waitUntilGone(qint64 pid, quint64 window);

    XServer server_;
};

void TestCalendar::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

quint64 TestCalendar::startWithEvents(ProgramRun &run)
{
    if (!QDir().mkpath(run.dataDirectory()))
        return 0;
    const QList<StoredEvent> events{onceOn(QDate(2024, 3, 5), 9, 30, "Dentist"),
                                    onceOn(QDate(2024, 3, 12), 12, 30, "Lunch with Ada"),
                                    onceOn(QDate(2024, 3, 12), 8, 0, "Gym"), onceOn(QDate(2024, 4, 10), 8, 0, "Tax"),
                                    everyWeekday(5, 18, 0, "Choir")};
    QList<std::pair<QByteArray, QByteArray>> records{{"FREE LIST", QByteArray()},
                                                     {"MAX  USED", bigEndian(static_cast<qint32>(events.size()))}};
    for (qint32 id = 1; id <= events.size(); ++id)
        records.append({idKey(id), events.at(id - 1).encode()});
    QString error;
    if (!writeStoreFile(run.storeFile(), records, &error)) {
        qWarning("%s", qPrintable(error));
        return 0;
    }
    run.setFakeTime(Start);
    if (!run.start()) {
        qWarning("%s", qPrintable(run.errorString()));
        return 0;
    }
    const quint64 window = server_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    if (!window)
        qWarning("%s", qPrintable(server_.errorString() + QStringLiteral("; ") + run.outcome()));
    return window;
}

quint64 TestCalendar::openCalendar(ProgramRun &run, quint64 mainWindow)
{
    // The clock button takes all of the window's width but the "Exit" button's at its right.
    const QRect main = server_.geometry(mainWindow);
    if (!main.isValid() || !server_.click(mainWindow, QPoint(main.width() / 4, main.height() / 2)))
        return 0;
    return waitForNewWindow(run.pid(), {mainWindow}, QString(), WindowTimeoutMs);
}

quint64 TestCalendar::waitForNewWindow(qint64 pid, const QList<quint64> &known, const QString &nameRegex, int timeoutMs)
{
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        for (const quint64 window : server_.visibleWindows(pid, nameRegex)) {
            if (!known.contains(window))
                return window;
        }
        if (deadline.hasExpired())
            return 0;
        QTest::qWait(100);
    }
}

QSize TestCalendar::settledSize(quint64 window)
{
    QSize last = server_.geometry(window).size();
    for (int round = 0; round < 20; ++round) {
        QTest::qWait(100);
        const QSize now = server_.geometry(window).size();
        if (now == last && now.isValid())
            return now;
        last = now;
    }
    return last;
}

quint64 TestCalendar::openEditor(ProgramRun &run, quint64 calendar, int rows, const QString &editorName)
{
    const QSize size = server_.geometry(calendar).size();
    if (!server_.click(calendar, cellCentre(size, rows, TuesdayRow, TuesdayColumn)))
        return 0;
    return waitForNewWindow(run.pid(), {}, editorName, WindowTimeoutMs);
}

bool TestCalendar::waitUntilGone(qint64 pid, quint64 window)
{
    const QDeadlineTimer deadline(WindowTimeoutMs);
    while (server_.visibleWindows(pid).contains(window)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

void TestCalendar::opensPagesAndDismisses()
{
    ProgramRun run(server_.display());
    const quint64 mainWindow = startWithEvents(run);
    QVERIFY(mainWindow);
    const QByteArray storeBefore = readAll(run.storeFile());

    const quint64 calendar = openCalendar(run, mainWindow);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    const QSize size = settledSize(calendar);
    QVERIFY(size.isValid());
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("calendar-march-2024.png"))),
             qPrintable(server_.errorString()));

    // The clock picked the month: the cell of the 12th opens that day's editor. Each editor is
    // closed again before the next click, since it may lie over the calendar.
    quint64 editor = openEditor(run, calendar, 6, MarchTwelfth);
    QVERIFY2(editor, qPrintable(run.outcome()));
    QVERIFY2(server_.closeWindow(editor), qPrintable(server_.errorString()));
    QVERIFY(waitUntilGone(run.pid(), editor));

    QVERIFY(server_.click(calendar, barPoint(size, BarButton::NextMonth)));
    editor = openEditor(run, calendar, 5, AprilSixteenth);
    QVERIFY2(editor, qPrintable(run.outcome()));
    QVERIFY2(server_.closeWindow(editor), qPrintable(server_.errorString()));
    QVERIFY(waitUntilGone(run.pid(), editor));
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("calendar-april-2024.png"))),
             qPrintable(server_.errorString()));

    QVERIFY(server_.click(calendar, barPoint(size, BarButton::PrevMonth)));
    editor = openEditor(run, calendar, 6, MarchTwelfth);
    QVERIFY2(editor, qPrintable(run.outcome()));
    QVERIFY2(server_.closeWindow(editor), qPrintable(server_.errorString()));
    QVERIFY(waitUntilGone(run.pid(), editor));

    QVERIFY(server_.click(calendar, barPoint(size, BarButton::Dismiss)));
    QVERIFY2(waitUntilGone(run.pid(), calendar), "the calendar stayed after Dismiss");
    // The clock button works again.
    const quint64 again = openCalendar(run, mainWindow);
    QVERIFY2(again, qPrintable(run.outcome()));

    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(run.exitedWithZero(), qPrintable(run.outcome()));
    // Looking at the calendar and opening editors without saving reads the store only.
    QCOMPARE(readAll(run.storeFile()), storeBefore);
}

void TestCalendar::closeRequestAndExitWithWindowsOpen()
{
    ProgramRun run(server_.display());
    const quint64 mainWindow = startWithEvents(run);
    QVERIFY(mainWindow);

    const quint64 calendar = openCalendar(run, mainWindow);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    settledSize(calendar);
    // The title bar's close button counts as "Dismiss": the clock button opens a calendar again.
    QVERIFY2(server_.closeWindow(calendar), qPrintable(server_.errorString()));
    QVERIFY2(waitUntilGone(run.pid(), calendar), "the calendar stayed after a close request");
    const quint64 again = openCalendar(run, mainWindow);
    QVERIFY2(again, qPrintable(run.outcome()));
    settledSize(again);

    // Ending the program with a calendar and an editor open ends it cleanly (a sanitizer build
    // reports any window left undestroyed as a leak, and the exit status with it).
    const quint64 editor = openEditor(run, again, 6, MarchTwelfth);
    QVERIFY2(editor, qPrintable(run.outcome()));
    QVERIFY2(server_.closeWindow(mainWindow), qPrintable(server_.errorString()));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(run.exitedWithZero(), qPrintable(run.outcome()));
}

QTEST_GUILESS_MAIN(TestCalendar)
#include "tst_calendar.moc"
