#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The console's memory card as a raw image: 1,024 frames of 128 bytes.
// Frame 0 is the header, frames 1..15 the directory (frame s describes block
// s), and block b holds frames 64b..64b+63, the 8,192 data bytes of one save
// block.
namespace psx::platform::card {

inline constexpr unsigned kFrames = 1024;
inline constexpr unsigned kFrameBytes = 128;
inline constexpr std::size_t kImageBytes = std::size_t{kFrames} * kFrameBytes;
inline constexpr unsigned kBlockFrames = 64;
inline constexpr unsigned kBlockBytes = kBlockFrames * kFrameBytes;
inline constexpr unsigned kDirectorySlots = 15;
// The header frame and the directory: what formatting writes.
inline constexpr unsigned kDirectoryFrames = 1 + kDirectorySlots;

using Frame = std::array<std::uint8_t, kFrameBytes>;

}  // namespace psx::platform::card
