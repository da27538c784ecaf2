#include "events/duelist.h"

#include "calendar/localtimecache.h"

int compareDue(const DueEntry &a, const DueEntry &b)
{
    if (a.due() < b.due())
        return -1;
    return a.due() == b.due() ? 0 : 1;
}

void DueList::add(std::unique_ptr<DueEntry> entry)
{
    if (!entry)
        return;
    // Qt would look the zone up again for a local due time; the cache does not.
    const qint64 due = epochMSecs(entry->due());
    // A multimap files an equal key after those already there: equal moments come due in
    // the order in which they were added.
    entries_.emplace(due, std::move(entry));
}

std::unique_ptr<DueEntry> DueList::takeDue(const QDateTime &now)
{
    if (entries_.empty())
        return nullptr;
    const auto head = entries_.begin();
    // Strictly earlier: an entry due exactly now waits for the next tick.
    if (!now.isValid() || !(head->first < epochMSecs(now)))
        return nullptr;
    std::unique_ptr<DueEntry> entry = std::move(head->second);
    entries_.erase(head);
    return entry;
}

void DueList::removeEvent(int key)
{
    // Erasing one element leaves every other element, and its place, as it was.
    for (auto it = entries_.begin(); it != entries_.end();) {
        if (it->second->event().key() == key)
            it = entries_.erase(it);
        else
            ++it;
    }
}
