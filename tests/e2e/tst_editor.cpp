// End to end: an event saved with the editor's defaults from a calendar day is stored, reminded of and listed.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "xserver.h"

#include <QDeadlineTimer>
#include <QRegularExpression>
#include <QtTest>

namespace {

const QString ReminderName = QStringLiteral("^Reminder$");

// The second run starts this long before the notice is due: time for the program to come up
// (it schedules from the moment it starts), little enough to keep the case quick.
constexpr qint64 LeadMs = 6000;

// The editor's margin: the buttons stand this far above the bottom, the list this far below
// the top and twice this far from the right edge.
constexpr int EditorMargin = 10;
// A button is the font's height + 6 pixels high, so a point this far above its bottom edge
// lies on it whatever the font.
constexpr int ButtonInset = 5;

// The calendar's bar is "Dismiss"'s height, which depends on the program's font; points this
// far inside its buttons hit them whatever the font (the arrows are at least 16 pixels).
constexpr int BarInset = 8;
// A likely bar height, used only for the height of the day grid above it; a wrong guess moves
// the cell centres by a few pixels in cells dozens of pixels high.
constexpr int BarGuess = 30;

// Where a day stands in its month's grid of 7 columns, Sunday first.
struct GridPlace
{
    int row = 0;
    int column = 0;
    int rows = 0; // rows the month needs: 4, 5 or 6
};

GridPlace gridPlace(const QDate &date)
{
    const int firstCell = QDate(date.year(), date.month(), 1).dayOfWeek() % 7;
    const int cell = firstCell + date.day() - 1;
    const int lastCell = firstCell + date.daysInMonth() - 1;
    return {cell / 7, cell % 7, lastCell < 28 ? 4 : lastCell < 35 ? 5 : 6};
}

// The centre of the day cell at place in a calendar window of size: title and day names take a
// twentieth of the height each, the grid the rest above the bar, shared over the remaining
// rows and columns as the calendar shares it.
QPoint cellCentre(QSize size, const GridPlace &place)
{
    const int w = size.width();
    const int h = size.height();
    const int top = 2 * (h / 20);
    const int gridHeight = h - top - BarGuess - 10;
    int y = 0;
    for (int r = 0; r < place.row; ++r)
        y += (gridHeight - y) / (place.rows - r);
    const int rowHeight = (gridHeight - y) / (place.rows - place.row);
    int x = 0;
    for (int c = 0; c < place.column; ++c)
        x += (w - x) / (7 - c);
    const int columnWidth = (w - x) / (7 - place.column);
    return {x + columnWidth / 2, top + y + rowHeight / 2};
}

// "Dismiss" is centred in the calendar's bar, 5 pixels above the bottom.
QPoint calendarDismiss(QSize size)
{
    return {size.width() / 2, size.height() - 5 - BarInset};
}

// The editor's buttons are centred on one to four fifths of its width, in the order Save,
// Dismiss, Delete, Deselect, along the bottom.
enum class EditorButton { Save = 1, Dismiss = 2, Delete = 3, Deselect = 4 };

QPoint editorButton(QSize size, EditorButton which)
{
    return {static_cast<int>(which) * (size.width() / 5), size.height() - EditorMargin - ButtonInset};
}

// A point on the first row of the editor's list, which fills the window's right side below the
// top margin.
QPoint firstListRow(QSize size)
{
    return {size.width() - 2 * EditorMargin - 20, EditorMargin + 8};
}

// The clock button takes all of the main window's width but the "Exit" button's at its right;
// "Exit" fills the window's height.
QPoint clockButton(QSize size)
{
    return {size.width() / 4, size.height() / 2};
}

QPoint exitButton(QSize size)
{
    return {size.width() - 10, size.height() / 2};
}

// The event a fresh editor saves for date: Individual, 08:00, empty text, a 10-minute notice.
QByteArray defaultEventRecord(const QDate &date)
{
    StoredEvent event;
    event.type = 1;
    event.year = static_cast<quint16>(date.year());
    event.month = static_cast<quint8>(date.month());
    event.day = static_cast<quint8>(date.day());
    event.hour = 8;
    event.minute = 0;
    event.notify = {10};
    return event.encode();
}

QString describe(const QMap<QByteArray, QByteArray> &records)
{
    QStringList lines;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        lines << QString::fromLatin1(it.key().toHex(' ') + " = " + it.value().toHex(' '));
    return lines.join(QStringLiteral("; "));
}

QString fileTag()
{
    QString tag = QString::fromLatin1(QTest::currentDataTag());
    tag.replace(QRegularExpression(QStringLiteral("[^A-Za-z0-9]+")), QStringLiteral("-"));
    return tag;
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

class TestEditor : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void savesDefaultsForClickedDay_data();
    void savesDefaultsForClickedDay();
    void savedEventRemindsAndIsListed_data();
    void savedEventRemindsAndIsListed();

private:
    void addDays();
    // Presses the clock button of mainWindow; the calendar window that opens, once its size has
    // settled, or 0.
    quint64 openCalendar(ProgramRun &run, quint64 mainWindow, QSize *size);
    // Clicks the cell of date in calendar; the editor window named caption, once its size has
    // settled, or 0.
    quint64 openEditor(ProgramRun &run, quint64 calendar, QSize calendarSize, const QDate &date, const QString &caption,
                       QSize *size);
    // A mapped window of pid that is none of known, named after nameRegex when it is not empty;
    // 0 when none shows up in time.
    quint64 waitForNewWindow(qint64 pid, const QList<quint64> &known, const QString &nameRegex);
    // The window's size once it stops changing (Qt may still resize a window it has just mapped).
    QSize settledSize(quint64 window);
    bool waitUntilGone(qint64 pid, quint64 window);

    XServer server_;
    // The event file each day's first case left behind, by data tag, for the second case.
    QMap<QByteArray, QByteArray> savedStores_;
};

void TestEditor::initTestCase()
{
    QVERIFY2(server_.start(), qPrintable(server_.errorString()));
}

void TestEditor::addDays()
{
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QString>("caption");
    // December 2026 starts on a Tuesday and needs five rows; August 2026 starts on a Saturday
    // and needs six, its 31st alone in the last but one column of the last row.
    QTest::newRow("Tuesday in a five-row month")
        << QDate(2026, 12, 22) << QStringLiteral("Tuesday December, 22nd 2026");
    QTest::newRow("Monday in the last of six rows") << QDate(2026, 8, 31) << QStringLiteral("Monday August, 31st 2026");
}

quint64 TestEditor::openCalendar(ProgramRun &run, quint64 mainWindow, QSize *size)
{
    const QRect main = server_.geometry(mainWindow);
    if (!main.isValid() || !server_.click(mainWindow, clockButton(main.size())))
        return 0;
    const quint64 calendar = waitForNewWindow(run.pid(), {mainWindow}, QString());
    if (calendar)
        *size = settledSize(calendar);
    return size->isValid() ? calendar : 0;
}

quint64 TestEditor::openEditor(ProgramRun &run, quint64 calendar, QSize calendarSize, const QDate &date,
                               const QString &caption, QSize *size)
{
    if (!server_.click(calendar, cellCentre(calendarSize, gridPlace(date))))
        return 0;
    const quint64 editor = waitForNewWindow(run.pid(), {calendar}, QLatin1Char('^') + caption + QLatin1Char('$'));
    if (editor)
        *size = settledSize(editor);
    return size->isValid() ? editor : 0;
}

quint64 TestEditor::waitForNewWindow(qint64 pid, const QList<quint64> &known, const QString &nameRegex)
{
    const QDeadlineTimer deadline(WindowTimeoutMs);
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

QSize TestEditor::settledSize(quint64 window)
{
    QSize last = server_.geometry(window).size();
    for (int round = 0; round < 20; ++round) {
        QTest::qWait(100);
        const QSize now = server_.geometry(window).size();
        if (now == last && now.isValid())
            return now;
        last = now;
    }
    return QSize();
}

bool TestEditor::waitUntilGone(qint64 pid, quint64 window)
{
    const QDeadlineTimer deadline(WindowTimeoutMs);
    while (server_.visibleWindows(pid).contains(window)) {
        if (deadline.hasExpired())
            return false;
        QTest::qWait(100);
    }
    return true;
}

void TestEditor::savesDefaultsForClickedDay_data()
{
    addDays();
}

void TestEditor::savesDefaultsForClickedDay()
{
    QFETCH(QDate, date);
    QFETCH(QString, caption);

    // An hour after the default event's time, so its notice is past when it is saved.
    ProgramRun run(server_.display());
    run.setFakeTime(QDateTime(date, QTime(9, 0)));
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    const quint64 mainWindow = server_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    QVERIFY2(mainWindow, qPrintable(server_.errorString() + QStringLiteral("; ") + run.outcome()));
    settledSize(mainWindow);

    QSize calendarSize;
    const quint64 calendar = openCalendar(run, mainWindow, &calendarSize);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    QSize editorSize;
    const quint64 editor = openEditor(run, calendar, calendarSize, date, caption, &editorSize);
    QVERIFY2(editor, qPrintable(QStringLiteral("no editor named \"%1\"; ").arg(caption) + run.outcome()));

    QVERIFY(server_.click(editor, editorButton(editorSize, EditorButton::Save)));
    // The saved event is now the list's only row: for people to look at.
    QTest::qWait(300);
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("editor-saved-%1.png").arg(fileTag()))),
             qPrintable(server_.errorString()));
    QVERIFY(server_.click(editor, editorButton(editorSize, EditorButton::Dismiss)));
    QVERIFY2(waitUntilGone(run.pid(), editor), "the editor stayed after Dismiss");
    QVERIFY(server_.click(calendar, calendarDismiss(calendarSize)));
    QVERIFY2(waitUntilGone(run.pid(), calendar), "the calendar stayed after Dismiss");

    const QRect main = server_.geometry(mainWindow);
    QVERIFY(main.isValid());
    QVERIFY(server_.click(mainWindow, exitButton(main.size())));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(run.exitedWithZero(), qPrintable(run.outcome()));

    QMap<QByteArray, QByteArray> records;
    QString error;
    QVERIFY2(readStoreRecords(run.storeFile(), &records, &error), qPrintable(error));
    // One event under id 1, the first id handed out, and no id free.
    const QByteArray expected = defaultEventRecord(date);
    QCOMPARE(expected.size(), 20 + 1 + 4);
    const QMap<QByteArray, QByteArray> wanted{
        {idKey(1), expected}, {"MAX  USED", bigEndian(1)}, {"FREE LIST", QByteArray()}};
    QVERIFY2(records == wanted,
             qPrintable(QStringLiteral("store: %1\nwanted: %2").arg(describe(records), describe(wanted))));
    savedStores_.insert(QTest::currentDataTag(), readAll(run.storeFile()));
}

void TestEditor::savedEventRemindsAndIsListed_data()
{
    addDays();
}

void TestEditor::savedEventRemindsAndIsListed()
{
    QFETCH(QDate, date);
    QFETCH(QString, caption);

    ProgramRun run(server_.display());
    QVERIFY(QDir().mkpath(run.dataDirectory()));
    const QByteArray saved = savedStores_.value(QTest::currentDataTag());
    if (!saved.isEmpty()) {
        QFile file(run.storeFile());
        QVERIFY(file.open(QIODevice::WriteOnly));
        QCOMPARE(file.write(saved), saved.size());
    } else {
        // Run alone: the store the first case checked, made here.
        QString error;
        QVERIFY2(writeStoreFile(
                     run.storeFile(),
                     {{"FREE LIST", QByteArray()}, {"MAX  USED", bigEndian(1)}, {idKey(1), defaultEventRecord(date)}},
                     &error),
                 qPrintable(error));
    }

    // The 10-minute notice of the 08:00 event is due at 07:50.
    run.setFakeTime(QDateTime(date, QTime(7, 50)).addMSecs(-LeadMs));
    QVERIFY2(run.start(), qPrintable(run.errorString()));
    const quint64 box = server_.waitForWindow(run.pid(), ReminderName, LeadMs + WindowTimeoutMs);
    QVERIFY2(box, qPrintable(server_.errorString() + QStringLiteral("; ") + run.outcome()));
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("editor-reminder-%1.png").arg(fileTag()))),
             qPrintable(server_.errorString()));
    QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));
    QVERIFY2(waitUntilGone(run.pid(), box), "the reminder stayed after a close request");

    // With the box gone the main window is the program's only one.
    const quint64 mainWindow = server_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    QVERIFY2(mainWindow, qPrintable(server_.errorString()));
    QSize calendarSize;
    const quint64 calendar = openCalendar(run, mainWindow, &calendarSize);
    QVERIFY2(calendar, qPrintable(run.outcome()));
    QSize editorSize;
    const quint64 editor = openEditor(run, calendar, calendarSize, date, caption, &editorSize);
    QVERIFY2(editor, qPrintable(QStringLiteral("no editor named \"%1\"; ").arg(caption) + run.outcome()));
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("editor-listed-%1.png").arg(fileTag()))),
             qPrintable(server_.errorString()));

    // The list can be seen from outside only through what its rows do: highlighting the first
    // row enables "Delete", which then takes that row's event out of the store. Were the list
    // empty, the click would highlight nothing and "Delete" would stay disabled.
    QVERIFY(server_.click(editor, firstListRow(editorSize)));
    QVERIFY(server_.click(editor, editorButton(editorSize, EditorButton::Delete)));
    QVERIFY(server_.click(editor, editorButton(editorSize, EditorButton::Dismiss)));
    QVERIFY2(waitUntilGone(run.pid(), editor), "the editor stayed after Dismiss");
    QVERIFY(server_.click(calendar, calendarDismiss(calendarSize)));
    QVERIFY2(waitUntilGone(run.pid(), calendar), "the calendar stayed after Dismiss");
    const QRect main = server_.geometry(mainWindow);
    QVERIFY(main.isValid());
    QVERIFY(server_.click(mainWindow, exitButton(main.size())));
    QVERIFY2(run.waitForExit(ExitTimeoutMs), qPrintable(run.outcome()));
    QVERIFY2(run.exitedWithZero(), qPrintable(run.outcome()));

    QMap<QByteArray, QByteArray> records;
    QString error;
    QVERIFY2(readStoreRecords(run.storeFile(), &records, &error), qPrintable(error));
    // The listed row was the stored event: its record is gone and its id is free again.
    const QMap<QByteArray, QByteArray> wanted{{"MAX  USED", bigEndian(1)}, {"FREE LIST", bigEndian(1)}};
    QVERIFY2(records == wanted,
             qPrintable(QStringLiteral("the editor's first row did not delete the stored event; store: %1\nwanted: %2")
                            .arg(describe(records), describe(wanted))));
}

QTEST_GUILESS_MAIN(TestEditor)
#include "tst_editor.moc"
