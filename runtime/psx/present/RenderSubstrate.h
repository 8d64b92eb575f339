#pragma once

#include <cstdint>

#include "psx/debug/OtAttr.h"

// The machine's render-side state: render mode, ordering-table attribution,
// picture announcement, depth test and the head of the most recent GPU
// linked-list DMA. The presentation issues fill it in.
struct RenderSubstrate {
    OtAttr otAttr;
    std::uint32_t lastListHead = 0;  // RAM offset
};
