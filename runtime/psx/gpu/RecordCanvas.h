#pragma once

#include <cstdint>

#include "psx/gpu/RecordRect.h"

namespace psx::gpu {

// An extra target of the record renderer beside the VRAM plane: plain (a
// display buffer with widescreen margins beside it) or crop (a zoomed scene
// plane and an unzoomed UI plane over a band of the display area).
struct RecordCanvas {
    RecordRect area{};  // the VRAM region the canvas shadows, native pixels
    // Native pixels the plane extends left and right of `area`.
    std::int32_t margin = 0;
    // Widescreen margins in use; drawing may spill this far beyond `area`.
    std::int32_t leftMargin = 0;
    std::int32_t rightMargin = 0;
    std::int32_t cropScale = 0;  // scale of a crop canvas's scene plane
    // Above 0: a crop canvas, and its UI plane's scale. Otherwise a plain
    // canvas drawn at the plan's scale.
    std::int32_t uiScale = 0;
    RecordRect uiArea{};         // the VRAM region a crop canvas's UI plane shows
    std::int32_t uiOriginX = 0;  // the UI plane's origin in plane pixels
    std::int32_t uiOriginY = 0;

    bool isCrop() const { return uiScale > 0; }

    friend bool operator==(const RecordCanvas&, const RecordCanvas&) = default;
};

}  // namespace psx::gpu
