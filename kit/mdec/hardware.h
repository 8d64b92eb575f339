#pragma once

#include <array>
#include <cstdint>

namespace kit::mdec {

// The two ports: commands and parameters in, decoded words out (0x1F801820);
// control in, status out (0x1F801824).
inline constexpr std::uint32_t kDataPort = 0x1F801820;
inline constexpr std::uint32_t kStatusPort = 0x1F801824;
inline constexpr std::uint32_t kPortSelect = 0x4;

// Status word.
inline constexpr std::uint32_t kStatusOutputEmpty = 1u << 31;
inline constexpr std::uint32_t kStatusInputFull = 1u << 30;
inline constexpr std::uint32_t kStatusBusy = 1u << 29;
inline constexpr std::uint32_t kStatusInputRequest = 1u << 28;
inline constexpr std::uint32_t kStatusOutputRequest = 1u << 27;
inline constexpr unsigned kStatusFormatShift = 23;  // depth, signed and bit-15 flags of the command
inline constexpr unsigned kStatusBlockShift = 16;
inline constexpr std::uint32_t kStatusCounterMask = 0xFFFF;

// Control word.
inline constexpr std::uint32_t kControlReset = 1u << 31;
inline constexpr std::uint32_t kControlInputDma = 1u << 30;
inline constexpr std::uint32_t kControlOutputDma = 1u << 29;

// Command word: the command in bits 29-31, the output format in 25-28
// (depth 27-28, signed 26, bit 15 set 25), the parameter count in 0-15.
inline constexpr unsigned kCommandShift = 29;
inline constexpr unsigned kFormatShift = 25;
inline constexpr std::uint32_t kFormatMask = 0xF;
inline constexpr std::uint32_t kParameterCountMask = 0xFFFF;
inline constexpr std::uint32_t kQuantColourBit = 1;

// The command in progress. Commands 0 and 4-7 do nothing but take their
// parameter words (skip).
enum class Command : std::uint8_t {
    none,
    decode,
    quantTables,
    idctMatrix,
    skip
};

enum class Depth : std::uint8_t {
    bits4 = 0,
    bits8 = 1,
    bits24 = 2,
    bits15 = 3
};

// A block's position in a colour macroblock as the status word reports it:
// the luminance quarters Y1-Y4 are 0-3, then Cr 4 and Cb 5. A colour
// macroblock arrives as Cr, Cb, Y1, Y2, Y3, Y4.
inline constexpr std::uint8_t kBlockCr = 4;
inline constexpr std::uint8_t kBlockCb = 5;
inline constexpr std::array<std::uint8_t, 6> kColourBlockOrder = {kBlockCr, kBlockCb, 0, 1, 2, 3};

inline constexpr unsigned kInputFifoWords = 32;
inline constexpr unsigned kBlockCoefficients = 64;
inline constexpr unsigned kQuantWordsPerTable = 16;
inline constexpr unsigned kIdctWords = 32;
// A 16x16 macroblock of 24-bit pixels: the largest output unit.
inline constexpr unsigned kMaxOutputWords = 16 * 16 * 3 / 4;

// A halfword that ends a block (run 63), and that pads ahead of a block's first code.
inline constexpr std::uint16_t kEndOfBlock = 0xFE00;

// Zigzag position k holds the coefficient of raster position kZigzagToRaster[k]
// (row = vertical frequency).
inline constexpr std::array<std::uint8_t, 64> kZigzagToRaster = {
    0,  1,  8,  16, 9,  2,  3,  10, 17, 24, 32, 25, 18, 11, 4,  5,  12, 19, 26, 33, 40, 48,
    41, 34, 27, 20, 13, 6,  7,  14, 21, 28, 35, 42, 49, 56, 57, 50, 43, 36, 29, 22, 15, 23,
    30, 37, 44, 51, 58, 59, 52, 45, 38, 31, 39, 46, 53, 60, 61, 54, 47, 55, 62, 63};

// A 10-bit two's complement field.
constexpr std::int32_t signed10(std::uint32_t bits) {
    return static_cast<std::int32_t>((bits & 0x3FF) ^ 0x200) - 0x200;
}

}  // namespace kit::mdec
