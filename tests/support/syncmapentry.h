// Test helper: the sync map's entry of one stored event, as the map beside the event file holds it.
#pragma once

#include "store/eventfile.h"
#include "store/store.h"
#include "sync/syncmap.h"

// The entry of the event id in the sync map beside the event file; an empty entry when the map
// holds none.
inline SyncEntry syncMapEntry(int id)
{
    for (const SyncEntry &entry : readSyncMap(syncMapPath(dbFilePath(EventClass))).map.entries) {
        if (entry.id == id)
            return entry;
    }
    return {};
}
