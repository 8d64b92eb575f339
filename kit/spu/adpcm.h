#pragma once

#include <array>
#include <cstdint>

#include "kit/spu/SoundRam.h"

namespace kit::spu::adpcm {

// Flags in the high byte of a block's header halfword.
inline constexpr std::uint8_t kLoopEnd = 0x01;
inline constexpr std::uint8_t kLoopRepeat = 0x02;
inline constexpr std::uint8_t kLoopStart = 0x04;

// The last two decoded samples, newest first: the prediction filters' input,
// carried from block to block (and across loop jumps) until key-on.
using History = std::array<std::int16_t, 2>;

// Decodes the 28 samples of the block at `index` into `out`. Shifts above
// 12 act as 9 and filters above 4 as 4, as the hardware does.
void decodeBlock(const SoundRam& ram, std::uint32_t index, History& history, std::int16_t* out);

}  // namespace kit::spu::adpcm
