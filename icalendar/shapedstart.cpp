// Whether a start is its endless rule's first occurrence by the rule's shape alone.
#include "icalendar/shapedstart.h"

// Compares the date with the fields the rule gave; except for MonthWkday, a field left unset
// accepts any value.
bool startFallsOnShape(const Shape &shape, const QDate &date)
{
    if (!date.isValid())
        return false;
    // Qt counts Monday as 1 and Sunday as 7; the remainder makes Sunday 0, as in Shape.
    const int weekday = date.dayOfWeek() % 7;
    switch (shape.kind) {
    case Event::Weekday:
        return shape.weekday < 0 || shape.weekday == weekday;
    case Event::MonthDay:
        return shape.monthDay == 0 || shape.monthDay == date.day();
    case Event::MonthWkday:
        // Days 1 to 7 are week 1: the 14th gives 13 / 7 + 1 = 2, the 15th 3.
        return shape.weekday == weekday && shape.week == (date.day() - 1) / 7 + 1;
    case Event::Yearly:
        return (shape.month == 0 || shape.month == date.month()) &&
               (shape.monthDay == 0 || shape.monthDay == date.day());
    default:
        return false;
    }
}
