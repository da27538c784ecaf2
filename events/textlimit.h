// The bound on an event's text: the most bytes a text keeps, and the cut that keeps to it.
#pragma once

#include <QString>

// The longest text an event takes, in bytes of UTF-8: room for any reminder a person writes,
// and a bound on what one event can cost the calendar to lay out and the store to hold.
constexpr qsizetype LongestEventText = 4096;

// text cut at the last character boundary (a whole user-perceived character, so an accent
// stays with its letter) at which it holds at most LongestEventText bytes of UTF-8; text itself
// when it fits.
QString boundedEventText(const QString &text);

// True when boundedEventText(text) would cut it.
bool exceedsEventText(const QString &text);
