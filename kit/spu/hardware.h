#pragma once

#include <algorithm>
#include <cstdint>

namespace kit::spu {

// Sound RAM is addressed in halfwords here: 512 KiB is 256 Ki halfwords.
inline constexpr std::uint32_t kRamHalfwords = 512 * 1024 / 2;
inline constexpr std::uint32_t kRamMask = kRamHalfwords - 1;

inline constexpr unsigned kVoiceCount = 24;

// One 44.1 kHz output frame per 768 clocks of the 33,868,800 Hz CPU.
inline constexpr std::int32_t kClocksPerFrame = 768;

inline constexpr int kIrqLine = 9;

// An ADPCM block: a header halfword (shift and filter, then flags) and
// seven halfwords of 4-bit samples, 28 in all.
inline constexpr std::uint32_t kBlockHalfwords = 8;
inline constexpr unsigned kSamplesPerBlock = 28;

// Address registers count 8-byte units, four halfwords each.
constexpr std::uint32_t halfwordsOf(std::uint16_t units) { return std::uint32_t{units} * 4; }

constexpr std::int16_t clamp16(std::int32_t value) {
    return static_cast<std::int16_t>(std::clamp<std::int32_t>(value, INT16_MIN, INT16_MAX));
}

// The console's fixed-point volume product: both factors signed 1.15.
constexpr std::int32_t scale(std::int32_t sample, std::int32_t volume) { return (sample * volume) >> 15; }

}  // namespace kit::spu
