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

ScanEnd forEachStoredRecord(const std::function<void(int id, const QByteArray &record)> &visit)
{
    if (!dbOpen(EventClass, DbReader))
        return ScanEnd::NotOpened;
    QByteArray record;
    bool everyRecordRead = true;
    for (int id = dbNextKey(EventClass, 0); id != 0; id = dbNextKey(EventClass, id)) {
        // A key the walk met whose record cannot be fetched is lost to this scan; the others are
        // still read.
        if (!dbFetchInto(EventClass, id, record)) {
            everyRecordRead = false;
            continue;
        }
        visit(id, record);
    }
    const bool whole = everyRecordRead && dbWalkEnd() == DbWalkEnd::Done;
    dbClose(EventClass);
    return whole ? ScanEnd::Whole : ScanEnd::Damaged;
}

ScanEnd forEachStoredEvent(const std::function<bool(const QByteArray &record)> &mayFall,
                           const std::function<void(std::unique_ptr<Event> event)> &visit)
{
    return forEachStoredRecord([&](int id, const QByteArray &record) {
        if (mayFall(record))
            visit(std::make_unique<Event>(id, record));
    });
}

QString scanProblem(ScanEnd end)
{
    switch (end) {
    case ScanEnd::Whole:
        break;
    case ScanEnd::NotOpened:
        return QStringLiteral("the event file %1 cannot be read").arg(eventFileName());
    case ScanEnd::Damaged:
        return QStringLiteral("the event file %1 is damaged, so not all of its events can be read; "
                              "velmorin --repair recovers what can be read")
            .arg(eventFileName());
    }
    return QString();
}

ScanEnd offerStoredEvents(Scheduler &scheduler)
{
    const PassDates dates = scheduler.reloadDates();
    const bool bounded = dates.first.isValid() && dates.last.isValid();
    // Decoding is most of a record's cost, and most one-off and yearly events fall on none of
    // the pass's few dates: schedule() would find nothing for them.
    return forEachStoredEvent(
        [&](const QByteArray &record) {
            return !bounded || Event::storedMayFallBetween(record, dates.first, dates.last);
        },
        // The due list keeps copies, so the loaded event goes when this turn ends.
        [&](std::unique_ptr<Event> event) { scheduler.schedule(event.get(), false); });
}

std::optional<std::vector<Event>> loadStoredEvents(ScanEnd *end)
{
    std::vector<Event> events;
    const ScanEnd scan =
        forEachStoredEvent([](const QByteArray &) { return true; },
                           [&events](std::unique_ptr<Event> event) { events.push_back(std::move(*event)); });
    if (end)
        *end = scan;
    if (scan != ScanEnd::Whole)
        return std::nullopt;
    return events;
}
