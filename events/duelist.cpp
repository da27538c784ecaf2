// The due list: adding, the sort on the next take, taking in due order and withdrawing.
#include "events/duelist.h"

#include "dates/localtimecache.h"
#include "events/radixsort.h"
#include "events/slabpool.h"

#include <algorithm>

DueEntry::DueEntry(const QDateTime &due, const Event &event) : event_(event), due_(due) {}

void *DueEntry::operator new(std::size_t)
{
    return SlabPool::of<DueEntry>().allocate();
}

void DueEntry::operator delete(void *entry) noexcept
{
    SlabPool::of<DueEntry>().release(entry);
}

qint64 DueEntry::dueMSecs() const
{
    // Qt would look the zone up again for a local due time; the cache does not.
    return epochMSecs(due_);
}

int compareDue(const DueEntry &a, const DueEntry &b)
{
    if (a.dueMSecs() < b.dueMSecs())
        return -1;
    return a.dueMSecs() == b.dueMSecs() ? 0 : 1;
}

void DueList::add(std::unique_ptr<DueEntry> entry)
{
    if (!entry)
        return;
    const qint64 due = entry->dueMSecs();
    entries_.push_back({due, std::move(entry)});
}

void DueList::dropTaken()
{
    if (head_ == 0)
        return;
    entries_.erase(entries_.begin(), entries_.begin() + static_cast<std::ptrdiff_t>(head_));
    sorted_ -= head_;
    head_ = 0;
}

void DueList::settle()
{
    if (sorted_ == entries_.size())
        return;
    // Moving the untaken slots to the front costs no more than the merge that follows.
    dropTaken();
    const auto middle = entries_.begin() + static_cast<std::ptrdiff_t>(sorted_);
    radix::sortByDue(entries_.data() + sorted_, entries_.data() + entries_.size(), sortRoom_);
    // Stable: the sorted part was added first and goes first among equal moments.
    std::inplace_merge(entries_.begin(), middle, entries_.end(),
                       [](const Slot &a, const Slot &b) { return a.due < b.due; });
    sorted_ = entries_.size();
}

std::unique_ptr<DueEntry> DueList::takeDue(const QDateTime &now)
{
    settle();
    if (isEmpty())
        return nullptr;
    if (!now.isValid())
        return nullptr;
    // A tick takes every due entry with one moment: its milliseconds are worked out once.
    if (!(now == askedAt_)) {
        askedAt_ = now;
        askedAtMSecs_ = epochMSecs(now);
    }
    // Strictly earlier: an entry due exactly now waits for the next tick.
    if (!(entries_[head_].due < askedAtMSecs_))
        return nullptr;
    std::unique_ptr<DueEntry> entry = std::move(entries_[head_].entry);
    ++head_;
    // The last one out leaves an empty vector, with its room kept for the next pass.
    if (head_ == entries_.size()) {
        entries_.clear();
        head_ = 0;
        sorted_ = 0;
    }
    return entry;
}

template <typename Matches> void DueList::removeIf(Matches matches)
{
    // All sorted first, so that a removal leaves one sorted run behind.
    settle();
    dropTaken();
    const auto removed =
        std::remove_if(entries_.begin(), entries_.end(), [&matches](const Slot &slot) { return matches(*slot.entry); });
    entries_.erase(removed, entries_.end());
    sorted_ = entries_.size();
}

void DueList::removeEvent(int key)
{
    removeIf([key](const DueEntry &entry) { return entry.event().key() == key; });
}

void DueList::removeSerial(quint64 serial)
{
    removeIf([serial](const DueEntry &entry) { return entry.event().serial() == serial; });
}

void DueList::removeStored()
{
    removeIf([](const DueEntry &entry) { return entry.event().key() != 0; });
}
