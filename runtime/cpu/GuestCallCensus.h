#pragma once

#include <cstdint>

namespace psx::cpu {

// How often resumable guest calls needed more than one host turn. The guest
// calls made from native code keep it and report it at run end.
struct GuestCallCensus {
    std::uint64_t completed = 0;
    std::uint64_t resumed = 0;
    std::uint64_t resumedCycles = 0;
    std::uint32_t deepest = 0;
};

}  // namespace psx::cpu
