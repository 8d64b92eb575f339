/*
 * Checks, merges, reads and hands over the guest ranges a native mesh run touches. unionOf
 * normalises a list of ranges, and readRanges packs their bytes back to back in list order.
 * provideRanges must be given the same list to split that buffer again, because it finds each
 * range's bytes only by summing the sizes before it.
 */
#include "game/render/MemoryRange.h"

#include <algorithm>

#include "psx/core/Core.h"
#include "psx/present/replay/HostMemory.h"

namespace vlm {
namespace {

constexpr std::uint32_t kSegmentOffset = 0x1FFFFFFF;
constexpr std::uint32_t kRamSize = 0x200000;

bool inRamSegment(std::uint32_t address) {
    // kuseg up to 0x1FFFFFFF, and kseg0 and kseg1 from 0x80000000 to 0xBFFFFFFF. kseg2 addresses
    // fail.
    return address <= 0x1FFFFFFF || (address >= 0x80000000 && address <= 0xBFFFFFFF);
}

}  // namespace

bool guestRamRange(std::uint32_t address, std::uint32_t length) {
    // The 64-bit sum keeps a large length from wrapping. For example, 0x801FFFFC passes with
    // length 4, since 0x1FFFFC + 4 = 0x200000, but fails with length 8. Addresses in mirrors above
    // 2 MB fail too.
    return inRamSegment(address) && std::uint64_t{address & kSegmentOffset} + length <= kRamSize;
}

bool usableRange(const MemoryRange& range, std::uint32_t alignment) {
    // alignment must not be 0.
    return range.address % alignment == 0 && guestRamRange(range.address, range.size);
}

std::vector<MemoryRange> unionOf(std::vector<MemoryRange> ranges) {
    // With the ranges sorted by start, each one only needs comparing with the last merged range.
    std::sort(ranges.begin(), ranges.end(),
              [](const MemoryRange& a, const MemoryRange& b) { return a.address < b.address; });
    std::vector<MemoryRange> merged;
    for (const MemoryRange& range : ranges) {
        if (!merged.empty()) {
            MemoryRange& last = merged.back();
            const std::uint32_t lastEnd = last.address + last.size;
            // Touching ranges merge: {0x100, 0x10} and {0x110, 0x8} become {0x100, 0x18}. A range
            // inside the last one leaves its size unchanged through max.
            if (range.address <= lastEnd) {
                last.size = std::max(lastEnd, range.address + range.size) - last.address;
                continue;
            }
        }
        merged.push_back(range);
    }
    return merged;
}

std::vector<std::byte> readRanges(const psx::present::EmitMemory& memory, std::span<const MemoryRange> ranges) {
    std::vector<std::byte> bytes;
    for (const MemoryRange& range : ranges) {
        // RAM and the scratchpad read alike either way; a plain copy is much cheaper.
        const unsigned char* direct =
            memory.host == nullptr ? memory.core.host_ptr({range.address, range.size}) : nullptr;
        if (direct != nullptr) {
            const auto* first = reinterpret_cast<const std::byte*>(direct);
            bytes.insert(bytes.end(), first, first + range.size);
            continue;
        }
        std::uint32_t offset = 0;
        // Word loads run while at least 4 bytes remain, stored low byte first, and the tail is
        // read by bytes. For example, a size of 6 takes one lw and two lbu. Testing size - offset
        // avoids overflowing offset + 4.
        for (; range.size - offset >= 4; offset += 4) {
            const std::uint32_t word = memory.lw(range.address + offset);
            for (unsigned shift = 0; shift < 32; shift += 8) {
                bytes.push_back(static_cast<std::byte>(word >> shift));
            }
        }
        for (; offset < range.size; ++offset) {
            bytes.push_back(static_cast<std::byte>(memory.lbu(range.address + offset)));
        }
    }
    return bytes;
}

void provideRanges(psx::present::HostMemory& host, std::span<const MemoryRange> ranges,
                   std::span<const std::byte> bytes) {
    // bytes must hold at least the sum of the range sizes.
    std::size_t offset = 0;
    for (const MemoryRange& range : ranges) {
        const auto* first = reinterpret_cast<const std::uint8_t*>(bytes.data() + offset);
        host.provide(range.address, std::span(first, range.size));
        offset += range.size;
    }
}

}  // namespace vlm
