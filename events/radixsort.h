// Radix sort of the due list's slots by moment: its cost per slot does not grow with the list,
// which keeps the due list of a 100,000-event week within its target (README, Performance).
#pragma once

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

namespace radix {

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

} // namespace radix
