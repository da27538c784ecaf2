// The reload pass: every stored event, offered to the scheduler.
#include "events/event.h"
#include "events/scheduler.h"

#include "store/store.h"

void offerStoredEvents(Scheduler &scheduler)
{
    const QString eventClass = QStringLiteral("Event");
    // The store has said why when the file cannot be opened; there is then nothing to offer.
    if (!dbOpen(eventClass, DbReader))
        return;
    for (int id = dbNextKey(eventClass, 0); id != 0; id = dbNextKey(eventClass, id)) {
        const std::unique_ptr<Event> event = loadEvent(id);
        if (!event)
            continue;
        // The due list keeps copies, so the loaded event goes when this turn ends.
        scheduler.schedule(event.get(), false);
    }
    dbClose(eventClass);
}
