#include "events/duelist.h"

#include "calendar/localtimecache.h"

#include <algorithm>

int compareDue(const DueEntry &a, const DueEntry &b)
{
    if (a.due() < b.due())
        return -1;
    return a.due() == b.due() ? 0 : 1;
}

bool DueList::earlier(const Slot &a, const Slot &b)
{
    return a.due != b.due ? a.due < b.due : a.order < b.order;
}

void DueList::add(std::unique_ptr<DueEntry> entry)
{
    if (!entry)
        return;
    // Qt would look the zone up again for a local due time; the cache does not.
    const qint64 due = epochMSecs(entry->due());
    entries_.push_back({due, added_++, std::move(entry)});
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
    // Through a lambda, which the sort inlines, where a function pointer costs a call per
    // comparison.
    const auto inOrder = [](const Slot &a, const Slot &b) { return earlier(a, b); };
    std::sort(middle, entries_.end(), inOrder);
    std::inplace_merge(entries_.begin(), middle, entries_.end(), inOrder);
    sorted_ = entries_.size();
}

std::unique_ptr<DueEntry> DueList::takeDue(const QDateTime &now)
{
    settle();
    if (isEmpty())
        return nullptr;
    // Strictly earlier: an entry due exactly now waits for the next tick.
    if (!now.isValid() || !(entries_[head_].due < epochMSecs(now)))
        return nullptr;
    std::unique_ptr<DueEntry> entry = std::move(entries_[head_].entry);
    // The entries were made in the order of adding and come out in due order, each then
    // destroyed by the caller: in a long list every one would be a wait for memory. Asking
    // for an entry a few takes ahead lets that wait overlap with the work of the takes between.
    constexpr std::size_t ahead = 8;
    if (head_ + ahead < entries_.size()) {
        const char *later = reinterpret_cast<const char *>(entries_[head_ + ahead].entry.get());
        __builtin_prefetch(later);
        __builtin_prefetch(later + 64);
        __builtin_prefetch(later + 128);
    }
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
