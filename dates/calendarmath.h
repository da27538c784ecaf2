// Julian/Gregorian calendar arithmetic (with the change of September 1752) and the
// date helpers and name tables that the whole program shares.
#pragma once

#include <QDateTime>
#include <QString>

#include <array>
#include <ctime>

// Six weeks of seven days, row by row: cell 7 * week + weekday (Sunday = 0) holds the
// day of the month that falls there, or EmptyCell.
using MonthGrid = std::array<int, 42>;
constexpr int EmptyCell = -1;

// Month lengths by leap flag (0 common, 1 leap) and month 1..12; element 0 is unused.
extern const int monthLengths[2][13];

// "January" .. "December", read at month - 1.
extern const std::array<const char *, 12> monthNames;
// "Sunday" .. "Saturday", read at weekday 0..6.
extern const std::array<const char *, 7> dayNames;

// Julian up to 1752 (every fourth year), Gregorian after it.
bool isLeapYear(int year);
// The position of the date within its year, 1 January being 1.
int dayOfYear(int day, int month, int year);
// The running day count, 1 January of year 1 being day 1; the eleven days omitted in
// September 1752 are not dropped from the count.
int dayNumber(int day, int month, int year);
// True for the days the calendar change left out, 3 to 13 September 1752: the calendar has no
// such day.
bool isOmittedDay(int day, int month, int year);
// 0 = Sunday .. 6 = Saturday.
int weekdayOf(int day, int month, int year);
// The weekday of a QDate the program's way, 0 = Sunday .. 6 = Saturday (Qt counts Monday 1
// to Sunday 7).
inline int sundayFirstWeekday(const QDate &date)
{
    return date.dayOfWeek() % 7;
}

// The hour as a 12-hour dial shows it: 0 and 12 give 12, 13 to 23 give 1 to 11. An hour above
// 23, which only a damaged record holds, loses 12 once.
int dialHour(int hour);

// Overwrites all 42 cells with the grid of the month (September 1752 has its own).
void fillMonthGrid(int month, int year, MonthGrid &cells);

// n with its English ordinal suffix: 1st, 2nd, 3rd, 4th, 11th, 21st, -1th.
QString ordinalText(int n);

// The date-time read as local time, in seconds since the epoch (mktime decides about
// daylight saving time); whole seconds only. A wall time that occurs twice, in the hour in
// which summer time ends, is always its first moment.
time_t toTimeT(const QDateTime &dateTime);
