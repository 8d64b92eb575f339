/*
 * Tests guest spans against a packet pool's windows and against the words the window bounds were
 * read from. overlaps compares addresses as given, while readFrom folds both sides into KSEG0.
 */
#include "psx/gpu/ordering/PacketPoolExtent.h"

#include "psx/core/memory_map.h"

namespace psx::gpu {

bool PacketPoolExtent::overlaps(psx::core::GuestSpan span) const {
    const std::uint32_t spanEnd = span.address + span.length;
    for (std::uint32_t i = 0; i < count; ++i) {
        if (end[i] > span.address && begin[i] < spanEnd) {
            return true;
        }
    }
    return false;
}

bool PacketPoolExtent::readFrom(psx::core::GuestSpan span) const {
    const std::uint32_t start = kseg0(span.address);
    const std::uint32_t stop = kseg0(psx::core::physicalOf(span.address) + span.length);
    for (const std::uint32_t cell : cells) {
        if (cell == 0) {
            continue;
        }
        const std::uint32_t word = kseg0(cell);
        // The 4-byte word and the span touch when their half-open ranges meet.
        if (start < word + 4 && word < stop) {
            return true;
        }
    }
    return false;
}

}  // namespace psx::gpu
