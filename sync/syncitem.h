// One item of the sync folder: an iCalendar file holding one event, read and written with libical.
#pragma once

#include "events/event.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

// What an item says as the program reads it.
struct ItemReading
{
    // The event, when the item holds exactly one VEVENT that maps onto the program's kinds.
    std::optional<Event> event;
    // Why it maps onto none, when it does not.
    QString reason;
    // The changes made on the way in (a time converted from another zone, ...).
    QStringList notes;
};

// Reads an item by the import's rules.
ItemReading readItemEvent(const QByteArray &bytes);

// The UID of the item's event; empty when it has none or cannot be parsed.
QByteArray itemUid(const QByteArray &bytes);

// A new item for event with uid: a VCALENDAR with the local zone's VTIMEZONE where one is named
// and one VEVENT, stamped now. Notices that cannot be written are named in skipped.
QByteArray newItem(const Event &event, const QByteArray &uid, const QDateTime &now, QStringList &skipped);

// The item bytes with event written into its VEVENT: only DTSTART, RRULE, SUMMARY and the
// program's VALARMs change, then DTSTAMP and LAST-MODIFIED become now; every other property and
// component stays. None when nothing the program owns differs (the file need not be written)
// or the item holds no single VEVENT.
std::optional<QByteArray> patchedItem(const QByteArray &bytes, const Event &event, const QDateTime &now,
                                      QStringList &skipped);

// One acknowledgement on an item's alarm: the notice of minutes before the start was dismissed
// up to until.
struct ItemAcknowledgement
{
    int minutes = 0;
    QDateTime until;
};

// The ACKNOWLEDGED of every alarm of the item that the program reads as a notice.
QList<ItemAcknowledgement> itemAcknowledgements(const QByteArray &bytes);

// The item bytes with ACKNOWLEDGED set to moment (in UTC) on each alarm of the notice of
// minutes that holds none as late; none when no alarm needed it.
std::optional<QByteArray> acknowledgedItem(const QByteArray &bytes, int minutes, const QDateTime &moment);
