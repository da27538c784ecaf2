// Tests of the month calendar: its layout formulas, pictures, month paging and day clicks.
#include "calendar/bitmaps.h"
#include "calendar/daycell.h"
#include "calendar/lumocalendar.h"
#include "calendar/weekdayheader.h"
#include "dates/calendarmath.h"

#include <QButtonGroup>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QSignalSpy>
#include <QtTest>

#include <functional>

namespace {

// Tests the calendar at three levels. calendarGeometry() is checked as a pure formula with fixed
// button sizes, the bitmaps are compared bit by bit with shapes worked out from row and column,
// and a LumoCalendar is built for chosen months and read through its lookups, signals and named
// child widgets. Grid cells are numbered 0 to 41 row by row, seven to a row, and rows a month does
// not need have zero size. Tests that click with the mouse or read real widget geometry show the
// window and wait for it first.
bool bitIsSet(const std::array<unsigned char, 32> &bits, int row, int column)
{
    // A row takes two bytes, and the lowest bit of a byte is its leftmost pixel: row 3, column 9
    // is bit 1 of byte 7.
    return (bits[static_cast<std::size_t>(2 * row + column / 8)] >> (column % 8)) & 1;
}

using ArrowBits = std::array<unsigned char, 32>;
using PixelRule = std::function<bool(int row, int column)>;

// The arrow shapes as the calendar describes them, row by row.
bool singleArrowRow(int row, int column, bool left)
{
    // The lower half mirrors the upper one: row 8 counts as 7 and row 15 as 0. So the arrow is one
    // pixel wide at the top and bottom and eight wide in the two middle rows.
    const int r = row <= 7 ? row : 15 - row;
    // In row 7 both directions cover columns 4 to 11; in row 0 the left arrow has only column 11
    // and the right one only column 4.
    return left ? (column >= 11 - r && column <= 11) : (column >= 4 && column <= 4 + r);
}

// Two triangles side by side, each in its own half of the 16 columns, joined by two full middle
// rows.
bool doubleArrowRow(int row, int column, bool left)
{
    if (row == 7 || row == 8)
        return true;
    // Rows 7 and 8 are dealt with above, so r runs from 0 to 6: row 9 mirrors row 6. There the
    // left arrow covers columns 1 to 7 and 9 to 15, and the right one 0 to 6 and 8 to 14.
    const int r = row <= 6 ? row : 15 - row;
    if (left)
        return (column >= 7 - r && column <= 7) || (column >= 15 - r && column <= 15);
    return (column >= 0 && column <= r) || (column >= 8 && column <= 8 + r);
}

QString titleText(const LumoCalendar &calendar)
{
    // Depends on the label keeping the object name "title"; the result of the search is used
    // unchecked.
    return calendar.findChild<QLabel *>(QStringLiteral("title"))->text();
}

// The header has no meta-object of its own, so it is found by its name.
WeekdayHeader *weekdayHeader(const LumoCalendar &calendar)
{
    // The cast is not checked at run time, so the name may only be given to a WeekdayHeader. A
    // search that finds nothing still gives null.
    return static_cast<WeekdayHeader *>(calendar.findChild<QWidget *>(QStringLiteral("weekdayHeader")));
}

QPushButton *button(const LumoCalendar &calendar, const char *name)
{
    // Null when no push button has this name, so a renamed button shows up in the callers.
    return calendar.findChild<QPushButton *>(QLatin1String(name));
}

} // namespace

// Slots ending in _data fill the table for the test of the same name, which then runs once per
// row. Calendars are local to a test, so no month or event line carries over into the next.
class TestLumoCalendar : public QObject
{
    Q_OBJECT

private slots:
    void geometryBands_data();
    void geometryBands();
    void geometryCells_data();
    void geometryCells();
    void geometryBar();

    void arrowBits_data();
    void arrowBits();
    void arrowButtonsShowTheirBits();
    void windowIcon();

    void construction();
    void monthShape_data();
    void monthShape();
    void september1752();
    void unusedRowsTakeNoSpace();
    void layoutFollowsResize();

    void navigation_data();
    void navigation();
    void arrowButtonsPage();
    void yearButtonsKeepTheMonth();
    void refreshClearsEventLines();

    void clickReportsGridIndex();
    void emptyCellsCannotBeClicked();
    void dismissReportsClose();
    void cellLookups();
};

// Title and weekday header each take a twentieth of the window height, rounded down: 20 for 400
// and also for 419. The cell group gets what is left above the button bar and 10 pixels of margin,
// so 419 - 40 - 30 - 10 = 339 in the third row.
void TestLumoCalendar::geometryBands_data()
{
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("fontHeight");
    QTest::addColumn<QRect>("title");
    QTest::addColumn<QRect>("header");
    QTest::addColumn<QRect>("group");

    // Bar height: the arrows' 24 for a small font, "Dismiss"'s 30 for a big one.
    QTest::newRow("small font, arrow height") << QSize(700, 400) << 9 << QRect(0, 0, 700, 20) << QRect(0, 20, 700, 20)
                                              << QRect(0, 40, 700, 400 - 40 - 24 - 10);
    QTest::newRow("big font, dismiss height") << QSize(700, 400) << 16 << QRect(0, 0, 700, 20) << QRect(0, 20, 700, 20)
                                              << QRect(0, 40, 700, 400 - 40 - 30 - 10);
    QTest::newRow("height not divisible by 20") << QSize(333, 419) << 16 << QRect(0, 0, 333, 20)
                                                << QRect(0, 20, 333, 20) << QRect(0, 40, 333, 419 - 40 - 30 - 10);
    // The sum would be 30 - 2 - 30 - 10 = -12, and the group's height stops at 0 instead of going
    // negative.
    QTest::newRow("too low for a grid") << QSize(100, 30) << 16 << QRect(0, 0, 100, 1) << QRect(0, 1, 100, 1)
                                        << QRect(0, 2, 100, 0);
}

void TestLumoCalendar::geometryBands()
{
    QFETCH(QSize, size);
    QFETCH(int, fontHeight);
    QFETCH(QRect, title);
    QFETCH(QRect, header);
    QFETCH(QRect, group);

    // The button sizes stay the same for each row, so a different bar height comes from the font
    // height alone. The five grid rows have no influence on the three bands.
    const CalendarGeometry g = calendarGeometry(size, 5, fontHeight, QSize(28, 24), QSize(80, 30));
    QCOMPARE(g.title, title);
    QCOMPARE(g.weekdayHeader, header);
    QCOMPARE(g.cellGroup, group);
}

// The height is divided without a fraction and the remainder goes to the last rows, one pixel
// each. For four rows 326 is 4 * 81 + 2, so the last two are 82 high; for five it is 5 * 65 + 1,
// so only the last is taller.
void TestLumoCalendar::geometryCells_data()
{
    QTest::addColumn<int>("rows");
    QTest::addColumn<QList<int>>("rowHeights");

    // Window 100 x 400, bar 24: the group is 400 - 40 - 24 - 10 = 326 high.
    QTest::newRow("4 rows") << 4 << QList<int>{81, 81, 82, 82, 0, 0};
    QTest::newRow("5 rows") << 5 << QList<int>{65, 65, 65, 65, 66, 0};
    QTest::newRow("6 rows") << 6 << QList<int>{54, 54, 54, 54, 55, 55};
}

void TestLumoCalendar::geometryCells()
{
    QFETCH(int, rows);
    QFETCH(QList<int>, rowHeights);

    const CalendarGeometry g = calendarGeometry(QSize(100, 400), rows, 9, QSize(28, 24), QSize(80, 30));
    QCOMPARE(g.cellGroup.height(), 326);
    // The same rule across: 100 is 7 * 14 + 2, so the last two columns are 15 wide.
    const QList<int> columnWidths{14, 14, 14, 14, 14, 15, 15};
    int y = 0;
    for (int r = 0; r < 6; ++r) {
        int x = 0;
        for (int c = 0; c < 7; ++c) {
            // Cells are placed relative to the group and not to the window, so the first one
            // starts at 0, 0.
            const QRect cell = g.cells[static_cast<std::size_t>(7 * r + c)];
            if (r < rows) {
                QCOMPARE(cell, QRect(x, y, columnWidths[c], rowHeights[r]));
                x += columnWidths[c];
            } else {
                QCOMPARE(cell, QRect(0, 0, 0, 0));
            }
        }
        if (r < rows)
            QCOMPARE(x, 100);
        // Adds 0 for the unused rows, so y ends at the bottom of the last used one.
        y += rowHeights[r];
    }
    QCOMPARE(y, 326); // the rows fill the group exactly
}

// The odd sizes show where fractions are dropped: a quarter of 701 is 175, three quarters 525 and
// half 350, and half of the 81 wide Dismiss button is 40.
void TestLumoCalendar::geometryBar()
{
    const CalendarGeometry g = calendarGeometry(QSize(701, 400), 5, 16, QSize(28, 24), QSize(81, 30));
    // The bar is as high as its tallest button, here 30, and ends 5 pixels above the window's
    // edge.
    const int by = 400 - 30 - 5;
    // The year and month arrows touch at the quarter line: one ends there and the other begins
    // there. The arrows take the bar's height of 30 in place of their own 24.
    QCOMPARE(g.prevYearButton, QRect(175 - 28, by, 28, 30));
    QCOMPARE(g.prevMonthButton, QRect(175, by, 28, 30));
    QCOMPARE(g.nextMonthButton, QRect(525 - 28, by, 28, 30));
    QCOMPARE(g.nextYearButton, QRect(525, by, 28, 30));
    QCOMPARE(g.dismissButton, QRect(350 - 40, by, 81, 30));
}

// Pairs a bitmap with the rule it must follow, so a mistyped byte in the table is caught by a
// formula that does not share its data.
void TestLumoCalendar::arrowBits_data()
{
    QTest::addColumn<const ArrowBits *>("bits");
    QTest::addColumn<PixelRule>("rule");

    QTest::newRow("previous month") << &prevMonthBits
                                    << PixelRule([](int r, int c) { return singleArrowRow(r, c, true); });
    QTest::newRow("next month") << &nextMonthBits
                                << PixelRule([](int r, int c) { return singleArrowRow(r, c, false); });
    QTest::newRow("previous year") << &prevYearBits
                                   << PixelRule([](int r, int c) { return doubleArrowRow(r, c, true); });
    QTest::newRow("next year") << &nextYearBits << PixelRule([](int r, int c) { return doubleArrowRow(r, c, false); });
}

void TestLumoCalendar::arrowBits()
{
    QFETCH(const ArrowBits *, bits);
    QFETCH(PixelRule, rule);
    for (int row = 0; row < 16; ++row)
        for (int column = 0; column < 16; ++column)
            QVERIFY2(bitIsSet(*bits, row, column) == rule(row, column),
                     qPrintable(QStringLiteral("row %1, column %2").arg(row).arg(column)));
}

// The buttons show the bits: set pixels opaque, the others transparent.
void TestLumoCalendar::arrowButtonsShowTheirBits()
{
    LumoCalendar calendar(3, 2000);
    // Names and bits are paired as in the calendar, so two swapped icons fail even where both
    // bitmaps are right.
    const std::pair<const char *, const std::array<unsigned char, 32> *> arrows[] = {
        {"prevMonthButton", &prevMonthBits},
        {"nextMonthButton", &nextMonthBits},
        {"prevYearButton", &prevYearBits},
        {"nextYearButton", &nextYearBits},
    };
    for (const auto &[name, bits] : arrows) {
        QPushButton *arrow = button(calendar, name);
        QVERIFY(arrow);
        QVERIFY(arrow->text().isEmpty());
        QCOMPARE(arrow->iconSize(), QSize(16, 16));
        const QImage image = arrow->icon().pixmap(QSize(16, 16)).toImage();
        // The size comes first: only at 16 by 16 does a pixel of the picture stand for exactly one
        // bit.
        QCOMPARE(image.size(), QSize(16, 16));
        for (int row = 0; row < 16; ++row)
            for (int column = 0; column < 16; ++column)
                QVERIFY2(
                    (qAlpha(image.pixel(column, row)) != 0) == bitIsSet(*bits, row, column),
                    qPrintable(QStringLiteral("%1 row %2, column %3").arg(QLatin1String(name)).arg(row).arg(column)));
    }
}

// An icon row takes 7 bytes, 50 bits rounded up to whole bytes. The last byte covers columns 48 to
// 55, of which only its two lowest bits belong to the picture, hence the mask 0xfc for the
// padding.
void TestLumoCalendar::windowIcon()
{
    LumoCalendar calendar(3, 2000);
    QVERIFY(!calendar.windowIcon().isNull());
    QVERIFY(calendar.windowIcon().availableSizes().contains(QSize(50, 50)));

    // The frame of the wall calendar: the top row and left column are all set.
    for (int i = 0; i < 50; ++i) {
        // The top row fills the first 7 bytes; its last pixel, column 49, is bit 1 of byte 6.
        QVERIFY(calendarIconBits[static_cast<std::size_t>(i / 8)] >> (i % 8) & 1);
        // Byte 7 * i begins row i, and its lowest bit is the leftmost pixel.
        QVERIFY(calendarIconBits[static_cast<std::size_t>(7 * i)] & 1);
    }
    // The six bits beyond column 49 in each row are padding.
    for (int row = 0; row < 50; ++row)
        QCOMPARE(calendarIconBits[static_cast<std::size_t>(7 * row + 6)] & 0xfc, 0);
}

void TestLumoCalendar::construction()
{
    LumoCalendar calendar(3, 1998);
    QCOMPARE(calendar.month(), 3);
    QCOMPARE(calendar.year(), 1998);
    QCOMPARE(titleText(calendar), QStringLiteral("March 1998"));
    QCOMPARE(calendar.findChild<QLabel *>(QStringLiteral("title"))->alignment(), Qt::AlignCenter);
    // The calendar gives itself no window title.
    QVERIFY(calendar.windowTitle().isEmpty());
    // No minimum size may creep in from the child widgets, so the window can be made as small as
    // the user likes.
    QCOMPARE(calendar.minimumSize(), QSize(0, 0));

    QPushButton *dismiss = button(calendar, "dismissButton");
    QVERIFY(dismiss);
    QCOMPARE(dismiss->text(), QStringLiteral("Dismiss"));

    auto *header = weekdayHeader(calendar);
    QVERIFY(header);
    QCOMPARE(header->vertical(), 0);

    auto *group = calendar.findChild<QWidget *>(QStringLiteral("cellGroup"));
    auto *ids = calendar.findChild<QButtonGroup *>(QStringLiteral("cellButtons"));
    QVERIFY(group);
    QVERIFY(ids);
    // Six rows of seven cells exist from the start, whatever the month needs; paging changes their
    // days and not their number.
    QCOMPARE(ids->buttons().size(), 42);
    for (int i = 0; i < 42; ++i) {
        DayCell *cell = calendar.cellAt(i);
        QVERIFY(cell);
        QCOMPARE(cell->parentWidget(), group);
        // The button's id is its grid index, the same number that dayClicked() reports.
        QCOMPARE(ids->id(cell), i);
    }
}

// Column 0 is Sunday. The number of rows follows from the empty cells before the first day plus
// the days: August 1998 has 6 + 31 = 37 and needs six rows, while February 2015 has 0 + 28 and
// fills four exactly.
void TestLumoCalendar::monthShape_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("rows");
    QTest::addColumn<int>("firstCell");
    QTest::addColumn<int>("days");

    QTest::newRow("Feb 2015, 4 rows") << 2 << 2015 << 4 << 0 << 28;
    QTest::newRow("Mar 2000, 5 rows") << 3 << 2000 << 5 << 3 << 31;
    QTest::newRow("Aug 1998, 6 rows") << 8 << 1998 << 6 << 6 << 31;
    QTest::newRow("Feb 1700, Julian leap") << 2 << 1700 << 5 << 4 << 29;
    QTest::newRow("Dec 9999") << 12 << 9999 << 5 << 3 << 31;
}

void TestLumoCalendar::monthShape()
{
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(int, rows);
    QFETCH(int, firstCell);
    QFETCH(int, days);

    LumoCalendar calendar(month, year);
    QCOMPARE(calendar.rowsNeeded(), rows);
    QCOMPARE(calendar.daysInMonth(), days);
    QCOMPARE(calendar.weekdayOfDay(1), firstCell % 7);
    for (int i = 0; i < 42; ++i) {
        // The day that cell i would hold: in March 2000, with firstCell 3, cell 3 gives 1 and cell
        // 33 gives 31. Cell 34 gives 32, which is outside the month, so that cell has to be empty
        // and disabled.
        const int d = i - firstCell + 1;
        const bool inMonth = d >= 1 && d <= days;
        DayCell *cell = calendar.cellAt(i);
        QCOMPARE(cell->dayOfMonth(), inMonth ? d : EmptyCell);
        QCOMPARE(cell->isEnabled(), inMonth);
        if (inMonth) {
            // The lookup is checked in both directions: from cell to day above, and from day back
            // to the same cell here.
            QCOMPARE(calendar.cellForDay(d), cell);
            QCOMPARE(calendar.weekdayOfDay(d), weekdayOf(d, month, year));
        }
    }
    // The grid usually has a cell after the last day, but no day may be found there.
    QVERIFY(!calendar.cellForDay(days + 1));
}

// Its days do not follow on from day 1: the lookups go by the cells, not by arithmetic.
void TestLumoCalendar::september1752()
{
    LumoCalendar calendar(9, 1752);
    QCOMPARE(titleText(calendar), QStringLiteral("September 1752"));
    // This is the number of the last day and not a count: the month has only 19 days, 1, 2 and 14
    // to 30.
    QCOMPARE(calendar.daysInMonth(), 30);
    // Day 30 lies in cell 20, at the end of the third row, so the fourth row holds empty cells
    // only.
    QCOMPARE(calendar.rowsNeeded(), 4);
    QCOMPARE(calendar.cellForDay(1), calendar.cellAt(2));
    QCOMPARE(calendar.cellForDay(2), calendar.cellAt(3));
    // The dropped days have no cell, so a caller must be ready for null even for a number between
    // 1 and daysInMonth().
    for (int d = 3; d <= 13; ++d)
        QVERIFY(!calendar.cellForDay(d));
    for (int d = 14; d <= 30; ++d) {
        // Day 14 follows day 2 directly, in cell 4 after cell 3; counting on from day 1 would put
        // it in cell 15.
        QCOMPARE(calendar.cellForDay(d), calendar.cellAt(d - 10));
        QCOMPARE(calendar.cellForDay(d)->dayOfMonth(), d);
        QCOMPARE(calendar.weekdayOfDay(d), weekdayOf(d, 9, 1752));
    }
    // Weekday 2 is the third column, a Tuesday, and agrees with day 1 standing in cell 2.
    QCOMPARE(calendar.weekdayOfDay(1), 2);
    for (int i = 21; i < 42; ++i) {
        QCOMPARE(calendar.cellAt(i)->dayOfMonth(), EmptyCell);
        QVERIFY(!calendar.cellAt(i)->isEnabled());
    }
}

// February 2015 needs only four rows, cells 0 to 27, so these must share the full height of the
// group.
void TestLumoCalendar::unusedRowsTakeNoSpace()
{
    LumoCalendar calendar(2, 2015);
    calendar.resize(700, 500);
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    const QRect groupRect = calendar.findChild<QWidget *>(QStringLiteral("cellGroup"))->geometry();
    for (int i = 0; i < 28; ++i)
        QVERIFY(!calendar.cellAt(i)->geometry().isEmpty());
    // QRect's right and bottom edges are the last pixels inside, so a window 700 wide ends at 699.
    QCOMPARE(calendar.cellAt(27)->geometry().bottomRight(), QPoint(699, groupRect.height() - 1));
    for (int i = 28; i < 42; ++i)
        QCOMPARE(calendar.cellAt(i)->geometry(), QRect(0, 0, 0, 0));

    // A month of another number of rows lays the grid out again at once.
    calendar.dblLeftClicked(); // February 2014 starts on a Saturday: 5 rows
    // Six empty cells and 28 days make 34, so cells 28 to 34 become the fifth row and cell 35
    // begins the unused sixth. No events are processed in between, so the layout has to happen
    // within the call.
    QCOMPARE(calendar.rowsNeeded(), 5);
    QVERIFY(!calendar.cellAt(34)->geometry().isEmpty());
    QCOMPARE(calendar.cellAt(35)->geometry(), QRect(0, 0, 0, 0));
}

void TestLumoCalendar::layoutFollowsResize()
{
    // A month with six rows, so that each of the 42 cells has a size to compare; the 6 passed to
    // the formula below belongs to it.
    LumoCalendar calendar(8, 1998);
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    for (const QSize &size : {QSize(700, 420), QSize(351, 277)}) {
        // A visible widget gets its resize event within this call, so the new layout can be read
        // without waiting.
        calendar.resize(size);
        QPushButton *prevYear = button(calendar, "prevYearButton");
        QPushButton *dismiss = button(calendar, "dismissButton");
        // Font height and button sizes depend on the style and platform, so the expected layout is
        // worked out from the actual widgets and not from fixed numbers.
        const CalendarGeometry g =
            calendarGeometry(size, 6, calendar.fontMetrics().height(), prevYear->size(), dismiss->size());
        QCOMPARE(calendar.findChild<QLabel *>(QStringLiteral("title"))->geometry(), g.title);
        QCOMPARE(weekdayHeader(calendar)->geometry(), g.weekdayHeader);
        QCOMPARE(calendar.findChild<QWidget *>(QStringLiteral("cellGroup"))->geometry(), g.cellGroup);
        for (int i = 0; i < 42; ++i)
            QCOMPARE(calendar.cellAt(i)->geometry(), g.cells[static_cast<std::size_t>(i)]);
        QCOMPARE(prevYear->geometry(), g.prevYearButton);
        QCOMPARE(button(calendar, "prevMonthButton")->geometry(), g.prevMonthButton);
        QCOMPARE(button(calendar, "nextMonthButton")->geometry(), g.nextMonthButton);
        QCOMPARE(button(calendar, "nextYearButton")->geometry(), g.nextYearButton);
        QCOMPARE(dismiss->geometry(), g.dismissButton);
        // The arrows meet at the quarter and three-quarter lines.
        QCOMPARE(prevYear->geometry().right() + 1, size.width() / 4);
        QCOMPARE(button(calendar, "nextYearButton")->geometry().left(), 3 * size.width() / 4);
    }
}

// The ends of the range differ by button: paging by month at the first or last month stays there
// but still refreshes and emits monthChanged(), while paging by year in year 1 or 9999 does
// nothing. The slot is given by name, so the names here must match the calendar's slots.
void TestLumoCalendar::navigation_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<QString>("slot");
    QTest::addColumn<int>("newMonth");
    QTest::addColumn<int>("newYear");
    QTest::addColumn<int>("emitted");

    QTest::newRow("next month") << 3 << 2000 << "rightClicked" << 4 << 2000 << 1;
    QTest::newRow("next month over the year end") << 12 << 1999 << "rightClicked" << 1 << 2000 << 1;
    QTest::newRow("next month from Dec 9999 stays, emits") << 12 << 9999 << "rightClicked" << 12 << 9999 << 1;
    QTest::newRow("previous month") << 3 << 2000 << "leftClicked" << 2 << 2000 << 1;
    QTest::newRow("previous month over the year start") << 1 << 2000 << "leftClicked" << 12 << 1999 << 1;
    QTest::newRow("previous month from Jan 1 stays, emits") << 1 << 1 << "leftClicked" << 1 << 1 << 1;
    QTest::newRow("next year") << 2 << 2000 << "dblRightClicked" << 2 << 2001 << 1;
    QTest::newRow("next year to 9999") << 7 << 9998 << "dblRightClicked" << 7 << 9999 << 1;
    QTest::newRow("next year in 9999 does nothing") << 7 << 9999 << "dblRightClicked" << 7 << 9999 << 0;
    QTest::newRow("previous year") << 2 << 2001 << "dblLeftClicked" << 2 << 2000 << 1;
    QTest::newRow("previous year to 1") << 5 << 2 << "dblLeftClicked" << 5 << 1 << 1;
    QTest::newRow("previous year in 1 does nothing") << 5 << 1 << "dblLeftClicked" << 5 << 1 << 0;
}

void TestLumoCalendar::navigation()
{
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(QString, slot);
    QFETCH(int, newMonth);
    QFETCH(int, newYear);
    QFETCH(int, emitted);

    LumoCalendar calendar(month, year);
    // Cell 20 ends the third row and holds a day in any ordinary month: at most six empty cells
    // come first and a month has at least 28 days. The line serves as a marker that a refresh
    // wipes out.
    calendar.cellAt(20)->addEvent(QStringLiteral("line"), Qt::blue);
    QSignalSpy changed(&calendar, &LumoCalendar::monthChanged);
    // A name that is not an invokable method gives false, so a misspelt row fails here and not as
    // a wrong month.
    QVERIFY(QMetaObject::invokeMethod(&calendar, slot.toLatin1().constData()));
    QCOMPARE(calendar.month(), newMonth);
    QCOMPARE(calendar.year(), newYear);
    QCOMPARE(changed.count(), emitted);
    // monthNames starts at 0 for January, hence the - 1.
    QCOMPARE(titleText(calendar), QStringLiteral("%1 %2").arg(QLatin1String(monthNames[newMonth - 1])).arg(newYear));
    // A refresh, even one that stays on the month, clears the event lines; no refresh keeps them.
    QCOMPARE(calendar.cellAt(20)->lineTexts().isEmpty(), emitted == 1);
}

// The four clicks go round in a circle, from March 2000 over April 2000, April 2001 and March 2001
// back to the start, so that a button wired to the wrong slot is noticed at its own step.
void TestLumoCalendar::arrowButtonsPage()
{
    LumoCalendar calendar(3, 2000);
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    QSignalSpy changed(&calendar, &LumoCalendar::monthChanged);

    QTest::mouseClick(button(calendar, "nextMonthButton"), Qt::LeftButton);
    QCOMPARE(calendar.month(), 4);
    QTest::mouseClick(button(calendar, "nextYearButton"), Qt::LeftButton);
    QCOMPARE(calendar.year(), 2001);
    QTest::mouseClick(button(calendar, "prevMonthButton"), Qt::LeftButton);
    QCOMPARE(calendar.month(), 3);
    QTest::mouseClick(button(calendar, "prevYearButton"), Qt::LeftButton);
    QCOMPARE(calendar.year(), 2000);
    QCOMPARE(changed.count(), 4);
}

void TestLumoCalendar::yearButtonsKeepTheMonth()
{
    LumoCalendar calendar(2, 2001);
    calendar.dblLeftClicked();
    QCOMPARE(calendar.month(), 2);
    QCOMPARE(calendar.year(), 2000);
    // The length of the month is worked out anew for the year: 2000 is a leap year and 2001 is
    // not.
    QCOMPARE(calendar.daysInMonth(), 29);
    calendar.dblRightClicked();
    QCOMPARE(calendar.daysInMonth(), 28);
}

void TestLumoCalendar::refreshClearsEventLines()
{
    LumoCalendar calendar(3, 2000);
    calendar.cellForDay(15)->addEvent(QStringLiteral("09:00 AM - dentist"), Qt::blue);
    QSignalSpy changed(&calendar, &LumoCalendar::monthChanged);
    // A refresh emits the signal though the month stays the same, so a receiver must not take
    // monthChanged() as proof of a new month.
    calendar.refresh();
    QCOMPARE(changed.count(), 1);
    QVERIFY(calendar.cellForDay(15)->lineTexts().isEmpty());
    QCOMPARE(calendar.cellForDay(15)->dayOfMonth(), 15);
}

void TestLumoCalendar::clickReportsGridIndex()
{
    LumoCalendar calendar(3, 2000);
    // The cells need a real size, since the click goes to the middle of one.
    calendar.resize(700, 500);
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    QSignalSpy clicked(&calendar, &LumoCalendar::dayClicked);

    DayCell *cell = calendar.cellForDay(15);
    // March 2000 starts in cell 3, so day 15 is in cell 3 + 14 = 17.
    QCOMPARE(cell, calendar.cellAt(17));
    QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    QCOMPARE(clicked.count(), 1);
    QCOMPARE(clicked.takeFirst().at(0).toInt(), 17); // the grid index, not the day
}

void TestLumoCalendar::emptyCellsCannotBeClicked()
{
    LumoCalendar calendar(3, 2000);
    calendar.resize(700, 500);
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    QSignalSpy clicked(&calendar, &LumoCalendar::dayClicked);

    // Cells 0 and 2 come before the first day and cell 34 right after the 31st. These lie in used
    // rows and so have a size; the cells of the unused sixth row would offer nothing to click.
    for (int index : {0, 2, 34}) {
        DayCell *cell = calendar.cellAt(index);
        QVERIFY(!cell->isEnabled());
        QTest::mouseClick(cell, Qt::LeftButton, {}, cell->rect().center());
    }
    QCOMPARE(clicked.count(), 0);
}

void TestLumoCalendar::dismissReportsClose()
{
    LumoCalendar calendar(3, 2000);
    calendar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&calendar));
    QSignalSpy closed(&calendar, &LumoCalendar::closeClicked);
    QTest::mouseClick(button(calendar, "dismissButton"), Qt::LeftButton);
    // The button only emits closeClicked(); whoever shows the calendar has to hide or delete it in
    // response.
    QCOMPARE(closed.count(), 1);
    QVERIFY(calendar.isVisible()); // closing is the owner's business
}

void TestLumoCalendar::cellLookups()
{
    LumoCalendar calendar(3, 2000);
    // Indexes outside 0 to 41 give null, so cellAt() needs no range check by the caller.
    QVERIFY(!calendar.cellAt(-1));
    QVERIFY(!calendar.cellAt(42));
    QVERIFY(calendar.cellAt(0));
    QVERIFY(calendar.cellAt(41));
    // Counting back from day 1 in cell 3 would lead to cell 2, which exists but is empty; day 0
    // must not find it.
    QVERIFY(!calendar.cellForDay(0));
    QVERIFY(!calendar.cellForDay(-3));
    QVERIFY(!calendar.cellForDay(32));
    QVERIFY(!calendar.cellForDay(39)); // cell 41 exists but lies after the month
    // The last day is still found: 3 empty cells and 30 days come before it, which makes cell 33.
    QCOMPARE(calendar.cellForDay(31), calendar.cellAt(33));
}

// Creates a full QApplication, which widgets need before the first one is built.
QTEST_MAIN(TestLumoCalendar)
#include "tst_lumocalendar.moc"
