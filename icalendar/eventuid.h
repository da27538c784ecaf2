// The UIDs stored events leave the program with: in an export and as items of the sync folder.
#pragma once

#include "events/event.h"
#include "icalendar/keptuidtable.h"

#include <QByteArray>

// The UID of a stored event that has none kept: "velmorin-" and 32 hexadecimal digits of a hash
// of its id and its stored form. A sync pass gives a new event this UID and keeps it from then
// on, so an event exported before its first pass carries the UID that pass gives it, unless it
// is changed in between. Two stored events never get the same one, and a change to an event
// gives it another.
QByteArray derivedEventUid(const Event &event);

// The UID the stored event leaves the program with: the one kept for it, else derivedEventUid.
QByteArray eventUid(const Event &event, const KeptUids &kept);
