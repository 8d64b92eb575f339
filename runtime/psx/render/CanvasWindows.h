#pragma once

#include <cstdint>

#include "psx/gpu/RecordRect.h"
#include "psx/present/record/RecordWindows.h"

namespace psx::render {

// A plain canvas's windows as a save state keeps them, so that a load can
// make the canvas again with the margins it showed.
struct CanvasWindows {
    psx::gpu::RecordRect area{};
    psx::present::HorizontalMargins first{};
    std::int32_t leftMargin = 0;
    std::int32_t rightMargin = 0;

    friend bool operator==(const CanvasWindows&, const CanvasWindows&) = default;
};

}  // namespace psx::render
