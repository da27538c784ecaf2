// Recurrence rules read for the import: which of the program's kinds a rule maps to, and a
// search for its first occurrences that no rule can make long.
#pragma once

#include "events/event.h"

#include <libical/ical.h>

#include <QString>

#include <variant>
#include <vector>

// A recurring event's kind and the fields its rule gives; a 0 field (a weekday of -1) comes
// from the first occurrence.
struct Shape
{
    Event::Kind kind = Event::Weekday;
    int weekday = -1; // 0 = Sunday
    int week = 0;
    int monthDay = 0;
    int month = 0;
};

// The kind a rule without COUNT or UNTIL maps to, or why it maps to none. Looks at the rule's
// parts only, never at its occurrences, so it is quick for any rule.
std::variant<Shape, QString> shapeOf(const icalrecurrencetype &rule);

// Why the rule is refused before any search for its occurrences: it falls on no day whatever
// its start (BYMONTH=2;BYMONTHDAY=30), or it combines parts that none of the program's kinds
// uses and on which libical's own first search can take seconds (days of the year, a weekday
// that is also a day of the month, positions). Empty when its occurrences may be searched.
QString unsearchableProblem(const icalrecurrencetype &rule);

// The most steps of its own frequency (seconds, minutes, ... years, times its interval) that an
// occurrence search goes from the start: 1000 steps, about 20 ms for the finest rules.
constexpr int OccurrenceSearchSteps = 1000;

struct FirstOccurrences
{
    // At most the two first occurrences, in the start's zone and form (date or date-time).
    std::vector<icaltimetype> times;
    // True when the search stopped at its step bound before the rule's own end: the rule may
    // have occurrences beyond times.
    bool searchBounded = false;
};

// The first two occurrences of the rule from start, searched over OccurrenceSearchSteps steps
// at most.
FirstOccurrences firstOccurrences(const icalrecurrencetype &rule, const icaltimetype &start);

// " (RRULE:FREQ=WEEKLY;BYDAY=MO)": the rule as a report names it.
QString ruleText(const icalrecurrencetype &rule);
