#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "psx/gpu/ordering/OrderingTableCursor.h"

class Core;

namespace psx::gpu {

class HostPackets;

// Reads a display list's nodes as the GPU is to receive them: a node's
// packet words from guest RAM or from the host's replacement, shifted by
// the host's horizontal move.
class OrderingTableWalk {
public:
    OrderingTableWalk(Core& core, std::uint32_t head);

    const OtNode& node() const { return cursor_.node(); }
    // The current node's packet words.
    std::span<const std::uint32_t> words() const { return {words_.data(), cursor_.node().wordCount()}; }
    // The horizontal move applied to them, 0 for none.
    std::int32_t movedX() const { return dx_; }

    // Moves to the next node and reads it; false at the end of the list or
    // on a refused cycle.
    bool advance();
    void readNode();

private:
    Core& core_;
    HostPackets& hostPackets_;
    OrderingTableCursor cursor_;
    std::array<std::uint32_t, 255> words_{};
    std::int32_t dx_ = 0;
};

}  // namespace psx::gpu
