// Reading stored events: loadEvent, the scan over the whole file, and the reload pass.
#include "events/storedevents.h"

#include "events/event.h"
#include "events/scheduler.h"

#include "store/eventfile.h"
#include "store/store.h"

namespace {

// The stored event id, read into record (whose room is reused from one record to the next) and
// decoded unless mayFall(record) turns it away; null then, or when it cannot be read.
template <typename MayFall> std::unique_ptr<Event> readEvent(int id, QByteArray &record, const MayFall &mayFall)
{
    if (!dbFetchInto(EventClass, id, record) || !mayFall(record))
        return nullptr;
    return std::make_unique<Event>(id, record);
}

} // namespace

std::unique_ptr<Event> loadEvent(int id)
{
    QByteArray record;
    return readEvent(id, record, [](const QByteArray &) { return true; });
}

bool forEachStoredRecord(const std::function<void(int id, const QByteArray &record)> &visit)
{
    if (!dbOpen(EventClass, DbReader))
        return false;
    QByteArray record;
    for (int id = dbNextKey(EventClass, 0); id != 0; id = dbNextKey(EventClass, id)) {
        if (dbFetchInto(EventClass, id, record))
            visit(id, record);
    }
    dbClose(EventClass);
    return true;
}

bool forEachStoredEvent(const std::function<bool(const QByteArray &record)> &mayFall,
                        const std::function<void(std::unique_ptr<Event> event)> &visit)
{
    return forEachStoredRecord([&](int id, const QByteArray &record) {
        if (mayFall(record))
            visit(std::make_unique<Event>(id, record));
    });
}

void offerStoredEvents(Scheduler &scheduler)
{
    const PassDates dates = scheduler.reloadDates();
    const bool bounded = dates.first.isValid() && dates.last.isValid();
    // Decoding is most of a record's cost, and most one-off and yearly events fall on none of
    // the pass's few dates: schedule() would find nothing for them.
    forEachStoredEvent(
        [&](const QByteArray &record) {
            return !bounded || Event::storedMayFallBetween(record, dates.first, dates.last);
        },
        // The due list keeps copies, so the loaded event goes when this turn ends.
        [&](std::unique_ptr<Event> event) { scheduler.schedule(event.get(), false); });
}

std::optional<std::vector<Event>> loadStoredEvents()
{
    std::vector<Event> events;
    if (!forEachStoredEvent([](const QByteArray &) { return true; },
                            [&events](std::unique_ptr<Event> event) { events.push_back(std::move(*event)); }))
        return std::nullopt;
    return events;
}
