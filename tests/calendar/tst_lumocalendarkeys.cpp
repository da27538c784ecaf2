// Tests of the month calendar at the keyboard: the focused day, its moves and paging, the keys
// that open a day and dismiss the calendar, and the order Tab follows.
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "dates/clock.h"
#include "support/textlist.h"

#include <QApplication>
#include <QImage>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

namespace {

// Today, as the calendar's Home key and its first focus see it.
const QDateTime Now(QDate(2026, 12, 8), QTime(9, 30));

// Shows the calendar at a fixed size and waits for its window to become active.
// QApplication::focusWidget() is null while no window of the application is active, so every test
// verifies this result before it sends input; false means the wait timed out.
bool activate(LumoCalendar &calendar)
{
    calendar.resize(700, 500);
    calendar.show();
    calendar.activateWindow();
    return QTest::qWaitForWindowActive(&calendar);
}

// The focused day as "8 December 2026", or what else has the focus.
QString focusedDay(const LumoCalendar &calendar)
{
    // The grid has 42 cells, six weeks of seven. Only the day number comes from the cell; month
    // and year are those the calendar shows, so the text also tells which page is up. A focus
    // outside the grid comes back as its object name, so a failed comparison says where it went.
    const QWidget *focus = QApplication::focusWidget();
    for (int i = 0; i < 42; ++i) {
        if (calendar.cellAt(i) == focus)
            return QStringLiteral("%1 %2 %3")
                .arg(calendar.cellAt(i)->dayOfMonth())
                .arg(calendar.month())
                .arg(calendar.year());
    }
    return focus ? focus->objectName() : QStringLiteral("(none)");
}

} // namespace

// QtTest runs each private slot as a test, except that a _data slot fills the table for its
// namesake, which then runs once per row. Every run builds its own LumoCalendar, so the clock
// source is the only state that the tests share.
class TestLumoCalendarKeys : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void opensOnTheCurrentDay_data();
    void opensOnTheCurrentDay();
    void keysMoveTheFocus_data();
    void keysMoveTheFocus();
    void keysOpenTheDayAndDismiss_data();
    void keysOpenTheDayAndDismiss();
    void tabVisitsTheGridOnceThenTheBar();
    void focusedDayShowsTheFocusFrame();
};

void TestLumoCalendarKeys::initTestCase()
{
    // Must be in place before any calendar is built, since the expected days depend on today being
    // 8 December 2026. Without it the results would change with the date of the run.
    setClockSource([] { return Now; });
}

void TestLumoCalendarKeys::cleanupTestCase()
{
    // Replaces the lambda with an empty function, so the fixed time does not outlive these tests.
    setClockSource({});
}

void TestLumoCalendarKeys::opensOnTheCurrentDay_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("pages"); // clicks on the next month button after opening
    QTest::addColumn<int>("day");

    QTest::newRow("today's month opens on today") << 12 << 2026 << 0 << 8;
    QTest::newRow("another month opens on the 1st") << 3 << 2000 << 0 << 1;
    QTest::newRow("paged by the mouse to another month") << 12 << 2026 << 1 << 1;
    // Starts in November 2026 and pages once into today's month, so the current day becomes 8 and
    // not the 1st that other months get.
    QTest::newRow("paged by the mouse back to today's") << 11 << 2026 << 1 << 8;
}

void TestLumoCalendarKeys::opensOnTheCurrentDay()
{
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(int, pages);
    QFETCH(int, day);

    LumoCalendar calendar(month, year);
    QVERIFY(activate(calendar));
    for (int i = 0; i < pages; ++i)
        QTest::mouseClick(calendar.findChild<QPushButton *>(QStringLiteral("nextMonthButton")), Qt::LeftButton);
    // Holds for paged rows too. The focus itself is compared only when nothing was paged, because
    // a paged row has sent its mouse clicks to a button outside the grid.
    QCOMPARE(calendar.currentDay(), day);
    if (pages == 0)
        QCOMPARE(QApplication::focusWidget(), calendar.cellForDay(day));
    // The current day is the only cell Tab stops at; the empty cells take no focus at all.
    for (int i = 0; i < 42; ++i) {
        const DayCell *cell = calendar.cellAt(i);
        // The empty cell is ruled out first, then the current day is told from the rest. Exactly
        // one cell may have StrongFocus: a second one would add a stop to the Tab order.
        // ClickFocus still lets the mouse and setFocus() reach the other days.
        const Qt::FocusPolicy expected = cell->dayOfMonth() <= 0            ? Qt::NoFocus
                                         : cell == calendar.cellForDay(day) ? Qt::StrongFocus
                                                                            : Qt::ClickFocus;
        QCOMPARE(cell->focusPolicy(), expected);
    }
}

// Each row gives a start date, a string of key letters, the expected focus in focusedDay()'s
// format and the number of monthChanged signals. QDate only carries day, month and year into the
// test, so the calendar's own rules decide what follows the start.
void TestLumoCalendarKeys::keysMoveTheFocus_data()
{
    QTest::addColumn<QDate>("start");
    // L R U D arrows, P N Page Up and Down, p n the same with Ctrl, H Home
    QTest::addColumn<QString>("keys");
    QTest::addColumn<QString>("focused");
    QTest::addColumn<int>("monthChanges");

    QTest::newRow("a day on") << QDate(2026, 12, 8) << "R"
                              << "9 12 2026" << 0;
    QTest::newRow("a day back") << QDate(2026, 12, 8) << "L"
                                << "7 12 2026" << 0;
    // 8 goes to 15, then 22, then back to 15, so a later key must start from the day the earlier
    // one reached.
    QTest::newRow("a week on and back") << QDate(2026, 12, 8) << "DDU"
                                        << "15 12 2026" << 0;
    QTest::newRow("on from the last day") << QDate(2026, 12, 31) << "R"
                                          << "1 1 2027" << 1;
    QTest::newRow("back from the 1st") << QDate(2026, 12, 1) << "L"
                                       << "30 11 2026" << 1;
    // 6 - 7 = -1, counted back from the end of November: 0 would be the 30th, so -1 is the 29th.
    QTest::newRow("a week back from the first row") << QDate(2026, 12, 6) << "U"
                                                    << "29 11 2026" << 1;
    // 25 + 7 = 32, and December has 31 days, which leaves 1 January of the next year.
    QTest::newRow("a week on from the last row") << QDate(2026, 12, 25) << "D"
                                                 << "1 1 2027" << 1;
    QTest::newRow("a week on from the 1st row's Tuesday") << QDate(2026, 12, 29) << "D"
                                                          << "5 1 2027" << 1;
    QTest::newRow("a month on keeps the day") << QDate(2026, 12, 8) << "N"
                                              << "8 1 2027" << 1;
    // February 2024 has no 31st, so the day is cut to the month's last, the 29th of a leap year.
    QTest::newRow("a month back to a shorter one") << QDate(2024, 3, 31) << "P"
                                                   << "29 2 2024" << 1;
    QTest::newRow("a year on from 29 February") << QDate(2024, 2, 29) << "n"
                                                << "28 2 2025" << 1;
    QTest::newRow("a year back") << QDate(2026, 12, 8) << "p"
                                 << "8 12 2025" << 1;
    // In this calendar 2 September 1752 is followed directly by the 14th, so one step right adds
    // twelve to the day number without leaving the month.
    QTest::newRow("over the 1752 gap") << QDate(1752, 9, 2) << "R"
                                       << "14 9 1752" << 0;
    // 10 September 1752 does not exist; the day falls back to the 2nd, the last one before the
    // gap.
    QTest::newRow("a month on into the 1752 gap") << QDate(1752, 8, 10) << "N"
                                                  << "2 9 1752" << 1;
    // The arrow buttons' slot refreshes January of year 1 even though it stays there.
    QTest::newRow("back from the first day there is") << QDate(1, 1, 1) << "L"
                                                      << "1 1 1" << 1;
    QTest::newRow("on from the last day there is") << QDate(9999, 12, 31) << "R"
                                                   << "31 12 9999" << 1;
    // There is no year before 1, so the day stays put and, unlike the arrow key at the first day,
    // no monthChanged is sent.
    QTest::newRow("a year back in year 1") << QDate(1, 1, 5) << "p"
                                           << "5 1 1" << 0;
    // One signal for a jump of many years: Home goes straight to the month and does not page
    // through those between.
    QTest::newRow("home from another month") << QDate(2000, 3, 15) << "H"
                                             << "8 12 2026" << 1;
    QTest::newRow("home within today's month") << QDate(2026, 12, 20) << "H"
                                               << "8 12 2026" << 0;
}

void TestLumoCalendarKeys::keysMoveTheFocus()
{
    QFETCH(QDate, start);
    QFETCH(QString, keys);
    QFETCH(QString, focused);
    QFETCH(int, monthChanges);

    LumoCalendar calendar(start.month(), start.year());
    QVERIFY(activate(calendar));
    // setFocus() works on any day cell, whatever its Tab behaviour. It comes before the spy is
    // made, so nothing the setup emits can enter the count.
    calendar.cellForDay(start.day())->setFocus(Qt::MouseFocusReason);
    QSignalSpy changes(&calendar, &LumoCalendar::monthChanged);
    for (const QChar key : keys) {
        // Case matters: P is Page Up alone, p is Page Up with Ctrl. A letter missing here would
        // give a default-constructed pair and not an error, so a new letter in the rows needs an
        // entry.
        static const QHash<QChar, QPair<Qt::Key, Qt::KeyboardModifiers>> keyOf = {
            {QLatin1Char('L'), {Qt::Key_Left, Qt::NoModifier}},
            {QLatin1Char('R'), {Qt::Key_Right, Qt::NoModifier}},
            {QLatin1Char('U'), {Qt::Key_Up, Qt::NoModifier}},
            {QLatin1Char('D'), {Qt::Key_Down, Qt::NoModifier}},
            {QLatin1Char('P'), {Qt::Key_PageUp, Qt::NoModifier}},
            {QLatin1Char('N'), {Qt::Key_PageDown, Qt::NoModifier}},
            {QLatin1Char('p'), {Qt::Key_PageUp, Qt::ControlModifier}},
            {QLatin1Char('n'), {Qt::Key_PageDown, Qt::ControlModifier}},
            {QLatin1Char('H'), {Qt::Key_Home, Qt::NoModifier}},
        };
        // The focus widget is looked up again for every key, because the key before it may have
        // moved the focus to another cell.
        QTest::keyClick(QApplication::focusWidget(), keyOf.value(key).first, keyOf.value(key).second);
    }
    QCOMPARE(focusedDay(calendar), focused);
    // The first section of "9 12 2026" is "9": currentDay() and the real keyboard focus must agree
    // after every sequence.
    QCOMPARE(QString::number(calendar.currentDay()), focused.section(QLatin1Char(' '), 0, 0));
    QCOMPARE(changes.count(), monthChanges);
}

void TestLumoCalendarKeys::keysOpenTheDayAndDismiss_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("opened"); // dayClicked's grid index, -1 for none
    QTest::addColumn<bool>("dismissed");

    // 8 December 2026 is a Tuesday in the second row.
    QTest::newRow("Enter") << int(Qt::Key_Return) << 9 << false;
    QTest::newRow("keypad Enter") << int(Qt::Key_Enter) << 9 << false;
    QTest::newRow("Space") << int(Qt::Key_Space) << 9 << false;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << -1 << true;
}

void TestLumoCalendarKeys::keysOpenTheDayAndDismiss()
{
    QFETCH(int, key);
    QFETCH(int, opened);
    QFETCH(bool, dismissed);

    LumoCalendar calendar(12, 2026);
    QVERIFY(activate(calendar));
    QSignalSpy clicked(&calendar, &LumoCalendar::dayClicked);
    QSignalSpy closed(&calendar, &LumoCalendar::closeClicked);
    // A real keypad Enter arrives with KeypadModifier, so the test sends it that way; a handler
    // that accepted only unmodified keys would fail this row.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key(key),
                    key == Qt::Key_Enter ? Qt::KeypadModifier : Qt::NoModifier);
    // The count comes first: a failed QCOMPARE leaves the function, so takeFirst() is never called
    // on an empty list. The expected index 9 is row 1, column 2, counted from 0: 1 * 7 + 2.
    QCOMPARE(clicked.count(), opened >= 0 ? 1 : 0);
    if (opened >= 0)
        QCOMPARE(clicked.takeFirst().at(0).toInt(), opened);
    QCOMPARE(closed.count(), dismissed ? 1 : 0);
}

void TestLumoCalendarKeys::tabVisitsTheGridOnceThenTheBar()
{
    LumoCalendar calendar(12, 2026);
    QVERIFY(activate(calendar));
    QStringList stops;
    for (int i = 0; i < 7; ++i) {
        // Recorded before Tab is pressed, so the first stop is the focus on opening and the
        // seventh shows the cycle closing on the same day.
        stops << focusedDay(calendar);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    }
    QCOMPARE(stops, (textList({"8 12 2026", "prevYearButton", "prevMonthButton", "dismissButton", "nextMonthButton",
                               "nextYearButton", "8 12 2026"})));
    // Enter presses the bar's buttons too.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    // The loop's last Tab moved on from the day to prevYearButton and the extra one reaches
    // prevMonthButton, so Return turns December into November.
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    QCOMPARE(calendar.month(), 11);
}

void TestLumoCalendarKeys::focusedDayShowsTheFocusFrame()
{
    LumoCalendar calendar(12, 2026);
    QVERIFY(activate(calendar));
    // Taken while the 8th has the focus, as the picture of an unfocused 9th. The same cell must
    // look different once focused and match this image exactly when the focus leaves, so a frame
    // left behind fails too.
    const QImage before = calendar.cellForDay(9)->grab().toImage();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Right);
    QCOMPARE(QApplication::focusWidget(), calendar.cellForDay(9));
    QVERIFY(calendar.cellForDay(9)->grab().toImage() != before);
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Left);
    QCOMPARE(calendar.cellForDay(9)->grab().toImage(), before);
}

// Supplies main() with a QApplication, which widgets need. The class with Q_OBJECT is declared in
// a .cpp, so its moc output has to be included after it.
QTEST_MAIN(TestLumoCalendarKeys)
#include "tst_lumocalendarkeys.moc"
