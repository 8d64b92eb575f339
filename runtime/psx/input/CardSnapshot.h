#pragma once

#include <cstdint>
#include <vector>

#include "psx/input/CardIdentity.h"

namespace psx::input {

// The memory card as it is now: its identity and its image bytes (empty
// when there is no image to keep).
struct CardSnapshot {
    CardIdentity identity;
    std::vector<std::uint8_t> bytes;
};

}  // namespace psx::input
