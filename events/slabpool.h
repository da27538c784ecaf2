// Memory for many objects of one size, made and destroyed in large batches.
#pragma once

#include <cstddef>
#include <memory>
#include <vector>

// Hands out slots of one size from blocks it keeps for its whole life; the due list's entries
// come from one, which keeps the due list of a 100,000-event week within its target (README,
// Performance). A reload pass makes tens of thousands of reminders at once and the ticks free
// them one by one in another order: here a freed slot goes onto a list for the next one, and
// once every slot is free the pool starts again at the front of its first block. One thread
// only. Under AddressSanitizer every slot is an allocation of its own, so that the sanitizer
// checks each.
class SlabPool
{
public:
    explicit SlabPool(std::size_t slotSize);
    SlabPool(const SlabPool &) = delete;
    SlabPool &operator=(const SlabPool &) = delete;

    void *allocate();
    void release(void *slot) noexcept;

    // False under AddressSanitizer, where every slot is an allocation of its own.
    static bool pools();

    // The pool of objects of type T, one for the whole run. Never destroyed: an object may
    // outlive every other static object.
    template <typename T> static SlabPool &of()
    {
        static SlabPool *pool = new SlabPool(sizeof(T));
        return *pool;
    }

private:
    struct FreeSlot
    {
        FreeSlot *next;
    };
    static constexpr std::size_t BlockBytes = 64 * 1024;
    // Blocks start on a cache line, so that a slot of two lines' size spans two, not three.
    static constexpr std::size_t BlockAlignment = 64;
    struct BlockDeleter
    {
        void operator()(std::byte *block) const noexcept;
    };

    const std::size_t slotSize_;
    const std::size_t slotsPerBlock_;
    std::vector<std::unique_ptr<std::byte, BlockDeleter>> blocks_;
    FreeSlot *free_ = nullptr;
    std::size_t block_ = 0; // the block slots are cut from when the free list is empty
    std::size_t cut_ = 0;   // the slots cut from it so far
    std::size_t live_ = 0;
};
