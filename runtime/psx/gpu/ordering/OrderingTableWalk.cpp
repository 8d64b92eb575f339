/*
 * Turns each node the cursor reaches into the packet words the GPU is to receive. Construction
 * selects the head in the host packets and reads the first node, and advance reads each node the
 * cursor moves to. Reading fills a fixed 255-word buffer with either the host's replacement or the
 * words after the header in guest RAM, then applies the host's horizontal move to the vertices.
 */
#include "psx/gpu/ordering/OrderingTableWalk.h"

#include <algorithm>

#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/gpu/capture/primitive_decoding.h"
#include "psx/gpu/log_channels.h"
#include "psx/gpu/ordering/HostPackets.h"
#include "psx/gpu/ordering/ordering_table.h"

namespace psx::gpu {
namespace {

std::uint64_t displayFieldOf(const Core& core) {
    return core.devices.attached() ? core.devices.timing->displayField().field : 0;
}

}  // namespace

OrderingTableWalk::OrderingTableWalk(Core& core, std::uint32_t head)
    : core_(core), hostPackets_(core.hostPackets), cursor_(core, head) {
    // Selected before the first readNode, which asks hostPackets_ about the head node.
    hostPackets_.select(ramOffset(head));
    readNode();
}

bool OrderingTableWalk::advance() {
    if (!cursor_.advance()) {
        return false;
    }
    readNode();
    return true;
}

void OrderingTableWalk::readNode() {
    // A node with no packet words returns just below, so movedX stays 0 for it.
    dx_ = 0;
    const OtNode& node = cursor_.node();
    const std::uint32_t count = node.wordCount();
    if (count == 0) {
        return;
    }
    const std::span<const std::uint32_t> replacement = hostPackets_.replaced(node.address);
    if (!replacement.empty()) {
        // words() hands out count words from the buffer, so a replacement of any other length is
        // fatal; e.g. a 4-word node replaced by 5 words.
        if (replacement.size() != count) {
            keplin::fatal(channel::kHostPackets, "node 0x{:08X} at field {} holds {} word(s) and was replaced by {}",
                          guestAddress(node.address), displayFieldOf(core_), count, replacement.size());
        }
        std::copy(replacement.begin(), replacement.end(), words_.begin());
    } else {
        for (std::uint32_t i = 0; i < count; ++i) {
            // Packet words start 4 bytes past the header: for a node at offset 0x1000, word i is
            // read from 0x1004 + 4 * i.
            words_[i] = core_.mem_r32(ramOffset(node.address + 4 + 4 * i));
        }
    }
    const std::int32_t dx = hostPackets_.movedX(node.address);
    // A move that moveVerticesX refuses is fatal; dx_ takes the move only after it was applied.
    if (dx != 0 && !moveVerticesX(std::span<std::uint32_t>(words_.data(), count), dx)) {
        keplin::fatal(
            channel::kHostPackets,
            "node 0x{:08X} at field {} was given a move, but its {} word(s) hold a poly-line or a cut command",
            guestAddress(node.address), displayFieldOf(core_), count);
    }
    dx_ = dx;
}

}  // namespace psx::gpu
