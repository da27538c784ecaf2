// Agenda: the occurrences of the coming days in time order, with the moments of their notices.
#pragma once

#include "events/event.h"
#include "events/storedevents.h"

#include <QDateTime>
#include <QList>
#include <QString>

#include <optional>
#include <vector>

struct AgendaEntry
{
    // The occurrence: its date and time of day, as the event's rule puts it.
    QDateTime moment;
    // The event, with the occurrence's date recorded in its date fields.
    Event event;
    // The moments of its notices for this occurrence, in the order of its notice list.
    QList<QDateTime> notices;
};

// The most days an agenda covers.
constexpr int LongestAgenda = 3660;

// Every occurrence of the events in [now, now + days days), by the events' own occurrence and
// notice rules: in time order, occurrences at the same minute in the order of events. An event
// whose stored time of day names no time has no occurrence. days from 1 to LongestAgenda.
std::vector<AgendaEntry> agendaOf(const std::vector<Event> &events, const QDateTime &now, int days);

// The agenda of the stored events, as agendaOf gives it; only the events that may fall on one of
// the days are decoded. None unless the event file was read whole (end, when given, says how its
// scan ended): part of an agenda would pass for all of it.
std::optional<std::vector<AgendaEntry>> storedAgenda(const QDateTime &now, int days, ScanEnd *end = nullptr);

// The agenda's one line when no event falls in its days: "nothing is due in the next 7 days"
// ("... in the next day" for one).
QString nothingDueLine(int days);

// One line of the agenda: "Fri 2026-12-25 09:30  Call home", and when there are notices
// "  (notices 2026-12-25 09:15, 2026-12-24 09:30)". Line breaks of the text become spaces.
QString agendaLine(const AgendaEntry &entry);
