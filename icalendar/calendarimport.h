// Import: the events of an iCalendar file that map exactly onto the program's five kinds.
#pragma once

#include "events/event.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <functional>
#include <vector>

// The time of day at which an all-day event (a DTSTART that is a date) is stored.
inline const QTime AllDayTime(9, 0);
// The longest advance notice the event editor offers, in minutes: one week.
constexpr int LongestNotice = 10080;
// The longest line a file may hold, in bytes; longer ones mean the file is not a calendar.
constexpr int LongestLine = 65536;

// One event found in the file.
struct FoundEvent
{
    Event event;
    // How reports name it: its summary and the line of its BEGIN:VEVENT, as "Lunch" (line 12).
    QString origin;
};

struct CalendarReading
{
    // Why the file as a whole is refused; empty when it was read. A refused file gives no events.
    QString error;
    // The events that map exactly, in the order of the file.
    std::vector<FoundEvent> events;
    // One line per component left out, naming it and why.
    QStringList skipped;
    // One line per change made on the way in: a time converted from another zone, an all-day
    // event given its time, a notice left out.
    QStringList notes;
};

// Reads an iCalendar file's bytes. Never stores anything.
CalendarReading readCalendar(const QByteArray &bytes);
// As above, but hands each event that maps to found as soon as it is read, in the order of the
// file, and keeps none (the reading's events stay empty): the memory of a reading does not grow
// with the file. found returns false to stop the reading there. An error of the file as a whole
// may still come after events were handed over; the caller must then drop them.
CalendarReading readCalendar(const QByteArray &bytes, const std::function<bool(FoundEvent &&found)> &found);

// What two events must share to be the same: kind, the date fields of the kind, time of day,
// text and the set of notices.
QByteArray identityOf(const Event &event);
