// Export: stored events written as one iCalendar file, one VEVENT each.
#pragma once

#include "events/event.h"
#include "icalendar/eventuid.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QIODevice>
#include <QStringList>

#include <vector>

// The date from which a recurring event's first occurrence is its DTSTART, so that two exports
// of the same store are the same file whatever the day.
inline const QDate RecurrenceAnchor(2000, 1, 1);

struct ExportedCalendar
{
    // The iCalendar text, lines ending in CR LF.
    QByteArray text;
    // The number of VEVENTs written.
    int exported = 0;
    // One line per stored event left out ("record 12: ..."); such a record names no date or
    // time of day.
    QStringList skipped;
};

struct ExportCount
{
    // The number of VEVENTs written.
    int exported = 0;
    // As ExportedCalendar::skipped.
    QStringList skipped;
    // The stored events left out, each with a line in skipped.
    int leftOut = 0;
    // False when a write to the device failed; the count then says how far it came.
    bool written = false;
};

// The calendar of events in the order given, as exportCalendar() makes it, written to out one
// VEVENT at a time: the memory it takes does not grow with the number of events.
ExportCount writeCalendar(const std::vector<Event> &events, const QDateTime &stamp, const KeptUids &uids,
                          QIODevice &out);

// The calendar of events in the order given, each a VEVENT whose UID is eventUid(event, uids):
// the one kept for it, else the one that follows from its key and stored bytes. Times are
// written in the local zone: with its TZID and a VTIMEZONE when libical knows the zone by name,
// in UTC when the zone is UTC, else as floating local times. stamp is written as every DTSTAMP.
ExportedCalendar exportCalendar(const std::vector<Event> &events, const QDateTime &stamp, const KeptUids &uids = {});

// The first date on or after from (within eight years) on which the event falls by its own
// occurrence rule; a null date when there is none.
QDate firstOccurrence(const Event &event, const QDate &from);

// The name of the local time zone as the export uses it: TZ without a leading colon, else the
// system's zone; empty when there is none.
QByteArray localZoneName();
