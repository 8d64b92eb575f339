#pragma once

#include <cstdint>

namespace psx::gte {

// One projected vertex of the GTE's screen-XY FIFO: the integer word the guest
// reads, and the float position and depth the GTE computed before rounding.
struct ProjectedVertex {
    std::uint32_t sxy = 0;  // x in the low half, y in the high half, as the guest reads it
    float x = 0;
    float y = 0;
    float depth = 0;      // never below 0
    float f = 0;          // ordering bias carried with the vertex
    std::uint32_t w = 0;  // tag carried with the vertex
};

}  // namespace psx::gte
