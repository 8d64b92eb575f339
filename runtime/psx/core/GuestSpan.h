#pragma once

#include <cstdint>

namespace psx::core {

// A guest address and a length in bytes carried together, address in the low half.
struct GuestSpan {
    std::uint32_t address = 0;
    std::uint32_t length = 0;
};

}  // namespace psx::core
