#pragma once

#include <cstdint>

namespace psx::core {

// A half-open range [begin, end) of guest addresses.
struct GuestAddressRange {
    std::uint32_t begin = 0;
    std::uint32_t end = 0;

    bool empty() const { return begin >= end; }
    friend bool operator==(const GuestAddressRange&, const GuestAddressRange&) = default;
};

}  // namespace psx::core
