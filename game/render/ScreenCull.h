#pragma once

#include <array>
#include <cstdint>
#include <span>

namespace vlm {

// The guest registers of a screen test: low bound, scratch, high bound,
// scratch. The tests leave their differences in them as the guest code
// does, and the drawers carry the high-bound register on as their v1.
struct CullRegisters {
    std::array<std::uint32_t, 4> words{};

    static constexpr unsigned kLow = 0;
    static constexpr unsigned kFirst = 1;
    static constexpr unsigned kHigh = 2;
    static constexpr unsigned kRunning = 3;
};

// Whether every screen word lies beyond one row bound (the y half, the word
// compared whole). The bounds are loaded by the caller.
bool rowsOutside(CullRegisters& registers, std::span<const std::uint32_t> values);
// The same on the x halves, each shifted into the upper half.
bool columnsOutside(CullRegisters& registers, std::span<const std::uint32_t> values);

}  // namespace vlm
