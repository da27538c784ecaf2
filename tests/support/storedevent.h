// Test helpers: an event stored and known by its id, and the event of an id read back.
#pragma once

#include "events/event.h"
#include "events/storedevents.h"
#include "store/store.h"

#include <memory>

// Saves event as a new stored event; its id, or 0 when the save failed.
inline int stored(Event event)
{
    return event.save() == 0 ? event.key() : 0;
}

// The stored event id, with the event file closed again (a read leaves it open for reading).
inline std::unique_ptr<Event> loaded(int id)
{
    std::unique_ptr<Event> event = loadEvent(id);
    dbClose();
    return event;
}
