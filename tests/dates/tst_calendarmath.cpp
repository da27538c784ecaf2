// Tests of the calendar arithmetic, the month grids and the shared date helpers.
#include "dates/calendarmath.h"

#include <QtTest>

#include <cstdlib>
#include <ctime>

namespace {

// Setting TZ alone is not enough: tzset() makes the C library read it again, so that conversions
// from now on use the new zone.
void setTimeZone(const char *zone)
{
    qputenv("TZ", zone);
    tzset();
}

// The grid in which the days first..first+count-1 follow each other from cell start on.
MonthGrid runOfDays(int start, int count)
{
    // runOfDays(3, 31) puts 1 into cell 3 and 31 into cell 33 and leaves the rest empty. start +
    // count must not exceed the 42 cells of the grid.
    MonthGrid grid;
    grid.fill(EmptyCell);
    for (int d = 1; d <= count; ++d)
        grid[static_cast<std::size_t>(start + d - 1)] = d;
    return grid;
}

} // namespace

// The tests centre on September 1752, where the calendar goes from Wednesday the 2nd to Thursday
// the 14th: weekdays, day numbers, leap years and month grids are checked on both sides of the gap
// and at the ends of the range, years 1 and 9999. Tables hold single known dates, while the loops
// compare the functions with each other over whole years. The time zone is state shared by the
// whole process and is put back to UTC after each test.
class TestCalendarMath : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();

    void weekday_data();
    void weekday();
    void omittedDaysAreThursdays();
    void weekdaysRunOnAcrossTheChange();
    void leapYear_data();
    void leapYear();
    void dayNumberAroundTheChange_data();
    void dayNumberAroundTheChange();
    void dayOfYearAtYearEnd_data();
    void dayOfYearAtYearEnd();
    void monthGrid_data();
    void monthGrid();
    void gridsMatchWeekdays();
    void nameTables();
    void ordinal_data();
    void ordinal();
    void timeT_data();
    void timeT();
    void timeTInDaylightSavingZone_data();
    void timeTInDaylightSavingZone();
};

// The expected seconds in timeT_data() are counted in UTC, so the zone of the machine must not
// matter from the first test on.
void TestCalendarMath::initTestCase()
{
    setTimeZone("UTC");
}

// Runs after every test and row, failed ones included, so a test that changes the zone cannot
// affect the next.
void TestCalendarMath::cleanup()
{
    setTimeZone("UTC");
}

void TestCalendarMath::weekday_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    // Weekdays count from 0 for Sunday to 6 for Saturday.
    QTest::addColumn<int>("weekday");

    QTest::newRow("1 Jan 1, first day of the range") << 1 << 1 << 1 << 6;
    QTest::newRow("31 Dec 9999, last day of the range") << 31 << 12 << 9999 << 5;
    QTest::newRow("1 Jan 1970") << 1 << 1 << 1970 << 4;
    QTest::newRow("1 Jan 2000") << 1 << 1 << 2000 << 6;
    QTest::newRow("29 Feb 2000") << 29 << 2 << 2000 << 2;
    QTest::newRow("1 Mar 2000") << 1 << 3 << 2000 << 3;
    QTest::newRow("1 Sep 1752, Julian") << 1 << 9 << 1752 << 2;
    // From Wednesday, 3, to Thursday, 4, in the next row: the date jumps by 12 but the weekday
    // moves on by one.
    QTest::newRow("2 Sep 1752, last Julian day") << 2 << 9 << 1752 << 3;
    QTest::newRow("14 Sep 1752, first Gregorian day") << 14 << 9 << 1752 << 4;
    QTest::newRow("30 Sep 1752") << 30 << 9 << 1752 << 6;
    QTest::newRow("1 Oct 1752") << 1 << 10 << 1752 << 0;
    QTest::newRow("31 Dec 1751") << 31 << 12 << 1751 << 2;
    // This date exists only by the Julian rule, in which every fourth year is a leap year.
    QTest::newRow("29 Feb 1700, Julian leap day") << 29 << 2 << 1700 << 4;
}

void TestCalendarMath::weekday()
{
    QFETCH(int, day);
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(int, weekday);
    QCOMPARE(weekdayOf(day, month, year), weekday);
}

void TestCalendarMath::omittedDaysAreThursdays()
{
    // The 3rd to the 13th never took place, yet the function must answer for them, and with the
    // same fixed value 4 for all eleven.
    for (int d = 3; d <= 13; ++d)
        QCOMPARE(weekdayOf(d, 9, 1752), 4);
}

// Every day of the range follows the previous one by one weekday, except at the change,
// where Wednesday 2 September is followed by Thursday 14 September.
void TestCalendarMath::weekdaysRunOnAcrossTheChange()
{
    // The day before the loop begins, so that the first day checked, 1 January 1751, has one to
    // follow.
    int previous = weekdayOf(31, 12, 1750);
    for (int year = 1751; year <= 1753; ++year) {
        for (int month = 1; month <= 12; ++month) {
            // The table is indexed by leap year first and then by the month from 1 to 12.
            // September 1752 has its usual 30 here; the gap is left out below.
            const int length = monthLengths[isLeapYear(year) ? 1 : 0][month];
            for (int day = 1; day <= length; ++day) {
                // "previous" is not touched while the gap is skipped. It still holds 3 from the
                // 2nd when the 14th is checked, which must therefore give 4.
                if (year == 1752 && month == 9 && day >= 3 && day <= 13)
                    continue;
                const int current = weekdayOf(day, month, year);
                // The remainder carries Saturday over to Sunday: (6 + 1) % 7 is 0.
                QVERIFY2(current == (previous + 1) % 7,
                         qPrintable(QStringLiteral("%1-%2-%3").arg(year).arg(month).arg(day)));
                previous = current;
            }
        }
    }
}

void TestCalendarMath::leapYear_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<bool>("leap");

    // Up to the change every year divisible by 4 is a leap year, centuries too; afterwards a
    // century must be divisible by 400. So 1700 is one and 1800 is not.
    QTest::newRow("4, Julian") << 4 << true;
    QTest::newRow("100, Julian century") << 100 << true;
    QTest::newRow("1500, Julian century") << 1500 << true;
    QTest::newRow("1700, Julian century") << 1700 << true;
    QTest::newRow("1751") << 1751 << false;
    QTest::newRow("1752, year of the change") << 1752 << true;
    QTest::newRow("1756, first Gregorian leap year") << 1756 << true;
    QTest::newRow("1800, Gregorian century") << 1800 << false;
    QTest::newRow("1900") << 1900 << false;
    QTest::newRow("2000, divisible by 400") << 2000 << true;
    QTest::newRow("2004") << 2004 << true;
    QTest::newRow("2100") << 2100 << false;
    QTest::newRow("9999") << 9999 << false;
}

void TestCalendarMath::leapYear()
{
    QFETCH(int, year);
    QFETCH(bool, leap);
    QCOMPARE(isLeapYear(year), leap);
}

void TestCalendarMath::dayNumberAroundTheChange_data()
{
    QTest::addColumn<int>("day");
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    // Day numbers start at 1 and, unlike the weekdays, count the omitted dates as well. From the
    // 2nd to the 14th the number grows by 12, though the 14th was the very next day, so a
    // difference across the change is not the number of days that passed.
    QTest::addColumn<int>("number");

    QTest::newRow("1 Jan 1") << 1 << 1 << 1 << 1;
    QTest::newRow("2 Sep 1752") << 2 << 9 << 1752 << 639798;
    QTest::newRow("3 Sep 1752") << 3 << 9 << 1752 << 639799;
    QTest::newRow("13 Sep 1752") << 13 << 9 << 1752 << 639809;
    QTest::newRow("14 Sep 1752") << 14 << 9 << 1752 << 639810;
}

void TestCalendarMath::dayNumberAroundTheChange()
{
    QFETCH(int, day);
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(int, number);
    QCOMPARE(dayNumber(day, month, year), number);
}

void TestCalendarMath::dayOfYearAtYearEnd_data()
{
    QTest::addColumn<int>("year");
    QTest::addColumn<int>("days");

    QTest::newRow("1700, Julian leap") << 1700 << 366;
    QTest::newRow("1800, Gregorian common") << 1800 << 365;
    QTest::newRow("2000") << 2000 << 366;
    QTest::newRow("2001") << 2001 << 365;
}

void TestCalendarMath::dayOfYearAtYearEnd()
{
    QFETCH(int, year);
    QFETCH(int, days);
    QCOMPARE(dayOfYear(1, 1, year), 1);
    QCOMPARE(dayOfYear(31, 12, year), days);
    // 1 March shows that the leap day is counted in its place: 31 + 29 + 1 = 61 in a leap year, 31
    // + 28 + 1 = 60 otherwise.
    QCOMPARE(dayOfYear(1, 3, year), days == 366 ? 61 : 60);
}

void TestCalendarMath::monthGrid_data()
{
    QTest::addColumn<int>("month");
    QTest::addColumn<int>("year");
    QTest::addColumn<MonthGrid>("expected");

    // Built by hand because the month has a gap: the 1st and 2nd fill cells 2 and 3, the 14th
    // follows directly in cell 14 - 10 = 4, and the 30th ends in cell 20.
    MonthGrid september1752;
    september1752.fill(EmptyCell);
    september1752[2] = 1;
    september1752[3] = 2;
    for (int d = 14; d <= 30; ++d)
        september1752[static_cast<std::size_t>(d - 10)] = d;

    // The start given to runOfDays() is the weekday of the 1st, as cell 0 is the Sunday of the
    // first row.
    QTest::newRow("Sep 1752, the change") << 9 << 1752 << september1752;
    QTest::newRow("Oct 1752 starts on Sunday") << 10 << 1752 << runOfDays(0, 31);
    QTest::newRow("Aug 1752, Julian") << 8 << 1752 << runOfDays(6, 31);
    // February 2015 starts on a Sunday and ends in cell 27, so the last two rows must stay empty.
    QTest::newRow("Feb 2015, exactly 4 rows") << 2 << 2015 << runOfDays(0, 28);
    QTest::newRow("Mar 2000, 5 rows") << 3 << 2000 << runOfDays(3, 31);
    // Starting on a Saturday, the 31st falls into cell 6 + 30 = 36, in the sixth row, which begins
    // at cell 35.
    QTest::newRow("Aug 1998, 6 rows") << 8 << 1998 << runOfDays(6, 31);
    QTest::newRow("Feb 1700, Julian leap") << 2 << 1700 << runOfDays(4, 29);
    QTest::newRow("Feb 1800, Gregorian common") << 2 << 1800 << runOfDays(6, 28);
    QTest::newRow("Jan 1") << 1 << 1 << runOfDays(6, 31);
    QTest::newRow("Dec 9999") << 12 << 9999 << runOfDays(3, 31);
}

void TestCalendarMath::monthGrid()
{
    QFETCH(int, month);
    QFETCH(int, year);
    QFETCH(MonthGrid, expected);

    MonthGrid cells;
    cells.fill(0); // whatever the caller's storage held is overwritten
    fillMonthGrid(month, year, cells);
    QCOMPARE(cells, expected);
}

// Outside September 1752 the column of each day is its weekday.
void TestCalendarMath::gridsMatchWeekdays()
{
    // The years are the two ends of the range, the change with its neighbours, and two leap years
    // of the present rule.
    for (int year : {1, 1751, 1752, 1753, 2000, 2024, 9999}) {
        for (int month = 1; month <= 12; ++month) {
            // This month shows only 19 of its 30 days, so the count at the end of the loop would
            // not hold for it; monthGrid() checks it cell by cell.
            if (year == 1752 && month == 9)
                continue;
            // Not filled beforehand, so fillMonthGrid() has to write all 42 cells, the empty ones
            // too.
            MonthGrid cells;
            fillMonthGrid(month, year, cells);
            int days = 0;
            for (int i = 0; i < 42; ++i) {
                const int d = cells[static_cast<std::size_t>(i)];
                QVERIFY(d == EmptyCell || d >= 1);
                if (d != EmptyCell) {
                    ++days;
                    QCOMPARE(i % 7, weekdayOf(d, month, year));
                }
            }
            // The column check sees only the days that are there; the count finds a month that was
            // cut short or has a day too many.
            QCOMPARE(days, monthLengths[isLeapYear(year) ? 1 : 0][month]);
        }
    }
}

void TestCalendarMath::nameTables()
{
    // The name tables start at 0, so September is 8, while monthLengths has January at 1 and
    // February at 2. Code that uses both must shift the month by one.
    QCOMPARE(QLatin1String(monthNames[0]), QLatin1String("January"));
    QCOMPARE(QLatin1String(monthNames[8]), QLatin1String("September"));
    QCOMPARE(QLatin1String(monthNames[11]), QLatin1String("December"));
    QCOMPARE(QLatin1String(dayNames[0]), QLatin1String("Sunday"));
    QCOMPARE(QLatin1String(dayNames[3]), QLatin1String("Wednesday"));
    QCOMPARE(QLatin1String(dayNames[6]), QLatin1String("Saturday"));
    QCOMPARE(monthLengths[0][2], 28);
    QCOMPARE(monthLengths[1][2], 29);
}

void TestCalendarMath::ordinal_data()
{
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("text");

    QTest::newRow("1") << 1 << QStringLiteral("1st");
    QTest::newRow("2") << 2 << QStringLiteral("2nd");
    QTest::newRow("3") << 3 << QStringLiteral("3rd");
    QTest::newRow("4") << 4 << QStringLiteral("4th");
    // 11, 12 and 13 take "th" in spite of their last digit, while 21, 22 and 23 follow it.
    QTest::newRow("11") << 11 << QStringLiteral("11th");
    QTest::newRow("12") << 12 << QStringLiteral("12th");
    QTest::newRow("13") << 13 << QStringLiteral("13th");
    QTest::newRow("21") << 21 << QStringLiteral("21st");
    QTest::newRow("22") << 22 << QStringLiteral("22nd");
    QTest::newRow("23") << 23 << QStringLiteral("23rd");
    QTest::newRow("30") << 30 << QStringLiteral("30th");
    QTest::newRow("31") << 31 << QStringLiteral("31st");
    QTest::newRow("0") << 0 << QStringLiteral("0th");
    QTest::newRow("111, only 11 itself is an exception") << 111 << QStringLiteral("111st");
    QTest::newRow("112, only 12 itself is an exception") << 112 << QStringLiteral("112nd");
    QTest::newRow("101") << 101 << QStringLiteral("101st");
    // Negative numbers get "th" whatever their last digit is.
    QTest::newRow("-1, negative") << -1 << QStringLiteral("-1th");
    QTest::newRow("-2, negative") << -2 << QStringLiteral("-2th");
    QTest::newRow("-11, negative") << -11 << QStringLiteral("-11th");
}

void TestCalendarMath::ordinal()
{
    QFETCH(int, n);
    QFETCH(QString, text);
    QCOMPARE(ordinalText(n), text);
}

void TestCalendarMath::timeT_data()
{
    QTest::addColumn<QDateTime>("dateTime");
    QTest::addColumn<qint64>("seconds");

    // A QDateTime made from a date and a time alone is local time; it equals UTC here because
    // initTestCase() has set that zone.
    QTest::newRow("epoch") << QDateTime(QDate(1970, 1, 1), QTime(0, 0)) << qint64(0);
    QTest::newRow("seconds are kept") << QDateTime(QDate(2000, 3, 15), QTime(9, 30, 45)) << qint64(953112645);
    QTest::newRow("last second of 1999") << QDateTime(QDate(1999, 12, 31), QTime(23, 59, 59)) << qint64(946684799);
    // One day is 86400 seconds, and 1.999 seconds more give 86401: the fraction is cut off, not
    // rounded up to 86402.
    QTest::newRow("milliseconds are dropped") << QDateTime(QDate(1970, 1, 2), QTime(0, 0, 1, 999)) << qint64(86401);
}

void TestCalendarMath::timeT()
{
    QFETCH(QDateTime, dateTime);
    QFETCH(qint64, seconds);
    QCOMPARE(qint64(toTimeT(dateTime)), seconds);
}

void TestCalendarMath::timeTInDaylightSavingZone_data()
{
    // Date and time are separate columns because the zone is still UTC while the rows are made.
    // The local QDateTime is put together in the test, after the zone has been changed.
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<qint64>("seconds");

    // 2021-01-15 12:00:07 CET is 11:00:07 UTC.
    QTest::newRow("winter, seconds kept") << QDate(2021, 1, 15) << QTime(12, 0, 7) << qint64(1610708407);
    // 2021-07-15 12:00:07 CEST is 10:00:07 UTC.
    QTest::newRow("summer, seconds kept") << QDate(2021, 7, 15) << QTime(12, 0, 7) << qint64(1626343207);
    // 28 March 2021, 01:59:59 CET is the last second before the clocks go forward.
    QTest::newRow("just before the spring change") << QDate(2021, 3, 28) << QTime(1, 59, 59) << qint64(1616893199);
    // 03:00 CEST on the same day is 01:00 UTC.
    QTest::newRow("just after the spring change") << QDate(2021, 3, 28) << QTime(3, 0, 0) << qint64(1616893200);
}

void TestCalendarMath::timeTInDaylightSavingZone()
{
    QFETCH(QDate, date);
    QFETCH(QTime, time);
    QFETCH(qint64, seconds);

    // Must come before the QDateTime is built, so that it is read as Berlin time. The two rows at
    // the spring change are then one second apart, 1616893199 and 1616893200, although the clock
    // jumps from 01:59:59 to 03:00:00. cleanup() sets UTC again.
    setTimeZone("Europe/Berlin");
    QCOMPARE(qint64(toTimeT(QDateTime(date, time))), seconds);
}

QTEST_GUILESS_MAIN(TestCalendarMath)
#include "tst_calendarmath.moc"
