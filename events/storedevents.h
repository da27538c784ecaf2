// The one way the stored events are read: one event by id, or every one in the file's order.
#pragma once

#include "events/event.h"

#include <QByteArray>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Scheduler;

// The stored event with this id, owned by the caller; null when the store has no such
// record.
std::unique_ptr<Event> loadEvent(int id);

// Reads every stored event in the file's order and hands each one that mayFall(record) lets
// through, decoded, to visit, which owns it from then on. mayFall sees the stored bytes before
// they are decoded, so that a scan can leave the events of other dates undecoded. The file
// stays closed afterwards. False when it could not be opened (the store has said why).
bool forEachStoredEvent(const std::function<bool(const QByteArray &record)> &mayFall,
                        const std::function<void(std::unique_ptr<Event> event)> &visit);

// Hands every stored record in the file's order to visit with its id, undecoded, for a caller
// that decodes only some of them (Event(id, record)). The file stays closed afterwards. False
// when it could not be opened (the store has said why).
bool forEachStoredRecord(const std::function<void(int id, const QByteArray &record)> &visit);

// The reload pass: offers every stored event to scheduler.schedule(event, false), except
// those that certainly fall on none of scheduler.reloadDates().
void offerStoredEvents(Scheduler &scheduler);

// Every stored event in the file's order, each with its id as key; none when the event file
// cannot be opened (the store has said why). Leaves the file closed.
std::optional<std::vector<Event>> loadStoredEvents();
