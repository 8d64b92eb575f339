#pragma once

#include <array>
#include <cstdint>

#include "psx/gpu/ordering/PacketPoolExtent.h"

class Core;

namespace psx::gpu {

enum class PacketPoolKind : std::uint8_t {
    backToBack,    // two pools of `size` bytes from `base`
    pointerCells,  // up to two windows whose bounds are read from guest words
    fixedRange,    // [base, end)
};

// Where a title keeps its GPU packet pool in guest RAM: static data of the title.
struct GuestPacketPoolWindows {
    PacketPoolKind kind = PacketPoolKind::backToBack;
    std::uint32_t base = 0;
    std::uint32_t size = 0;
    std::uint32_t end = 0;
    std::array<std::uint32_t, 2> beginCell{};  // window A's and window B's begin word; 0: none
    std::array<std::uint32_t, 2> endCell{};

    // The windows as they lie now; empty when the description gives none inside main RAM.
    PacketPoolExtent extent(Core& core) const;
};

}  // namespace psx::gpu
