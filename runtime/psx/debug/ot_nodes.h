#pragma once

#include <cstdint>
#include <span>

#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/ordering_table.h"

// What the diagnostics that walk a display list share.
namespace psx::debug {

// Calls `visit` with the words of each host packet inserted before the node,
// in their stored order, and answers how many there were. The walk of the
// node's list must have selected its head.
template <class Visit>
std::uint32_t forEachPacketBefore(const psx::gpu::HostPackets& host, std::uint32_t node, Visit&& visit) {
    const std::uint32_t offset = psx::gpu::ramOffset(node);
    std::uint32_t count = 0;
    for (std::size_t position = host.first(offset, false);; ++position) {
        const psx::gpu::HostPackets::Packet* packet = host.selectedPacket(position);
        if (packet == nullptr || packet->node != offset || packet->after) {
            return count;
        }
        visit(host.words(*packet));
        ++count;
    }
}

}  // namespace psx::debug
