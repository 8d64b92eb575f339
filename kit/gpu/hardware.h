#pragma once

#include <cstdint>

// The console GPU's fixed numbers, named once.
namespace kit::gpu {

inline constexpr int kVramWidth = 1024;
inline constexpr int kVramHeight = 512;
inline constexpr std::uint32_t kVramPixels = kVramWidth * kVramHeight;
inline constexpr int kClutEntries = 256;  // of an 8-bit page
inline constexpr int kClutEntries4Bit = 16;
inline constexpr unsigned kFifoWords = 16;
inline constexpr std::uint16_t kMaskBit = 0x8000;
inline constexpr std::uint32_t kEmptyClutTag = 0xFFFFFFFF;
// A GP1 word's command is bits 24-29: commands 0x40-0xFF mirror 0x00-0x3F.
inline constexpr unsigned kGp1CommandShift = 24;
inline constexpr std::uint32_t kGp1CommandMask = 0x3F;
inline constexpr std::uint32_t kGp1Reset = 0x00;
inline constexpr std::uint32_t kGp1CommandReset = 0x01;
inline constexpr std::uint32_t gp1Command(std::uint32_t word) { return (word >> kGp1CommandShift) & kGp1CommandMask; }
// What GP1 10 index 7 reports.
inline constexpr std::uint32_t kGpuVersion = 2;

// Polygon and line edges this long or longer are not drawn.
inline constexpr int kMaxEdgeWidth = 1024;
inline constexpr int kMaxEdgeHeight = 512;

// Video timing: lines per field and video clocks per line, and the video
// clock rate against the CPU's 33,868,800 Hz.
inline constexpr std::uint32_t kNtscLinesPerField = 263;
inline constexpr std::uint32_t kPalLinesPerField = 314;
inline constexpr std::uint32_t kNtscClocksPerLine = 3413;
inline constexpr std::uint32_t kPalClocksPerLine = 3406;
inline constexpr std::uint64_t kCpuClockHz = 33'868'800;
inline constexpr std::uint64_t kNtscVideoClockHz = 53'693'175;
inline constexpr std::uint64_t kPalVideoClockHz = 53'203'425;

// The console's ordered-dither offsets, by (y & 3, x & 3).
inline constexpr std::int8_t kDitherOffsets[4][4] = {
    {-4, 0, -3, 1},
    {2, -2, 3, -1},
    {-3, 1, -4, 0},
    {3, -1, 2, -2},
};

// 11-bit signed coordinate from the low bits of `value`.
inline constexpr std::int32_t signExtend11(std::uint32_t value) {
    return static_cast<std::int32_t>((value & 0x7FF) ^ 0x400) - 0x400;
}

}  // namespace kit::gpu
