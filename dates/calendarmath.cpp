// Calendar arithmetic: leap years, day numbers, weekdays, month grids and the shared name tables.
#include "dates/calendarmath.h"

const int monthLengths[2][13] = {
    {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
    {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31},
};

const std::array<const char *, 12> monthNames = {"January", "February", "March",     "April",   "May",      "June",
                                                 "July",    "August",   "September", "October", "November", "December"};

const std::array<const char *, 7> dayNames = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                              "Thursday", "Friday", "Saturday"};

namespace {

constexpr int E = EmptyCell;

constexpr MonthGrid emptyGrid = {E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E,
                                 E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E, E};

// 1 and 2 September 1752 fall on Tuesday and Wednesday; Thursday is the 14th.
// clang-format off
constexpr MonthGrid september1752Grid = {
    E,  E,  1,  2,  14, 15, 16,
    17, 18, 19, 20, 21, 22, 23,
    24, 25, 26, 27, 28, 29, 30,
    E,  E,  E,  E,  E,  E,  E,
    E,  E,  E,  E,  E,  E,  E,
    E,  E,  E,  E,  E,  E,  E,
};
// clang-format on

// Day numbers of 2 and 14 September 1752: the count runs on through the omitted days.
constexpr int LastJulianDay = 639798;
constexpr int FirstGregorianDay = 639810;

} // namespace

bool isLeapYear(int year)
{
    if (year <= 1752)
        return year % 4 == 0;
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

int dayOfYear(int day, int month, int year)
{
    const int leap = isLeapYear(year) ? 1 : 0;
    int result = day;
    for (int i = 1; i < month; ++i)
        result += monthLengths[leap][i];
    return result;
}

int dayNumber(int day, int month, int year)
{
    const int y = year - 1;
    int leapDays = y / 4;
    if (y > 1700)
        leapDays -= y / 100 - 17; // century years after 1700 that are common
    if (y > 1600)
        leapDays += (y - 1600) / 400; // of those, the ones divisible by 400 are leap after all
    return 365 * y + leapDays + dayOfYear(day, month, year);
}

bool isOmittedDay(int day, int month, int year)
{
    return year == 1752 && month == 9 && day >= 3 && day <= 13;
}

int weekdayOf(int day, int month, int year)
{
    const int n = dayNumber(day, month, year);
    if (n <= LastJulianDay)
        return (n + 5) % 7; // day 1, 1 January of year 1, is a Saturday
    if (n < FirstGregorianDay)
        return 4; // the omitted days 3 to 13 September 1752 are given the Thursday of the 14th
    return (n - 6) % 7;
}

int dialHour(int hour)
{
    if (hour > 11)
        hour -= 12;
    return hour == 0 ? 12 : hour;
}

void fillMonthGrid(int month, int year, MonthGrid &cells)
{
    if (month == 9 && year == 1752) {
        cells = september1752Grid;
        return;
    }
    cells = emptyGrid;
    const int count = monthLengths[isLeapYear(year) ? 1 : 0][month];
    const int first = weekdayOf(1, month, year);
    for (int d = 1; d <= count; ++d)
        cells[static_cast<std::size_t>(first + d - 1)] = d;
}

QString ordinalText(int n)
{
    // The remainder keeps the sign of n, so negative numbers always take "th". Only 11, 12
    // and 13 themselves are exceptions: callers pass days (1..31) and weeks (1..5).
    const int r = n % 10;
    const char *format = "%dth";
    if (r == 1 && n != 11)
        format = "%dst";
    else if (r == 2 && n != 12)
        format = "%dnd";
    else if (r == 3 && n != 13)
        format = "%drd";
    return QString::asprintf(format, n);
}

time_t toTimeT(const QDateTime &dateTime)
{
    const QDate date = dateTime.date();
    const QTime time = dateTime.time();
    std::tm tm{};
    tm.tm_year = date.year() - 1900;
    tm.tm_mon = date.month() - 1;
    tm.tm_mday = date.day();
    tm.tm_hour = time.hour();
    tm.tm_min = time.minute();
    tm.tm_sec = time.second();
    tm.tm_isdst = -1; // let mktime decide whether daylight saving time applies
    std::tm decided = tm;
    const time_t seconds = std::mktime(&decided);
    // The hour in which summer time ends shows each wall time twice, and mktime picks one of the
    // two by what it was asked before; the first of them is taken, so that a time always means
    // the same moment and reminders keep their order.
    std::tm summer = tm;
    summer.tm_isdst = 1;
    const time_t first = std::mktime(&summer);
    const bool sameWallTime =
        summer.tm_mday == tm.tm_mday && summer.tm_hour == tm.tm_hour && summer.tm_min == tm.tm_min;
    return first != static_cast<time_t>(-1) && sameWallTime && first < seconds ? first : seconds;
}
