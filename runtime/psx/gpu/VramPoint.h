#pragma once

#include <cstdint>

namespace psx::gpu {

// A VRAM position in native pixels.
struct VramPoint {
    std::int32_t x = 0;
    std::int32_t y = 0;

    friend bool operator==(const VramPoint&, const VramPoint&) = default;
};

}  // namespace psx::gpu
