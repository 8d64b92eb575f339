/*
 * Turns a title's fixed description of its GPU packet pool into a PacketPoolExtent of at most two
 * address windows in guest RAM, given as kseg0 addresses. The two fixed kinds give one window from
 * the description alone. The pointer-cell kind reads the window bounds from guest memory on every
 * call, so the result follows whatever the guest holds there now. A window that is empty, reversed
 * or ends past main RAM is left out.
 */
#include "psx/gpu/ordering/GuestPacketPoolWindows.h"

#include "psx/core/Core.h"
#include "psx/core/memory_map.h"

namespace psx::gpu {

namespace {

constexpr std::uint32_t kRamEnd = kseg0(0) + Core::kRamBytes;

using psx::core::physicalOf;

void addWindow(PacketPoolExtent& extent, std::uint32_t begin, std::uint32_t end) {
    extent.begin[extent.count] = begin;
    extent.end[extent.count] = end;
    ++extent.count;
}

PacketPoolExtent singleWindow(std::uint32_t begin, std::uint32_t end, bool ordered) {
    PacketPoolExtent extent;
    if (ordered && end <= kRamEnd) {
        addWindow(extent, begin, end);
    }
    return extent;
}

}  // namespace

PacketPoolExtent GuestPacketPoolWindows::extent(Core& core) const {
    switch (kind) {
        case PacketPoolKind::backToBack: {
            const std::uint32_t begin = kseg0(base);
            const std::uint32_t stop = begin + 2 * size;
            // Requiring begin < stop rejects a size of 0, and also a stop that wrapped past 2^32
            // when twice the size was added.
            return singleWindow(begin, stop, begin < stop);
        }
        case PacketPoolKind::fixedRange:
            return singleWindow(kseg0(base), kseg0(end), physicalOf(base) < physicalOf(end));
        case PacketPoolKind::pointerCells: {
            PacketPoolExtent extent;
            for (std::size_t w = 0; w < 2; ++w) {
                // A window needs both of its cells. The cell addresses are recorded even when the
                // words they hold give no usable window.
                if (beginCell[w] == 0 || endCell[w] == 0) {
                    continue;
                }
                extent.cells[2 * w] = beginCell[w];
                extent.cells[2 * w + 1] = endCell[w];
                const std::uint32_t first = core.mem_r32(beginCell[w]);
                const std::uint32_t last = core.mem_r32(endCell[w]);
                if (first != 0 && last != 0 && physicalOf(first) < physicalOf(last) &&
                    physicalOf(last) <= Core::kRamBytes) {
                    addWindow(extent, kseg0(first), kseg0(last));
                }
            }
            return extent;
        }
    }
    return {};
}

}  // namespace psx::gpu
