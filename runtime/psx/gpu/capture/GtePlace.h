#pragma once

#include <cstdint>

#include "psx/cpu/NotedPlace.h"

namespace psx::gpu {

// Where the GTE projected a vertex that a guest word holds: the screen
// position with its sub-pixel part, the projection's depth and sort value
// and its tag. The part of a noted place that a record keeps.
struct GtePlace {
    float x = 0;
    float y = 0;
    float depth = 0;
    float sort = 0;
    std::uint32_t tag = 0;

    static GtePlace of(const psx::cpu::NotedPlace& place) { return {place.x, place.y, place.depth, place.f, place.w}; }

    friend bool operator==(const GtePlace&, const GtePlace&) = default;
};

}  // namespace psx::gpu
