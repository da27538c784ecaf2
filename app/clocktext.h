// The main window's clock: the date-and-time text and the re-arming of the minute tick.
#pragma once

#include <QDateTime>
#include <QString>
#include <QTime>

// The clock button's text, "%a %b %d %Y %I:%M %p" in English whatever the user's locale:
// 5 March 1998 14:07 gives "Thu Mar 05 1998 02:07 PM". Empty for an invalid date-time.
QString clockText(const QDateTime &dateTime);

// Milliseconds from time to the start of its next minute, counted in whole seconds:
// (60 - seconds) * 1000, so 10:15:42 gives 18000 and 10:16:00 gives 60000.
int tickInterval(const QTime &time);
