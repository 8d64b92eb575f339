#pragma once

#include <array>
#include <cstdint>

#include "kit/gte/gte.h"
#include "psx/cpu/DepthCorrection.h"

namespace psx::cpu {

// A machine's whole GTE as saved states and machine snapshots keep it.
struct GteRawState {
    std::array<std::uint32_t, 64> registers{};  // data registers 0-31, then control registers 0-31
    std::uint32_t flag = 0;                     // the kit's FLAG word
    std::array<GTE_PreciseVertex, 3> fifo{};    // float screen-XY FIFO, entry 2 the newest
    psx::cpu::DepthCorrection correction{};
};

}  // namespace psx::cpu
