#pragma once

#include <cstdint>

#include "psx/gpu/RecordRect.h"

namespace psx::render {

// What the presenter asks the record rasterizer to show: a display area of
// VRAM, widened by a widescreen margin or cropped to a fraction of it.
struct RecordView {
    psx::gpu::RecordRect area{};  // native VRAM pixels
    std::int32_t margin = 0;      // native pixels on each side
    std::int32_t cropNumerator = 0;
    std::int32_t cropDenominator = 0;

    bool cropped() const { return cropNumerator > 0 && cropNumerator < cropDenominator; }
    // A widened or cropped view is drawn on a canvas of its own.
    bool needsCanvas() const { return margin > 0 || cropped(); }

    friend bool operator==(const RecordView&, const RecordView&) = default;
};

}  // namespace psx::render
