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
// What GP1 10 index 7 reports.
inline constexpr std::uint32_t kGpuVersion = 2;

// GP0 commands. A command's first byte is its opcode; bits 29-31 of the
// first word give its class, and these opcodes have a meaning of their own.
inline constexpr std::uint8_t kGp0Nop = 0x00;
inline constexpr std::uint8_t kGp0ClearCache = 0x01;
inline constexpr std::uint8_t kGp0Fill = 0x02;
inline constexpr std::uint8_t kGp0DrawMode = 0xE1;
inline constexpr std::uint8_t kGp0TextureWindow = 0xE2;
inline constexpr std::uint8_t kGp0DrawAreaTopLeft = 0xE3;
inline constexpr std::uint8_t kGp0DrawAreaBottomRight = 0xE4;
inline constexpr std::uint8_t kGp0DrawOffset = 0xE5;
inline constexpr std::uint8_t kGp0MaskBits = 0xE6;

enum class Gp0Class : std::uint8_t {
    misc = 0,  // nop, cache clear, fill and the no-op opcodes
    polygon = 1,
    line = 2,
    rectangle = 3,
    copy = 4,  // VRAM to VRAM
    upload = 5,
    readBack = 6,
    environment = 7,  // the draw registers E1-E6
};

constexpr std::uint8_t gp0Opcode(std::uint32_t word) { return static_cast<std::uint8_t>(word >> 24); }
constexpr Gp0Class gp0Class(std::uint32_t word) { return static_cast<Gp0Class>(word >> 29); }

// The drawing flags of a polygon's, line's or rectangle's first word. On a
// line the quad bit makes it a poly-line; on a rectangle bits 27-28 are its
// size code (0 variable, 1 1x1, 2 8x8, 3 16x16).
inline constexpr std::uint32_t kGp0RawTexture = 1u << 24;
inline constexpr std::uint32_t kGp0SemiTransparent = 1u << 25;
inline constexpr std::uint32_t kGp0Textured = 1u << 26;
inline constexpr std::uint32_t kGp0Quad = 1u << 27;
inline constexpr std::uint32_t kGp0Gouraud = 1u << 28;
inline constexpr unsigned kGp0RectangleSizeShift = 27;

// A word that ends a poly-line when it starts a point.
constexpr bool isPolyLineTerminator(std::uint32_t word) { return (word & 0xF000F000) == 0x50005000; }

// The size word of an upload, read-back or copy: 1-1024 pixels across and
// 1-512 down, 0 meaning the largest.
constexpr std::uint16_t transferWidth(std::uint32_t size) {
    return static_cast<std::uint16_t>((((size & 0x3FF) - 1) & 0x3FF) + 1);
}
constexpr std::uint16_t transferHeight(std::uint32_t size) {
    return static_cast<std::uint16_t>(((((size >> 16) & 0x1FF) - 1) & 0x1FF) + 1);
}
// The corner word of an upload, read-back, copy or fill.
constexpr std::uint16_t transferX(std::uint32_t position) { return static_cast<std::uint16_t>(position & 0x3FF); }
constexpr std::uint16_t transferY(std::uint32_t position) {
    return static_cast<std::uint16_t>((position >> 16) & 0x1FF);
}
// A fill covers whole 16-pixel columns, and 0-511 rows.
constexpr int fillX(std::uint32_t position) { return static_cast<int>(position & 0x3F0); }
constexpr int fillWidth(std::uint32_t size) { return static_cast<int>(((size & 0x3FF) + 15) & ~15u); }
constexpr int fillHeight(std::uint32_t size) { return static_cast<int>((size >> 16) & 0x1FF); }

// GP1 commands: bits 24-29 of the word, so commands 0x40-0xFF mirror 0x00-0x3F.
inline constexpr std::uint8_t kGp1Reset = 0x00;
inline constexpr std::uint8_t kGp1ResetCommands = 0x01;
inline constexpr std::uint8_t kGp1AcknowledgeIrq = 0x02;
inline constexpr std::uint8_t kGp1DisplayEnable = 0x03;
inline constexpr std::uint8_t kGp1DmaDirection = 0x04;
inline constexpr std::uint8_t kGp1DisplayStart = 0x05;
inline constexpr std::uint8_t kGp1HorizontalRange = 0x06;
inline constexpr std::uint8_t kGp1VerticalRange = 0x07;
inline constexpr std::uint8_t kGp1DisplayMode = 0x08;
inline constexpr std::uint8_t kGp1TextureDisable = 0x09;
inline constexpr std::uint8_t kGp1InfoFirst = 0x10;  // 0x10-0x1F report a register in GPUREAD
inline constexpr std::uint8_t kGp1InfoLast = 0x1F;

constexpr std::uint8_t gp1Command(std::uint32_t word) { return static_cast<std::uint8_t>((word >> 24) & 0x3F); }

// GPUSTAT. Bits 0-8 are the texture page of the draw mode.
inline constexpr unsigned kStatDitherShift = 9;
inline constexpr unsigned kStatDrawToDisplayShift = 10;
inline constexpr unsigned kStatSetMaskShift = 11;
inline constexpr unsigned kStatCheckMaskShift = 12;
inline constexpr unsigned kStatInterlaceFieldShift = 13;
inline constexpr unsigned kStatReverseShift = 14;
inline constexpr unsigned kStatTextureDisableShift = 15;
inline constexpr unsigned kStatWidth368Shift = 16;
inline constexpr unsigned kStatWidthShift = 17;     // two bits
inline constexpr unsigned kStatVerticalShift = 19;  // vertical resolution, PAL, 24-bit, interlace
inline constexpr unsigned kStatDisplayOffShift = 23;
inline constexpr unsigned kStatIrqShift = 24;
inline constexpr unsigned kStatDmaRequestShift = 25;
// Ready for a command word, for a VRAM read and for a DMA block.
inline constexpr std::uint32_t kStatReady = 7u << 26;
inline constexpr unsigned kStatDmaDirectionShift = 29;  // two bits
inline constexpr unsigned kStatOddLineShift = 31;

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
