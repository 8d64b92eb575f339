#pragma once

#include <array>
#include <cstdint>

#include "kit/mdec/hardware.h"

namespace kit::mdec {

using Coefficients = std::array<std::int16_t, kBlockCoefficients>;  // raster order, dequantised
using IdctMatrix = std::array<std::int16_t, kBlockCoefficients>;    // [frequency][position], 1.15 fixed point
using BlockPixels = std::array<std::int8_t, kBlockCoefficients>;    // signed samples, raster order
using OutputWords = std::array<std::uint32_t, kMaxOutputWords>;

// How decoded pixels are written out, from the command word's bits 25-28.
struct OutputFormat {
    Depth depth = Depth::bits4;
    bool signedOutput = false;
    bool setBit15 = false;

    static OutputFormat fromBits(std::uint32_t bits) {
        return {static_cast<Depth>((bits >> 2) & 3), (bits & 2) != 0, (bits & 1) != 0};
    }
    bool colour() const { return depth == Depth::bits24 || depth == Depth::bits15; }
};

// The two-pass inverse DCT through the uploaded matrix, rounded and clamped
// to signed 8 bits.
void inverseTransform(const Coefficients& coefficients, const IdctMatrix& matrix, BlockPixels& out);

// A colour macroblock (blocks in status numbering: Y1-Y4, Cr, Cb) as 16 rows
// of 16 pixels; returns the words written.
unsigned packColourMacroblock(const std::array<BlockPixels, 6>& blocks, OutputFormat format, OutputWords& out);

// A monochrome 8x8 block in 4 or 8 bits per pixel; returns the words written.
unsigned packMonoBlock(const BlockPixels& block, OutputFormat format, OutputWords& out);

}  // namespace kit::mdec
