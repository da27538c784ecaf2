// Tests of the day cell: where its lines go, its enabled state and how it repaints.
#include "calendar/daycell.h"
#include "dates/calendarmath.h"
#include "support/paintcounter.h"
#include "support/textlist.h"

#include <QHelpEvent>
#include <QImage>
#include <QTextDocument>
#include <QToolTip>
#include <QtTest>

namespace {

// Tests the day cell from its line formula up to its pixels. eventLineBaselines() is checked with
// plain numbers; the other tests build a DayCell, give it a day and event lines, and read them
// back, count its paint events, or search a grabbed picture for a line's colour. Order matters in
// them: setDay() drops the lines a cell has, so lines are added after it. Tests that count paints
// let the first one finish before they install the counter.
bool hasPixelOf(const QImage &image, QRgb colour)
{
    // The mask leaves alpha out, but the colour must match exactly: blended pixels at the edge of
    // a letter do not count, so the text needs strokes that fill at least one pixel.
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if ((image.pixel(x, y) & 0xffffff) == (colour & 0xffffff))
                return true;
    return false;
}

} // namespace

class TestDayCell : public QObject
{
    Q_OBJECT

private slots:
    void baselines_data();
    void baselines();
    void setDay_data();
    void setDay();
    void eventLinesAreKeptInOrder();
    void repaintsCoalesce();
    void setEventsReplacesEveryLine();
    void paintsLinesInTheirColours();
    void tooltipShowsEveryLineInFull_data();
    void tooltipShowsEveryLineInFull();
};

// The baseline of line i, counted from 0, is 15 + (i + 1) * lineHeight, so 31, 47 and 63 for a
// height of 16. A line is kept while its top, the baseline less the ascent, lies above the cell's
// lower edge. The third line's top is 63 - 12 = 51: a cell 52 high keeps it, one 51 high does not.
void TestDayCell::baselines_data()
{
    QTest::addColumn<int>("lines");
    QTest::addColumn<int>("lineHeight");
    QTest::addColumn<int>("ascent");
    QTest::addColumn<int>("cellHeight");
    QTest::addColumn<QList<int>>("expected");

    QTest::newRow("three lines of 16 in a tall cell") << 3 << 16 << 12 << 200 << QList<int>{31, 47, 63};
    QTest::newRow("no lines") << 0 << 16 << 12 << 200 << QList<int>{};
    QTest::newRow("lines past the lower edge are dropped") << 10 << 16 << 12 << 60 << QList<int>{31, 47, 63};
    QTest::newRow("a line that starts inside is drawn cut") << 3 << 16 << 12 << 52 << QList<int>{31, 47, 63};
    QTest::newRow("a line that starts at the edge is not") << 3 << 16 << 12 << 51 << QList<int>{31, 47};
    // The first line's top is 31 - 12 = 19, which is already the lower edge.
    QTest::newRow("cell too low for any line") << 5 << 16 << 12 << 19 << QList<int>{};
    QTest::newRow("zero-sized cell of an unused row") << 5 << 16 << 12 << 0 << QList<int>{};
}

void TestDayCell::baselines()
{
    QFETCH(int, lines);
    QFETCH(int, lineHeight);
    QFETCH(int, ascent);
    QFETCH(int, cellHeight);
    QFETCH(QList<int>, expected);
    QCOMPARE(eventLineBaselines(lines, lineHeight, ascent, cellHeight), expected);
}

void TestDayCell::setDay_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<bool>("enabled");

    QTest::newRow("a day of the month") << 15 << true;
    QTest::newRow("first day") << 1 << true;
    QTest::newRow("empty cell") << EmptyCell << false;
    QTest::newRow("zero") << 0 << false;
}

void TestDayCell::setDay()
{
    QFETCH(int, day);
    QFETCH(bool, enabled);

    DayCell cell;
    QCOMPARE(cell.dayOfMonth(), 0);
    // The button's own text and icon stay unused; event lines are read through lineTexts().
    QVERIFY(cell.text().isEmpty());
    QVERIFY(cell.icon().isNull());
    // Added before the day is set, so that the checks below can tell whether setDay() clears it.
    cell.addEvent(QStringLiteral("09:00 AM - dentist"), Qt::blue);
    cell.setDay(day);
    QCOMPARE(cell.dayOfMonth(), day);
    QCOMPARE(cell.isEnabled(), enabled);
    QVERIFY(cell.lineTexts().isEmpty()); // a new day starts without lines
    QVERIFY(cell.lineColours().isEmpty());
}

void TestDayCell::eventLinesAreKeptInOrder()
{
    DayCell cell;
    cell.setDay(3);
    cell.addEvent(QStringLiteral("first"), Qt::red);
    cell.addEvent(QStringLiteral("second"), Qt::blue);
    QCOMPARE(cell.lineTexts(), (QList<QString>{QStringLiteral("first"), QStringLiteral("second")}));
    QCOMPARE(cell.lineColours(), (QList<QColor>{Qt::red, Qt::blue}));
    cell.clearEvents();
    QVERIFY(cell.lineTexts().isEmpty());
    QVERIFY(cell.lineColours().isEmpty());
    // Clearing the lines leaves the day alone.
    QCOMPARE(cell.dayOfMonth(), 3);
}

// Shows cell as day 12 on screen, with its first paint done; false when it never got exposed.
static bool showDay12(DayCell &cell)
{
    cell.setDay(12);
    cell.resize(120, 100);
    cell.show();
    if (!QTest::qWaitForWindowExposed(&cell))
        return false;
    // Lets pending paints run now, so a counter installed afterwards starts from a painted cell.
    QCoreApplication::processEvents();
    return true;
}

// Marking a month adds many lines in a row; the cell is painted once afterwards, not per line.
void TestDayCell::repaintsCoalesce()
{
    DayCell cell;
    QVERIFY(showDay12(cell));

    PaintCounter counter;
    cell.installEventFilter(&counter);
    cell.clearEvents();
    for (int i = 0; i < 50; ++i)
        cell.addEvent(QStringLiteral("line %1").arg(i), Qt::darkGreen);
    // No paint may happen before control is back in the event loop. A cell that called repaint()
    // would already have painted per line; update() only posts a request, and Qt merges the
    // requests into one paint.
    QCOMPARE(counter.paints, 0);
    QCoreApplication::processEvents();
    QCOMPARE(counter.paints, 1);
}

// A whole day's lines in one step: the old lines go, every new one gets the colour, one paint.
void TestDayCell::setEventsReplacesEveryLine()
{
    DayCell cell;
    QVERIFY(showDay12(cell));
    cell.addEvent(QStringLiteral("stale"), Qt::red);
    // Gets the paint for the stale line out of the way before counting starts.
    QCoreApplication::processEvents();

    PaintCounter counter;
    cell.installEventFilter(&counter);
    // The repeated text is deliberate: equal lines must not be merged.
    const QList<QString> lines{QStringLiteral("first"), QStringLiteral("second"), QStringLiteral("first")};
    cell.setEvents(lines, Qt::darkBlue);
    QCOMPARE(cell.lineTexts(), lines);
    QCOMPARE(cell.lineColours(), (QList<QColor>{Qt::darkBlue, Qt::darkBlue, Qt::darkBlue}));
    // Lines shared with other cells, some of a table in any order; one added after them.
    const auto table = std::make_shared<const std::vector<QString>>(
        std::vector<QString>{QStringLiteral("a"), QStringLiteral("b"), QStringLiteral("c")});
    // The numbers are positions in the table, in the order to show and with repeats allowed: 2, 0,
    // 2 gives c, a, c.
    cell.setEvents(table, {2, 0, 2}, Qt::darkBlue);
    cell.addEvent(QStringLiteral("own"), Qt::red);
    QCOMPARE(cell.lineTexts(),
             (QList<QString>{QStringLiteral("c"), QStringLiteral("a"), QStringLiteral("c"), QStringLiteral("own")}));
    QCOMPARE(cell.lineColours(), (QList<QColor>{Qt::darkBlue, Qt::darkBlue, Qt::darkBlue, Qt::red}));
    cell.setEvents({}, Qt::darkBlue);
    QVERIFY(cell.lineTexts().isEmpty());
    QVERIFY(cell.lineColours().isEmpty());
    QCoreApplication::processEvents();
    // Three calls of setEvents() and one of addEvent() went by without a turn of the event loop,
    // so they share one paint.
    QCOMPARE(counter.paints, 1);
    QCOMPARE(cell.dayOfMonth(), 12);
}

void TestDayCell::paintsLinesInTheirColours()
{
    const QRgb lineColour = qRgb(255, 0, 0);
    DayCell cell;
    cell.resize(150, 80);
    cell.setDay(7);
    cell.addEvent(QStringLiteral("WWWWWWWW"), QColor(lineColour));
    // grab() renders the cell without its being shown.
    QVERIFY(hasPixelOf(cell.grab().toImage(), lineColour));

    cell.clearEvents();
    QVERIFY(!hasPixelOf(cell.grab().toImage(), lineColour));

    // An empty cell shows neither a day nor lines.
    cell.addEvent(QStringLiteral("WWWWWWWW"), QColor(lineColour));
    // This drops the line added before, so another is added afterwards: it must not be drawn
    // either.
    cell.setDay(EmptyCell);
    cell.addEvent(QStringLiteral("WWWWWWWW"), QColor(lineColour));
    QVERIFY(!hasPixelOf(cell.grab().toImage(), lineColour));
}

void TestDayCell::tooltipShowsEveryLineInFull_data()
{
    QTest::addColumn<QStringList>("lines");
    // Comes before the rows that show a tooltip, so none of theirs can still be visible.
    QTest::newRow("no lines, no tooltip") << QStringList();
    QTest::newRow("lines wider than the cell") << textList(
        {"07:00 AM - Swimming at the town baths, lane 4", "10:15 AM - Dentist: https://example.org/booking/42"});
    QTest::newRow("markup, entities and runs of spaces as typed")
        << textList({"08:00 AM - <b>bold</b> &amp; <img src=x>", "09:00 AM -   three  spaces"});
}

void TestDayCell::tooltipShowsEveryLineInFull()
{
    QFETCH(QStringList, lines);
    DayCell cell;
    // Far too narrow for the lines, so the tooltip cannot be filled from what fits in the cell.
    cell.resize(60, 50);
    cell.setDay(8);
    cell.setEvents(lines, Qt::darkBlue);
    cell.show();
    QVERIFY(QTest::qWaitForWindowExposed(&cell));

    // The request is sent directly, which spares the test the wait for a hovering mouse.
    QHelpEvent request(QEvent::ToolTip, QPoint(10, 10), cell.mapToGlobal(QPoint(10, 10)));
    QApplication::sendEvent(&cell, &request);
    QCOMPARE(QToolTip::isVisible(), !lines.isEmpty());
    if (lines.isEmpty())
        return;
    // The tooltip's text is rich text, so it is read back through a document. Unescaped markup
    // would vanish there and a run of spaces would shrink to one, and the comparison with the
    // typed lines would fail.
    QTextDocument shown;
    shown.setHtml(QToolTip::text());
    QCOMPARE(shown.toPlainText(), lines.join(QLatin1Char('\n')));
    // The tooltip belongs to the application and not to this cell, so it is taken down explicitly.
    QToolTip::hideText();
}

QTEST_MAIN(TestDayCell)
#include "tst_daycell.moc"
