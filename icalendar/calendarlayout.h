// The layout of an iCalendar text: the components at the top of each VCALENDAR as ranges of its
// bytes, found in one pass over its lines, so that an import can parse one component at a time.
#pragma once

#include <QByteArray>
#include <QByteArrayView>

#include <optional>
#include <vector>

// One component directly inside a VCALENDAR: BEGIN line to END line, both included.
struct CalendarComponentText
{
    QByteArrayView text;
    // Its name as the BEGIN line gives it, in capitals: "VEVENT", "VTIMEZONE".
    QByteArray name;
    // The line number of its BEGIN line, counting from 1.
    int line = 0;
};

struct CalendarText
{
    // The calendar's own properties (VERSION, PRODID, ...), each line as it stands.
    QByteArray properties;
    std::vector<CalendarComponentText> components;
};

// The calendars of text in their order; none when its BEGIN and END lines do not pair up as an
// iCalendar file's must (a component left open, an END of another name, text outside every
// VCALENDAR other than blank lines), for libical to read and judge whole. Folded lines count as
// the one line they unfold to.
std::optional<std::vector<CalendarText>> calendarLayout(QByteArrayView text);
