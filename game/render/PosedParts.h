#pragma once

#include <cstdint>

#include "game/runtime/guest_addresses.h"

// The game's table of posed part records.
namespace vlm {

inline constexpr std::uint32_t kPosedPartStride = 108;
inline constexpr std::uint32_t kPosedParts = 160;

constexpr std::uint32_t posedPart(std::uint32_t index) { return guest::kPosedPartTable + kPosedPartStride * index; }

}  // namespace vlm
