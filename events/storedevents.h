// The one way the stored events are read: one event by id, or every one in the file's order.
#pragma once

#include <QByteArray>

#include <functional>
#include <memory>

class Event;

// Reads every stored event in the file's order and hands each one that mayFall(record) lets
// through, decoded, to visit, which owns it from then on. mayFall sees the stored bytes before
// they are decoded, so that a scan can leave the events of other dates undecoded. The file
// stays closed afterwards. False when it could not be opened (the store has said why).
bool forEachStoredEvent(const std::function<bool(const QByteArray &record)> &mayFall,
                        const std::function<void(std::unique_ptr<Event> event)> &visit);
