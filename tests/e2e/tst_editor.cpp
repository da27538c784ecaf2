// End to end: an event saved with the editor's defaults from a calendar day is stored, reminded of and listed.
#include "harness.h"
#include "programrun.h"
#include "storefile.h"
#include "windowlayout.h"
#include "xserver.h"

#include <QtTest>

namespace {

// The second run starts this long before the notice is due: time for the program to come up
// (it schedules from the moment it starts), little enough to keep the case quick.
constexpr qint64 LeadMs = 6000;

// The event a fresh editor saves for date: Individual, 08:00, empty text, a 10-minute notice.
StoredEvent defaultEvent(const QDate &date)
{
    return storedEvent(1, date, 8, 0, QByteArray(), {10});
}

QString describe(const QMap<QByteArray, QByteArray> &records)
{
    QStringList lines;
    for (auto it = records.cbegin(); it != records.cend(); ++it)
        lines << QString::fromLatin1(it.key().toHex(' ') + " = " + it.value().toHex(' '));
    return lines.join(QStringLiteral("; "));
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
    // The calendar and the day's editor that openDay() opened, with their settled sizes.
    struct DayWindows
    {
        quint64 calendar = 0;
        QSize calendarSize;
        quint64 editor = 0;
        QSize editorSize;
    };
    // Opens the calendar from mainWindow and in it the editor of date, named caption; the test
    // has failed when either does not open.
    void openDay(ProgramRun &run, quint64 mainWindow, const QDate &date, const QString &caption, DayWindows *day);
    // Dismisses the day's editor and calendar with their buttons, waiting until each is gone, then
    // presses "Exit" and waits for run to end with status 0; the test has failed when a step fails.
    void dismissAllAndExit(ProgramRun &run, quint64 mainWindow, const DayWindows &day);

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
    const quint64 calendar = server_.waitForNewWindow(run.pid(), {mainWindow}, QString(), WindowTimeoutMs);
    if (calendar)
        *size = server_.settledSize(calendar);
    return size->isValid() ? calendar : 0;
}

quint64 TestEditor::openEditor(ProgramRun &run, quint64 calendar, QSize calendarSize, const QDate &date,
                               const QString &caption, QSize *size)
{
    if (!server_.click(calendar, cellCentre(calendarSize, gridPlace(date))))
        return 0;
    const quint64 editor =
        server_.waitForNewWindow(run.pid(), {calendar}, QLatin1Char('^') + caption + QLatin1Char('$'), WindowTimeoutMs);
    if (editor)
        *size = server_.settledSize(editor);
    return size->isValid() ? editor : 0;
}

void TestEditor::openDay(ProgramRun &run, quint64 mainWindow, const QDate &date, const QString &caption,
                         DayWindows *day)
{
    day->calendar = openCalendar(run, mainWindow, &day->calendarSize);
    QVERIFY2(day->calendar, qPrintable(run.outcome()));
    day->editor = openEditor(run, day->calendar, day->calendarSize, date, caption, &day->editorSize);
    QVERIFY2(day->editor, qPrintable(QStringLiteral("no editor named \"%1\"; ").arg(caption) + run.outcome()));
}

void TestEditor::dismissAllAndExit(ProgramRun &run, quint64 mainWindow, const DayWindows &day)
{
    QVERIFY(server_.click(day.editor, editorButton(day.editorSize, EditorButton::Dismiss)));
    QVERIFY2(server_.waitUntilGone(run.pid(), day.editor, WindowTimeoutMs), "the editor stayed after Dismiss");
    QVERIFY(server_.click(day.calendar, barPoint(day.calendarSize, BarButton::Dismiss)));
    QVERIFY2(server_.waitUntilGone(run.pid(), day.calendar, WindowTimeoutMs), "the calendar stayed after Dismiss");
    const QRect main = server_.geometry(mainWindow);
    QVERIFY(main.isValid());
    QVERIFY(server_.click(mainWindow, exitButton(main.size())));
    QVERIFY2(run.waitForCleanExit(ExitTimeoutMs), qPrintable(run.outcome()));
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
    const ShownWindow mainWindow = startAndWaitForWindow(server_, run);
    QVERIFY2(mainWindow, mainWindow.failure.constData());
    server_.settledSize(mainWindow);

    DayWindows day;
    openDay(run, mainWindow, date, caption, &day);
    if (QTest::currentTestFailed())
        return;

    QVERIFY(server_.click(day.editor, editorButton(day.editorSize, EditorButton::Save)));
    // The saved event is now the list's only row: for people to look at.
    QTest::qWait(300);
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("editor-saved-%1.png").arg(dataTagInFileName()))),
             qPrintable(server_.errorString()));
    dismissAllAndExit(run, mainWindow, day);
    if (QTest::currentTestFailed())
        return;

    QMap<QByteArray, QByteArray> records;
    QString error;
    QVERIFY2(readStoreRecords(run.storeFile(), &records, &error), qPrintable(error));
    // One event under id 1, the first id handed out, and no id free.
    const QByteArray expected = defaultEvent(date).encode();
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
        QVERIFY2(writeEventFile(run.storeFile(), {defaultEvent(date)}, &error), qPrintable(error));
    }

    // The 10-minute notice of the 08:00 event is due at 07:50; the last run ended before it.
    QVERIFY(writeReminderMark(run.dataDirectory(), QDateTime(date, QTime(7, 49))));
    run.setFakeTime(QDateTime(date, QTime(7, 50)).addMSecs(-LeadMs));
    const ShownWindow box = startAndWaitForWindow(server_, run, ReminderName, LeadMs + WindowTimeoutMs);
    QVERIFY2(box, box.failure.constData());
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("editor-reminder-%1.png").arg(dataTagInFileName()))),
             qPrintable(server_.errorString()));
    QVERIFY2(server_.closeWindow(box), qPrintable(server_.errorString()));
    QVERIFY2(server_.waitUntilGone(run.pid(), box, WindowTimeoutMs), "the reminder stayed after a close request");

    // With the box gone the main window is the program's only one.
    const quint64 mainWindow = server_.waitForWindow(run.pid(), QString(), WindowTimeoutMs);
    QVERIFY2(mainWindow, qPrintable(server_.errorString()));
    DayWindows day;
    openDay(run, mainWindow, date, caption, &day);
    if (QTest::currentTestFailed())
        return;
    QVERIFY2(server_.screenshot(artefactPath(QStringLiteral("editor-listed-%1.png").arg(dataTagInFileName()))),
             qPrintable(server_.errorString()));

    // The list can be seen from outside only through what its rows do: highlighting the first
    // row enables "Delete", which then takes that row's event out of the store. Were the list
    // empty, the click would highlight nothing and "Delete" would stay disabled.
    QVERIFY(server_.click(day.editor, firstListRow(day.editorSize)));
    QVERIFY(server_.click(day.editor, editorButton(day.editorSize, EditorButton::Delete)));
    dismissAllAndExit(run, mainWindow, day);
    if (QTest::currentTestFailed())
        return;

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
