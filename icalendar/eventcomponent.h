// One event as one VEVENT and back: the mapping that export, import and sync share.
#pragma once

#include "events/event.h"

#include <libical/ical.h>

#include <QDate>
#include <QString>
#include <QStringList>

#include <variant>

// The zone that times are written in.
struct ExportZone
{
    // Null for UTC and for floating times.
    icaltimezone *zone = nullptr;
    bool utc = false;
};

// The local zone as the export writes it: UTC, a zone libical knows by name, or floating times
// for a zone it cannot describe to another program.
ExportZone exportZone();

// Why the event cannot be written as a VEVENT; empty when it can.
QString unwritableReason(const Event &event);

// The date of the DTSTART the event is written with: its date for a one-off event, else its
// first occurrence on or after the anchor the export uses.
QDate writtenStartDate(const Event &event);

// Writes what the program owns of event into vevent, which may hold other properties and
// components: DTSTART, RRULE, SUMMARY and one VALARM per notice. A VALARM whose notice the
// program reads (see alarmNotice()) and that event still has is kept as it is, with every
// property of its own; one that event no longer has goes; a missing one is added. A VALARM the
// program does not read is never touched. The event must be writable (unwritableReason() empty);
// a notice that libical cannot count is left out with a line in skipped.
void writeEventInto(icalcomponent *vevent, const Event &event, const ExportZone &zone, QStringList &skipped);

// The VTIMEZONE of zone with its rules from a day before from, a component for the caller; null
// when zone names no zone of libical (UTC, floating times).
icalcomponent *zoneComponent(const ExportZone &zone, const QDate &from);

// The notice in minutes that a VALARM gives, or why the program does not read it.
std::variant<int, QString> alarmNotice(icalcomponent *alarm);

// Reads one VEVENT by the import's rules: the event, or why it maps onto none of the kinds.
// origin names the VEVENT in the lines added to notes for each change made on the way in.
std::variant<Event, QString> readEventComponent(icalcomponent *vevent, const QString &origin, QStringList &notes);
