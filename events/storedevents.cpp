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
    const PassDates dates = scheduler.reloadDates();
    const bool bounded = dates.first.isValid() && dates.last.isValid();
    QByteArray record;
    for (int id = dbNextKey(eventClass, 0); id != 0; id = dbNextKey(eventClass, id)) {
        // Decoding is most of a record's cost, and most one-off and yearly events fall on
        // none of the pass's few dates: schedule() would find nothing for them.
        if (!dbFetchInto(eventClass, id, record) ||
            (bounded && !Event::storedMayFallBetween(record, dates.first, dates.last)))
            continue;
        const auto event = std::make_unique<Event>(id, record);
        // The due list keeps copies, so the loaded event goes when this turn ends.
        scheduler.schedule(event.get(), false);
    }
    dbClose(eventClass);
}

std::optional<std::vector<Event>> loadStoredEvents()
{
    const QString eventClass = QStringLiteral("Event");
    if (!dbOpen(eventClass, DbReader))
        return std::nullopt;
    std::vector<Event> events;
    QByteArray record;
    for (int id = dbNextKey(eventClass, 0); id != 0; id = dbNextKey(eventClass, id)) {
        if (dbFetchInto(eventClass, id, record))
            events.emplace_back(id, record);
    }
    dbClose(eventClass);
    return events;
}
