#pragma once

#include <cstdint>
#include <optional>

#include "psx/cpu/NotedPlace.h"

namespace psx::gpu {

// Where one GP0 word came from.
struct Gp0Origin {
    std::uint32_t wordAddress = 0;    // guest address with 0x80000000 set, or 0 without a guest home
    std::uint32_t packetAddress = 0;  // the linked-list node the word belongs to, or 0
    std::uint32_t writer = 0;         // the owner ledger's writer id, or 0
    std::optional<psx::cpu::NotedPlace> place;
};

}  // namespace psx::gpu
