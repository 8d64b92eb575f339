#pragma once

#include <cstdint>

namespace psx::cpu {

// How many blocks one guest run may hand to the recompiler's interpreter fallback.
struct FallbackPolicy {
    bool valid = true;
    std::uint64_t limit = 1;
    std::int64_t raw = 1;
};

}  // namespace psx::cpu
