#pragma once

#include <cstdint>

namespace psx::present {

// Record draws of one track or items of one source, and how many of them
// found no partner in the earlier sample.
struct MotionCount {
    std::uint64_t total = 0;
    std::uint64_t unpaired = 0;
};

}  // namespace psx::present
