#pragma once

#include <cstdint>
#include <string_view>

namespace psx::present {

// Which picture is shown: the record renderer's redraw, or the emulated
// GPU's own VRAM picture.
enum class RenderPath : std::uint8_t {
    record = 0,
    device = 1
};

// The path as knobs, replies and logs spell it; "?" for a value no path has.
constexpr std::string_view renderPathName(RenderPath path) {
    switch (path) {
        case RenderPath::record:
            return "record";
        case RenderPath::device:
            return "device";
    }
    return "?";
}

}  // namespace psx::present
