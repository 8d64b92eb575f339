#pragma once

#include <cstdint>

#include "game/runtime/guest_addresses.h"

// The game's table of actor records and the words of a record that the
// motion rules read.
namespace vlm {

inline constexpr std::uint32_t kActorStride = 152;
inline constexpr std::uint32_t kActorRecords = 64;

// Halfwords of an actor record: the two clip numbers around the model number.
inline constexpr std::uint32_t kFirstClipOffset = 0x12;
inline constexpr std::uint32_t kModelOffset = 0x14;
inline constexpr std::uint32_t kSecondClipOffset = 0x16;
inline constexpr std::uint16_t kNoClip = 0xFFFF;

constexpr std::uint32_t actorRecord(std::uint32_t index) { return guest::kActorTable + kActorStride * index; }

}  // namespace vlm
