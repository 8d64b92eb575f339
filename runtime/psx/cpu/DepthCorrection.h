#pragma once

#include <cstdint>

namespace psx::cpu {

// A correction of projected depth carried into the GTE when guest code moves a
// value that holds a redrawn vertex into the translation's Z. Inactive (all
// zero) unless a place supplied one.
struct DepthCorrection {
    float depthScale = 0;   // multiplies the base depth scale
    float depthOffset = 0;  // added to the base depth offset
    float fAddend = 0;
    std::uint32_t w = 0;       // replaces the vertex's w
    std::uint32_t active = 0;  // non-zero: applied by Gte::projected
};

}  // namespace psx::cpu
