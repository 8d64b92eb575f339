#pragma once

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>

#include <emmintrin.h>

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

// The same for a positive divisor and 32-bit values, one narrow division
// each: quads are covered this way by the thousand.
inline std::int32_t floorDivPositive(std::int32_t value, std::int32_t divisor) {
    return value / divisor - (value % divisor < 0 ? 1 : 0);
}
inline std::int32_t ceilDivPositive(std::int32_t value, std::int32_t divisor) {
    return value / divisor + (value % divisor > 0 ? 1 : 0);
}

// floor(value) as an integer. std::floor is a library call on the baseline
// x86-64 this builds for, and every vertex and sprite takes one; in range,
// truncating and stepping down below zero is the same floor (a float past
// 2^23 is whole, so its truncation is exact).
inline std::int32_t floorToInt(float value) {
    constexpr float kLimit = 2147483648.0f;
    if (value >= -kLimit && value < kLimit) {
        const auto truncated = static_cast<std::int32_t>(value);
        return truncated - (value < static_cast<float>(truncated) ? 1 : 0);
    }
    return static_cast<std::int32_t>(std::floor(value));
}

// floorToInt(scale * offset) of four offsets at once: the same
// single-precision products, truncated and stepped down below zero lane by
// lane. Each polygon takes eight, and converting each one there and back on
// its own was a tenth of a polygon's set-up.
inline std::array<std::int32_t, 4> scaledFloors(std::int32_t scale, std::array<float, 4> offsets) {
    constexpr float kLimit = 2147483648.0f;
    const __m128 values =
        _mm_mul_ps(_mm_set1_ps(static_cast<float>(scale)), _mm_setr_ps(offsets[0], offsets[1], offsets[2], offsets[3]));
    const __m128 inRange =
        _mm_and_ps(_mm_cmpge_ps(values, _mm_set1_ps(-kLimit)), _mm_cmplt_ps(values, _mm_set1_ps(kLimit)));
    if (_mm_movemask_ps(inRange) != 0xF) {
        return {floorToInt(scale * offsets[0]), floorToInt(scale * offsets[1]), floorToInt(scale * offsets[2]),
                floorToInt(scale * offsets[3])};
    }
    const __m128i truncated = _mm_cvttps_epi32(values);
    // All ones, minus one, where truncating went up.
    const __m128i stepDown = _mm_castps_si128(_mm_cmplt_ps(values, _mm_cvtepi32_ps(truncated)));
    std::array<std::int32_t, 4> floors;
    _mm_storeu_si128(reinterpret_cast<__m128i*>(floors.data()), _mm_add_epi32(truncated, stepDown));
    return floors;
}

// The native pixels that cover a rectangle of scaled ones. Every quad is
// covered so, and a power-of-two scale (nearly every one) shifts instead of
// dividing: the arithmetic shift is the floor, and the ceiling the negated
// floor of the negation (taken in 64 bits, which cannot overflow).
inline RecordRect nativeCover(const RecordRect& scaled, std::int32_t scale) {
    if (scale == 1) {
        return scaled;
    }
    // Tested by hand: std::has_single_bit is a library call on the baseline
    // x86-64 this builds for.
    const auto bits = static_cast<std::uint32_t>(scale);
    if ((bits & (bits - 1)) == 0) {
        const int shift = std::countr_zero(bits);
        const auto ceilShift = [shift](std::int32_t value) {
            return static_cast<std::int32_t>(-(-std::int64_t{value} >> shift));
        };
        return {scaled.x0 >> shift, scaled.y0 >> shift, ceilShift(scaled.x1), ceilShift(scaled.y1)};
    }
    return {floorDivPositive(scaled.x0, scale), floorDivPositive(scaled.y0, scale), ceilDivPositive(scaled.x1, scale),
            ceilDivPositive(scaled.y1, scale)};
}

}  // namespace psx::gpu::plan_math
