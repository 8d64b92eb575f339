#pragma once

#include <cstdint>

#include "kit/gpu/hardware.h"
#include "psx/gpu/RecordRect.h"

// Integer helpers the record planner's parts share.
namespace psx::gpu::plan_math {

using kit::gpu::kVramHeight;
using kit::gpu::kVramWidth;

// Quotients taken towards minus and plus infinity, for negative values too.
inline std::int64_t floorDiv(std::int64_t value, std::int64_t divisor) {
    std::int64_t quotient = value / divisor;
    if (value % divisor != 0 && (value < 0) != (divisor < 0)) {
        --quotient;
    }
    return quotient;
}
inline std::int64_t ceilDiv(std::int64_t value, std::int64_t divisor) { return -floorDiv(-value, divisor); }
inline std::int32_t floorDiv32(std::int64_t value, std::int64_t divisor) {
    return static_cast<std::int32_t>(floorDiv(value, divisor));
}
inline std::int32_t ceilDiv32(std::int64_t value, std::int64_t divisor) {
    return static_cast<std::int32_t>(ceilDiv(value, divisor));
}

// The native pixels that cover a rectangle of scaled ones.
inline RecordRect nativeCover(const RecordRect& scaled, std::int32_t scale) {
    if (scale == 1) {
        return scaled;
    }
    return {floorDiv32(scaled.x0, scale), floorDiv32(scaled.y0, scale), ceilDiv32(scaled.x1, scale),
            ceilDiv32(scaled.y1, scale)};
}

}  // namespace psx::gpu::plan_math
