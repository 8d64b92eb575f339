#pragma once

#include <cstdint>

#include "psx/gpu/FixedList.h"
#include "psx/gpu/RecordRect.h"
#include "psx/gpu/VramRect.h"

namespace psx::gpu {

// A run of positions on a ring (VRAM columns or rows, which wrap).
struct RingRun {
    std::int32_t start = 0;
    std::int32_t length = 0;

    // Whether any position of this run is one of `other`'s, both taken
    // around a ring of `ringLength`; a run shorter than 1 meets nothing.
    bool overlaps(const RingRun& other, std::int32_t ringLength) const;
};

// A VRAM rectangle split where it wraps past column 1,023 and row 511, as
// the console's transfers wrap: column runs first within each row run.
FixedList<RecordRect, 4> wrappedRects(VramRect rect);

}  // namespace psx::gpu
