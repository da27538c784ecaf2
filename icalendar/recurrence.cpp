// Recurrence rules read for the import: their shape from their parts, and a bounded search for
// their first occurrences.
#include "icalendar/recurrence.h"

#include "icalendar/icalhandles.h"

#include <QDate>
#include <QHash>

#include <algorithm>
#include <optional>

namespace {

// The number of values in one of libical's BY lists, which end at ICAL_RECURRENCE_ARRAY_MAX
// unless full.
template <std::size_t Size> int valueCount(const short (&values)[Size])
{
    int count = 0;
    while (count < int(Size) && values[count] != ICAL_RECURRENCE_ARRAY_MAX)
        ++count;
    return count;
}

// Our weekday (0 = Sunday) of a BYDAY value.
int weekdayOf(short byDay)
{
    return int(icalrecurrencetype_day_day_of_week(byDay)) - 1;
}

// How many values each BY list of a rule holds.
struct ListSizes
{
    explicit ListSizes(const icalrecurrencetype &rule)
        : days(valueCount(rule.by_day)), monthDays(valueCount(rule.by_month_day)), months(valueCount(rule.by_month)),
          positions(valueCount(rule.by_set_pos))
    {
    }

    int days;
    int monthDays;
    int months;
    int positions;
};

// Why a rule can be none of the kinds, whatever its frequency says: the calendar it follows,
// a frequency finer than a week, an interval, several times of a day, days of the year, lists
// of several values. Empty when none of that holds.
QString generalProblem(const icalrecurrencetype &rule, const ListSizes &sizes)
{
    if (rule.rscale)
        return QStringLiteral("it follows another calendar (RSCALE)");
    static const QHash<int, QString> frequencies = {
        {ICAL_SECONDLY_RECURRENCE, QStringLiteral("every second")},
        {ICAL_MINUTELY_RECURRENCE, QStringLiteral("every minute")},
        {ICAL_HOURLY_RECURRENCE, QStringLiteral("hourly")},
        {ICAL_DAILY_RECURRENCE, QStringLiteral("daily")},
    };
    if (frequencies.contains(rule.freq))
        return QStringLiteral("it repeats %1").arg(frequencies[rule.freq]);
    if (rule.interval > 1) {
        const char *unit = rule.freq == ICAL_WEEKLY_RECURRENCE    ? "weeks"
                           : rule.freq == ICAL_MONTHLY_RECURRENCE ? "months"
                                                                  : "years";
        return QStringLiteral("it repeats every %1 %2").arg(rule.interval).arg(QLatin1String(unit));
    }
    if (valueCount(rule.by_second) || valueCount(rule.by_minute) || valueCount(rule.by_hour))
        return QStringLiteral("it repeats at several times of a day");
    if (valueCount(rule.by_year_day) || valueCount(rule.by_week_no))
        return QStringLiteral("it falls on days or weeks of the year");
    if (sizes.days > 1)
        return QStringLiteral("it falls on several days of the week");
    if (sizes.monthDays > 1)
        return QStringLiteral("it falls on several days of the month");
    if (sizes.months > 1)
        return QStringLiteral("it falls in several months");
    if (sizes.monthDays == 1 && rule.by_month_day[0] < 0)
        return QStringLiteral("it counts days from the end of the month");
    return {};
}

std::variant<Shape, QString> weeklyShape(const icalrecurrencetype &rule, const ListSizes &sizes)
{
    if (sizes.monthDays || sizes.months || sizes.positions ||
        (sizes.days && icalrecurrencetype_day_position(rule.by_day[0]) != 0))
        return QStringLiteral("its weekly rule also names days, months or positions");
    Shape shape{Event::Weekday};
    if (sizes.days)
        shape.weekday = weekdayOf(rule.by_day[0]);
    return shape;
}

// The week of the month a monthly rule's one weekday names (BYDAY=2MO, or BYDAY=MO;BYSETPOS=2),
// or why it names none the program keeps.
std::variant<int, QString> monthlyWeek(const icalrecurrencetype &rule, const ListSizes &sizes)
{
    int week = icalrecurrencetype_day_position(rule.by_day[0]);
    if (week == 0 && sizes.positions == 1)
        week = rule.by_set_pos[0];
    else if (sizes.positions)
        return QStringLiteral("its monthly rule names several positions");
    if (week == 0)
        return QStringLiteral("it falls on every such weekday of the month");
    if (week < 0)
        return QStringLiteral("it counts weeks from the end of the month");
    if (week > 5)
        return QStringLiteral("it falls in a week that no month has");
    return week;
}

std::variant<Shape, QString> monthlyShape(const icalrecurrencetype &rule, const ListSizes &sizes)
{
    if (sizes.months)
        return QStringLiteral("it falls in some months only");
    if (sizes.days && sizes.monthDays)
        return QStringLiteral("it falls on a weekday that is also a day of the month");
    if (!sizes.days) {
        if (sizes.positions)
            return QStringLiteral("its monthly rule names positions without a weekday");
        Shape shape{Event::MonthDay};
        shape.monthDay = sizes.monthDays ? rule.by_month_day[0] : 0;
        return shape;
    }
    const std::variant<int, QString> week = monthlyWeek(rule, sizes);
    if (const QString *reason = std::get_if<QString>(&week))
        return *reason;
    Shape shape{Event::MonthWkday};
    shape.weekday = weekdayOf(rule.by_day[0]);
    shape.week = std::get<int>(week);
    return shape;
}

std::variant<Shape, QString> yearlyShape(const icalrecurrencetype &rule, const ListSizes &sizes)
{
    if (sizes.days || sizes.positions)
        return QStringLiteral("it falls on a weekday of a month of the year");
    Shape shape{Event::Yearly};
    shape.month = sizes.months ? icalrecurrencetype_month_month(rule.by_month[0]) : 0;
    shape.monthDay = sizes.monthDays ? rule.by_month_day[0] : 0;
    // 29 February is a date of leap years.
    if (shape.month && shape.monthDay && !QDate(2000, shape.month, shape.monthDay).isValid())
        return QStringLiteral("its date %1-%2 is no day of a year").arg(shape.month).arg(shape.monthDay);
    return shape;
}

// The start moved on by steps of the rule's frequency and interval; years past 9999 are
// read as the end of 9999.
icaltimetype advancedBySteps(const icaltimetype &start, const icalrecurrencetype &rule, int steps)
{
    icaltimetype end = start;
    const int by = steps * std::max<int>(1, rule.interval);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        icaltime_adjust(&end, 0, 0, 0, by);
        break;
    case ICAL_MINUTELY_RECURRENCE:
        icaltime_adjust(&end, 0, 0, by, 0);
        break;
    case ICAL_HOURLY_RECURRENCE:
        icaltime_adjust(&end, 0, by, 0, 0);
        break;
    case ICAL_DAILY_RECURRENCE:
        icaltime_adjust(&end, by, 0, 0, 0);
        break;
    case ICAL_WEEKLY_RECURRENCE:
        icaltime_adjust(&end, 7 * by, 0, 0, 0);
        break;
    case ICAL_MONTHLY_RECURRENCE:
        end.year += by / 12 + 1;
        break;
    default:
        end.year += by;
        break;
    }
    if (end.year > 9999) {
        end.year = 9999;
        end.month = 12;
        end.day = 31;
        end.hour = 23;
        end.minute = 59;
        end.second = 59;
    }
    return end;
}

// The longest month among the rule's months (all twelve when it names none), in a leap year.
int longestMonthOf(const icalrecurrencetype &rule)
{
    const int months = valueCount(rule.by_month);
    if (months == 0)
        return 31;
    int longest = 0;
    for (int i = 0; i < months; ++i) {
        const int month = icalrecurrencetype_month_month(rule.by_month[i]);
        if (month >= 1 && month <= 12)
            longest = std::max(longest, QDate(2000, month, 1).daysInMonth());
    }
    return longest;
}

} // namespace

std::variant<Shape, QString> shapeOf(const icalrecurrencetype &rule)
{
    const ListSizes sizes(rule);
    const QString problem = generalProblem(rule, sizes);
    if (!problem.isEmpty())
        return problem;
    switch (rule.freq) {
    case ICAL_WEEKLY_RECURRENCE:
        return weeklyShape(rule, sizes);
    case ICAL_MONTHLY_RECURRENCE:
        return monthlyShape(rule, sizes);
    case ICAL_YEARLY_RECURRENCE:
        return yearlyShape(rule, sizes);
    default:
        return QStringLiteral("its rule has no frequency the program knows");
    }
}

QString unsearchableProblem(const icalrecurrencetype &rule)
{
    const ListSizes sizes(rule);
    const bool byMonths = rule.freq == ICAL_MONTHLY_RECURRENCE || rule.freq == ICAL_YEARLY_RECURRENCE;
    if (valueCount(rule.by_year_day) || valueCount(rule.by_week_no))
        return QStringLiteral("it falls on days or weeks of the year");
    if (byMonths && sizes.days && sizes.monthDays)
        return QStringLiteral("it falls on a weekday that is also a day of the month");
    if (byMonths && sizes.positions && (sizes.days != 1 || std::abs(rule.by_set_pos[0]) > 5))
        return QStringLiteral("it picks its days by position in a way the program does not follow (BYSETPOS)");
    for (int i = 0; i < sizes.days; ++i) {
        const int week = std::abs(icalrecurrencetype_day_position(rule.by_day[i]));
        if (week > 5 && (rule.freq == ICAL_MONTHLY_RECURRENCE || sizes.months))
            return QStringLiteral("it falls in a week that no month has");
    }
    if (sizes.monthDays == 0)
        return {};
    const int longest = longestMonthOf(rule);
    for (int i = 0; i < sizes.monthDays; ++i) {
        if (std::abs(rule.by_month_day[i]) <= longest)
            return {};
    }
    return QStringLiteral("it falls on a day of the month that none of its months has");
}

FirstOccurrences firstOccurrences(const icalrecurrencetype &rule, const icaltimetype &start)
{
    // libical looks for the next occurrence step by step, up to the year 2582, before it gives
    // up: a rule whose parts rarely or never meet (every second of a 30 February) would hold the
    // import for hours. An end of its own, as an UNTIL, stops every search within the bound.
    icalrecurrencetype bounded = rule;
    const icaltimetype searchEnd = advancedBySteps(start, rule, OccurrenceSearchSteps);
    const bool ownEndFirst = !icaltime_is_null_time(rule.until) && icaltime_compare(rule.until, searchEnd) <= 0;
    if (!ownEndFirst)
        bounded.until = searchEnd;

    FirstOccurrences found;
    icalrecur_iterator *iterator = icalrecur_iterator_new(bounded, start);
    if (!iterator)
        return found;
    for (int i = 0; i < 2; ++i) {
        icaltimetype next = icalrecur_iterator_next(iterator);
        if (icaltime_is_null_time(next)) {
            const bool countReached = rule.count > 0 && int(found.times.size()) >= rule.count;
            found.searchBounded = !ownEndFirst && !countReached;
            break;
        }
        next.zone = start.zone;
        next.is_date = start.is_date;
        found.times.push_back(next);
    }
    icalrecur_iterator_free(iterator);
    return found;
}

QString ruleText(const icalrecurrencetype &rule)
{
    icalrecurrencetype copy = rule;
    const IcalStringPtr text(icalrecurrencetype_as_string_r(&copy));
    return QStringLiteral(" (RRULE:%1)").arg(QString::fromUtf8(text.get()));
}
