#pragma once

#include <cstdint>

namespace psx::present {

// Which picture is shown: the record renderer's redraw, or the emulated
// GPU's own VRAM picture.
enum class RenderPath : std::uint8_t {
    record = 0,
    device = 1
};

}  // namespace psx::present
