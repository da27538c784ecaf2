// Whether a start is its endless rule's first occurrence by the rule's shape alone: the import
// then skips libical's occurrence search, which was 40% of the time of an import of 10,000
// events (a search sets up a calendar of ICU's for every rule).
#pragma once

#include "icalendar/recurrence.h"

#include <QDate>

// True when date falls on the shape's rule, so that a rule of that shape without COUNT or UNTIL
// has date as its first occurrence from a start on date (libical's search would find it first).
bool startFallsOnShape(const Shape &shape, const QDate &date);
