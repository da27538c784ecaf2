// SlabPool: blocks of slots of one size, handed out and taken back.
#include "events/slabpool.h"

#include <algorithm>
#include <new>

namespace {

// Under AddressSanitizer each slot is an allocation of its own, so that it checks them one by one.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool Pooled = false;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool Pooled = false;
#else
constexpr bool Pooled = true;
#endif
#else
constexpr bool Pooled = true;
#endif

} // namespace

SlabPool::SlabPool(std::size_t slotSize)
    : slotSize_(std::max(slotSize, sizeof(FreeSlot))), slotsPerBlock_(std::max<std::size_t>(BlockBytes / slotSize_, 1))
{
}

bool SlabPool::pools()
{
    return Pooled;
}

void SlabPool::BlockDeleter::operator()(std::byte *block) const noexcept
{
    ::operator delete(block, std::align_val_t(BlockAlignment));
}

void *SlabPool::allocate()
{
    if (!Pooled)
        return ::operator new(slotSize_);
    ++live_;
    if (free_) {
        FreeSlot *slot = free_;
        free_ = slot->next;
        return slot;
    }
    if (cut_ == slotsPerBlock_) {
        ++block_;
        cut_ = 0;
    }
    if (block_ == blocks_.size()) {
        const std::size_t bytes = slotsPerBlock_ * slotSize_;
        blocks_.emplace_back(static_cast<std::byte *>(::operator new(bytes, std::align_val_t(BlockAlignment))));
    }
    return blocks_[block_].get() + slotSize_ * cut_++;
}

void SlabPool::release(void *slot) noexcept
{
    if (!slot)
        return;
    if (!Pooled) {
        ::operator delete(slot);
        return;
    }
    if (--live_ == 0) {
        // Every slot is free: the next batch is cut in order again, which keeps it together.
        free_ = nullptr;
        block_ = 0;
        cut_ = 0;
        return;
    }
    auto *freed = static_cast<FreeSlot *>(slot);
    freed->next = free_;
    free_ = freed;
}
