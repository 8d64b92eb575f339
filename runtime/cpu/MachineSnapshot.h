#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "psx/core/GuestAddressRange.h"
#include "psx/cpu/GteRawState.h"

class Core;

namespace psx::cpu {

// A full copy of the guest-visible CPU state and guest memory of a Core, so
// that one call can be run twice from the same state and two runs compared
// byte by byte. A value: it can be moved and kept.
struct MachineSnapshot {
    struct Restored {
        std::size_t runs = 0;
        std::size_t bytes = 0;
    };

    std::array<std::uint32_t, 32> gpr{};
    std::uint32_t hi = 0;
    std::uint32_t lo = 0;
    std::uint32_t pc = 0;
    std::array<std::uint32_t, 16> cop0{};
    GteRawState gte{};
    std::vector<std::uint8_t> ram;
    std::vector<std::uint8_t> scratchpad;

    static MachineSnapshot capture(const Core& core);

    // Writes back the registers and only the memory runs that differ; every
    // restored run is reported as a guest write so translated code over it is
    // revoked.
    Restored restoreInto(Core& core) const;
};

// Every maximal run of differing bytes: RAM runs from 0, then scratchpad runs
// from the scratchpad's base, each part in address order.
std::vector<psx::core::GuestAddressRange> differingRanges(const MachineSnapshot& a, const MachineSnapshot& b);

}  // namespace psx::cpu
