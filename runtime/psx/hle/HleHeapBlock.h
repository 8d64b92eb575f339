#pragma once

#include <cstdint>

namespace psx::hle {

// One block of the BIOS heap. The blocks tile the heap without gaps and are
// kept on the host, so guest code cannot corrupt the bookkeeping.
struct HleHeapBlock {
    std::uint32_t address = 0;
    std::uint32_t size = 0;
    std::uint32_t used = 0;
};

}  // namespace psx::hle
