#include "events/duelist.h"

#include "dates/localtimecache.h"
#include "events/slabpool.h"

#include <algorithm>
#include <array>
#include <cstdint>

DueEntry::DueEntry(const QDateTime &due, const Event &event)
    : event_(event),
      // Qt would look the zone up again for a local due time; the cache does not.
      due_(epochMSecs(due)), offset_(due.offsetFromUtc())
{
}

void *DueEntry::operator new(std::size_t)
{
    return SlabPool::of<DueEntry>().allocate();
}

void DueEntry::operator delete(void *entry) noexcept
{
    SlabPool::of<DueEntry>().release(entry);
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

namespace {

// Puts the slots from first to last in order of their offsets from the earliest, as
// offsetOf(slot) gives them, keeping the order of equal offsets. room is spare memory.
template <typename Slot, typename OffsetOf>
void radixSort(Slot *first, std::size_t count, std::uint64_t span, OffsetOf offsetOf, std::vector<Slot> &room)
{
    // Eight bits a pass keep the counts in the nearest cache.
    constexpr int digitBits = 8;
    constexpr std::size_t digits = std::size_t(1) << digitBits;
    room.resize(count);
    Slot *from = first;
    Slot *to = room.data();
    // Least significant digit first; each pass keeps the order of equal digits.
    for (int shift = 0; shift < 64 && (span >> shift) != 0; shift += digitBits) {
        const auto digitOf = [&offsetOf, shift](const Slot &slot) {
            return std::size_t(offsetOf(slot) >> shift) & (digits - 1);
        };
        std::array<std::size_t, digits + 1> start{};
        for (const Slot *slot = from; slot != from + count; ++slot)
            ++start[digitOf(*slot) + 1];
        for (std::size_t d = 1; d <= digits; ++d)
            start[d] += start[d - 1];
        for (Slot *slot = from; slot != from + count; ++slot)
            to[start[digitOf(*slot)]++] = std::move(*slot);
        std::swap(from, to);
    }
    if (from != first)
        std::move(from, from + count, first);
    room.clear();
}

// Puts the slots from first to last in order of moment, keeping the order of equal moments.
// A reload pass files tens of thousands of entries at once: a radix sort on the moments'
// distance from the earliest costs the same for each of them however many there are, where a
// comparison sort costs more for each the more there are. Reminders fall on whole minutes,
// and two weeks of minutes take two passes where milliseconds take four.
template <typename Slot> void sortByDue(Slot *first, Slot *last, std::vector<Slot> &room)
{
    const auto earlier = [](const Slot &a, const Slot &b) { return a.due < b.due; };
    const auto count = static_cast<std::size_t>(last - first);
    if (count < 256) {
        std::stable_sort(first, last, earlier);
        return;
    }
    const auto [lowest, highest] = std::minmax_element(first, last, earlier);
    const auto base = static_cast<std::uint64_t>(lowest->due);
    const std::uint64_t span = static_cast<std::uint64_t>(highest->due) - base;
    const auto offset = [base](const Slot &slot) { return static_cast<std::uint64_t>(slot.due) - base; };
    constexpr std::uint64_t minute = 60 * 1000;
    const bool wholeMinutes =
        std::all_of(first, last, [&offset](const Slot &slot) { return offset(slot) % minute == 0; });
    if (wholeMinutes)
        radixSort(
            first, count, span / minute, [&offset](const Slot &slot) { return offset(slot) / minute; }, room);
    else
        radixSort(first, count, span, offset, room);
}

} // namespace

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
    sortByDue(entries_.data() + sorted_, entries_.data() + entries_.size(), sortRoom_);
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
    // The entries were made in the order of adding and come out in due order, each then
    // destroyed by the caller with its text: in a long list every one would be a wait for
    // memory. Asking for an entry a few takes ahead, and for the text of the one after it,
    // lets those waits overlap with the work of the takes between.
    constexpr std::size_t ahead = 16;
    if (head_ + ahead < entries_.size()) {
        const char *later = reinterpret_cast<const char *>(entries_[head_ + ahead].entry.get());
        __builtin_prefetch(later);
        __builtin_prefetch(later + 64);
    }
    if (head_ + ahead / 2 < entries_.size()) {
        const auto *text = reinterpret_cast<const char *>(entries_[head_ + ahead / 2].entry->event().commentData());
        // The block's header, which the release writes to, lies just before the characters.
        __builtin_prefetch(text - 16, 1);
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

void DueList::removeStored()
{
    removeIf([](const DueEntry &entry) { return entry.event().key() != 0; });
}
