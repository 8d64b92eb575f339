// The BIOS heap: a first-fit allocator over the span InitHeap gives, with all
// bookkeeping in a fixed host-side block table kept in address order.
#include <algorithm>
#include <bit>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/Hle.h"
#include "psx/hle/bios_libc_leaf.h"
#include "psx/hle/log_channels.h"

namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

}  // namespace

// Discards every earlier block and leaves one free block over the whole span; heapAlloc returns 0
// until this has run.
void Hle::heapInit(psx::core::GuestSpan span) {
    blocks[0] = {span.address, span.length, 0};
    blockCount = 1;
    heapSpan = span;
    heapReady = 1;
}

// Sizes are rounded up to 8 bytes in 64 bits, so a request near 4 GiB is
// refused instead of wrapping to a small block.
unsigned Hle::heapAlloc(unsigned size) {
    if (size == 0 || heapReady == 0) {
        return 0;
    }
    // Example: 13 becomes 20, then 16 after the mask; 0xFFFFFFFD becomes 0x100000000, which no
    // 32-bit block can hold, so it is refused.
    const std::uint64_t aligned = (std::uint64_t{size} + 7) & ~std::uint64_t{7};
    const auto count = static_cast<unsigned>(blockCount);
    for (unsigned i = 0; i < count; ++i) {
        psx::hle::HleHeapBlock& block = blocks[i];
        if (block.used != 0 || block.size < aligned) {
            continue;
        }
        const auto wanted = static_cast<std::uint32_t>(aligned);
        // A block is split only when it is larger than the request and the table has a free slot.
        // With a full table the caller gets the whole block, and heapBlockSize then reports that
        // larger size. E.g. a free 64-byte block at 0x1000 serving 16 becomes used 16 at 0x1000
        // plus free 48 at 0x1010.
        if (block.size > wanted && blockCount < kHeapBlocks) {
            // Later entries move up one slot so the table stays in address order.
            std::copy_backward(blocks.begin() + i + 1, blocks.begin() + count, blocks.begin() + count + 1);
            blocks[i + 1] = {block.address + wanted, block.size - wanted, 0};
            block.size = wanted;
            ++blockCount;
        }
        block.used = 1;
        return block.address;
    }
    refuseAllocation(aligned);
    return 0;
}

void Hle::refuseAllocation(std::uint64_t alignedSize) {
    ++refusals;
    // Logs only refusals 1, 2, 4, 8 and so on, so a guest that keeps retrying cannot flood the
    // log.
    if (!std::has_single_bit(refusals)) {
        return;
    }
    keplin::warn(psx::hle::channel::kHle,
                 "malloc({}) REFUSED — heap base=0x{:08X} size=0x{:X} ({} block(s)); refusal #{}. A size of 0 here "
                 "means InitHeap was called with a wrong a1.",
                 alignedSize, heapSpan.address, heapSpan.length, blockCount, refusals);
}

void Hle::heapFree(unsigned address) {
    if (address == 0) {
        return;
    }
    const auto end = blocks.begin() + blockCount;
    const auto block = std::find_if(blocks.begin(), end, [address](const psx::hle::HleHeapBlock& candidate) {
        return candidate.used != 0 && candidate.address == address;
    });
    // An address that is not the start of a used block, a second free included, is ignored.
    if (block == end) {
        return;
    }
    block->used = 0;
    heapCoalesce();
}

unsigned Hle::heapBlockSize(unsigned address) const {
    for (int i = 0; i < blockCount; ++i) {
        if (blocks[static_cast<unsigned>(i)].used != 0 && blocks[static_cast<unsigned>(i)].address == address) {
            return blocks[static_cast<unsigned>(i)].size;
        }
    }
    return 0;
}

void Hle::heapCoalesce() {
    auto count = static_cast<unsigned>(blockCount);
    // i is not advanced after a merge, so a run of free neighbours folds into its first block;
    // e.g. free 16, free 8, free 32 becomes one free 56.
    for (unsigned i = 0; i + 1 < count;) {
        if (blocks[i].used != 0 || blocks[i + 1].used != 0) {
            ++i;
            continue;
        }
        blocks[i].size += blocks[i + 1].size;
        std::copy(blocks.begin() + i + 2, blocks.begin() + count, blocks.begin() + i + 1);
        --count;
    }
    blockCount = static_cast<std::int32_t>(count);
}

// A product past 32 bits is refused like any allocation that does not fit.
unsigned Hle::heapCalloc(unsigned count, unsigned size) {
    // E.g. 0x10000 × 0x10000 = 0x100000000 is refused here, and the log shows the product before
    // rounding.
    const std::uint64_t bytes = std::uint64_t{count} * size;
    if (bytes > 0xFFFFFFFF) {
        refuseAllocation(bytes);
        return 0;
    }
    const unsigned address = heapAlloc(static_cast<unsigned>(bytes));
    if (address != 0) {
        // Only the requested bytes are zeroed, not the alignment padding.
        for (unsigned i = 0; i < bytes; ++i) {
            core().mem_w8(address + i, 0, kMappedStore);
        }
    }
    return address;
}

unsigned Hle::heapRealloc(unsigned address, unsigned size) {
    if (address == 0) {
        return heapAlloc(size);
    }
    if (size == 0) {
        heapFree(address);
        return 0;
    }
    // A new block is always taken; if none fits, the old block stays allocated and unchanged.
    const unsigned moved = heapAlloc(size);
    if (moved == 0) {
        return 0;
    }
    // Copies the smaller of the old block's size and the new request. An address that is not a
    // used block gives a size of 0, so nothing is copied, yet the new block is still returned.
    psx::hle::guestCopy(core(), moved, address, std::min(heapBlockSize(address), size),
                        psx::hle::CopyOrder::firstByteFirst);
    heapFree(address);
    return moved;
}
