// The one way the stored events are read: one event by id, or every one in the file's order.
#pragma once

#include "events/event.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

class Scheduler;

// How a scan over the stored events ended.
enum class ScanEnd {
    Whole,     // every stored event was read
    NotOpened, // the event file could not be opened (the store has said why): nothing was read
    Damaged,   // the walk over the file broke off, or a record it met could not be read (the store
               // has said where): what was read is only part of what the file holds
};

// The stored event with this id, owned by the caller; null when the store has no such
// record.
std::unique_ptr<Event> loadEvent(int id);

// Reads every stored event in the file's order and hands each one that mayFall(record) lets
// through, decoded, to visit, which owns it from then on. mayFall sees the stored bytes before
// they are decoded, so that a scan can leave the events of other dates undecoded. A damaged file
// is read as far as it can be. The file stays closed afterwards.
ScanEnd forEachStoredEvent(const std::function<bool(const QByteArray &record)> &mayFall,
                           const std::function<void(std::unique_ptr<Event> event)> &visit);

// Hands every stored record in the file's order to visit with its id, undecoded, for a caller
// that decodes only some of them (Event(id, record)). A damaged file is read as far as it can be.
// The file stays closed afterwards.
ScanEnd forEachStoredRecord(const std::function<void(int id, const QByteArray &record)> &visit);

// The reload pass: offers every stored event to scheduler.schedule(event, false), except
// those that certainly fall on none of scheduler.reloadDates(). How its scan ended.
ScanEnd offerStoredEvents(Scheduler &scheduler);

// Every stored event in the file's order, each with its id as key; none unless the file was read
// whole (end, when given, says how the scan ended). Leaves the file closed.
std::optional<std::vector<Event>> loadStoredEvents(ScanEnd *end = nullptr);

// What to tell the user when a scan did not read the file whole: that the event file cannot be
// read, or that it is damaged, with the way back (velmorin --repair). Empty for ScanEnd::Whole.
QString scanProblem(ScanEnd end);
