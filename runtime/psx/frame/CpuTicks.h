#pragma once

#include <cstdint>

namespace psx::frame {

// Whole emulated CPU cycles at 33,868,800 per second, as device models see them.
using CpuTicks = std::uint64_t;

inline constexpr CpuTicks kCpuTicksPerSecond = 33'868'800;

}  // namespace psx::frame
