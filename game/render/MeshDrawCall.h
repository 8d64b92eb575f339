#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "game/render/MemoryRange.h"

namespace vlm {

// The word of the call's a3 record that holds the near depth limit.
inline constexpr std::uint32_t kNearRecordOffset = 12;

// A call of one of the game's mesh routines as its override found it.
struct MeshDrawCall {
    std::uint32_t routine = 0;
    std::uint32_t a0 = 0;  // the mesh
    std::uint32_t a1 = 0;
    std::uint32_t a2 = 0;
    std::uint32_t a3 = 0;
    std::uint32_t v1 = 0;  // both routines read v1 and s6 at entry
    std::uint32_t ra = 0;
    std::uint32_t s6 = 0;
};

// What a plan found: the guest memory the native run touches, the mesh span
// with a count of what the plan covered, and the halfwords its dry run saw
// as zero.
struct MeshDrawInputs {
    std::vector<MemoryRange> ranges;
    std::array<std::uint32_t, 2> words{};
    std::vector<std::uint32_t> zeroHalfwords;
};

// The registers a native run leaves: v0 in the low word, v1 in the high one.
struct MeshDrawResult {
    std::uint64_t registers = 0;

    static MeshDrawResult of(std::uint32_t v0, std::uint32_t v1) { return {std::uint64_t{v1} << 32 | v0}; }
    std::uint32_t v0() const { return static_cast<std::uint32_t>(registers); }
    std::uint32_t v1() const { return static_cast<std::uint32_t>(registers >> 32); }
};

}  // namespace vlm
