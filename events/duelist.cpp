#include "events/duelist.h"

#include "calendar/localtimecache.h"

#include <algorithm>

int compareDue(const DueEntry &a, const DueEntry &b)
{
    if (a.due() < b.due())
        return -1;
    return a.due() == b.due() ? 0 : 1;
}

bool DueList::later(const Slot &a, const Slot &b)
{
    return a.due != b.due ? a.due > b.due : a.order > b.order;
}

void DueList::add(std::unique_ptr<DueEntry> entry)
{
    if (!entry)
        return;
    // Qt would look the zone up again for a local due time; the cache does not.
    const qint64 due = epochMSecs(entry->due());
    entries_.push_back({due, added_++, std::move(entry)});
    std::push_heap(entries_.begin(), entries_.end(), later);
}

std::unique_ptr<DueEntry> DueList::takeDue(const QDateTime &now)
{
    if (entries_.empty())
        return nullptr;
    // Strictly earlier: an entry due exactly now waits for the next tick.
    if (!now.isValid() || !(entries_.front().due < epochMSecs(now)))
        return nullptr;
    std::pop_heap(entries_.begin(), entries_.end(), later);
    std::unique_ptr<DueEntry> entry = std::move(entries_.back().entry);
    entries_.pop_back();
    return entry;
}

void DueList::removeEvent(int key)
{
    // Every other entry keeps its (due, order) key, and with it its place in the order.
    const auto removed = std::remove_if(entries_.begin(), entries_.end(),
                                        [key](const Slot &slot) { return slot.entry->event().key() == key; });
    if (removed == entries_.end())
        return;
    entries_.erase(removed, entries_.end());
    std::make_heap(entries_.begin(), entries_.end(), later);
}

void DueList::removeSerial(quint64 serial)
{
    const auto removed = std::remove_if(entries_.begin(), entries_.end(),
                                        [serial](const Slot &slot) { return slot.entry->event().serial() == serial; });
    if (removed == entries_.end())
        return;
    entries_.erase(removed, entries_.end());
    std::make_heap(entries_.begin(), entries_.end(), later);
}
