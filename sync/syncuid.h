// The UIDs the program gives the events it puts into the sync folder.
#pragma once

#include <QByteArray>

// A UID for a new event whose derived UID (derivedEventUid) names an item of the folder already:
// "velmorin-" and 32 random hexadecimal digits, so unique across machines without asking any of
// them. Kept for the event's life (the sync map holds it).
QByteArray newEventUid();

// Whether uid is made only of A-Z, a-z, 0-9 and "_.+-" (and is not empty or too long for a file
// name): such a UID is also the name of its file, <UID>.ics, on every side of a sync.
bool isPlainUid(const QByteArray &uid);
