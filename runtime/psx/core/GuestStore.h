#pragma once

#include <cstdint>

namespace psx::core {

// One guest store as device code sees it.
struct GuestStore {
    std::uint32_t address = 0;
    std::uint32_t value = 0;
    std::uint32_t width = 4;  // bytes: 1, 2 or 4
};

}  // namespace psx::core
