#pragma once

#include <cstdint>

// The game's table of posed part records.
namespace vlm {

inline constexpr std::uint32_t kPosedPartTable = 0x800A9618;
inline constexpr std::uint32_t kPosedPartStride = 108;
inline constexpr std::uint32_t kPosedParts = 160;

constexpr std::uint32_t posedPart(std::uint32_t index) { return kPosedPartTable + kPosedPartStride * index; }

}  // namespace vlm
