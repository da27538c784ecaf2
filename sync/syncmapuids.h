// The UIDs the sync map keeps for stored events, for the export.
#pragma once

#include "icalendar/eventuid.h"

// The UID of every stored event the sync map beside the event file names (an event left apart
// too): the UID of its item in the sync folder. No map gives none; a map that cannot be read
// gives none and a problem line that names it.
KeptUids syncMapUids();
