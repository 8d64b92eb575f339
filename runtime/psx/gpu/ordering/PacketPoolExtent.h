#pragma once

#include <array>
#include <cstdint>

#include "psx/core/GuestSpan.h"
#include "psx/core/memory_map.h"

namespace psx::gpu {

// Where a title's GPU packet pool lies now: up to two windows of KSEG0
// addresses, and the guest words their bounds were read from.
struct PacketPoolExtent {
    std::array<std::uint32_t, 2> begin{};
    std::array<std::uint32_t, 2> end{};  // exclusive
    std::uint32_t count = 0;             // windows in use, 0 to 2
    // Window A's begin and end words, then window B's; 0 where there is none.
    std::array<std::uint32_t, 4> cells{};

    // Whether the span overlaps a window; its address is compared unfolded.
    bool overlaps(psx::core::GuestSpan span) const;
    // Whether the span touches one of the pointer words.
    bool readFrom(psx::core::GuestSpan span) const;
};

// The low 29 bits of an address, seen through KSEG0.
inline constexpr std::uint32_t kseg0(std::uint32_t address) { return psx::core::physicalOf(address) | 0x80000000u; }

}  // namespace psx::gpu
