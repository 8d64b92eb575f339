#pragma once

#include <cstdint>
#include <span>

#include "psx/present/PixelSize.h"

namespace psx::movie {

// MDEC code words.
inline constexpr std::uint16_t kEndOfBlockCode = 0xFE00;
inline constexpr unsigned kBlocksPerMacroblock = 6;
inline constexpr unsigned kBsHeaderBytes = 8;

// Macroblocks across and down a picture: whole 16x16 squares covering it.
constexpr std::int64_t macroblockColumns(psx::present::PixelSize size) { return (std::int64_t{size.width} + 15) / 16; }
constexpr std::int64_t macroblockRows(psx::present::PixelSize size) { return (std::int64_t{size.height} + 15) / 16; }

// Decodes a movie frame's bitstream (an 8-byte header of code count, magic,
// quantiser scale and version, then the version 2 bitstream) into MDEC codes
// for every block of a picture of `size`: each block's DC code, its AC codes
// and the end code. Returns the codes written: -1 for a frame shorter than
// its header, 0 for an empty picture; decoding stops early when `codes` is
// full, the input runs out or a code is not in the table. With the DC-only
// knob on, AC codes are read and dropped.
int decodeBsFrame(std::span<const std::uint8_t> frame, psx::present::PixelSize size, std::span<std::uint16_t> codes);

}  // namespace psx::movie
