#pragma once

#include <array>
#include <cstdint>

#include "kit/mdec/hardware.h"

namespace kit::mdec {

using Coefficients = std::array<std::int16_t, kBlockCoefficients>;  // raster order, dequantised
using IdctMatrix = std::array<std::int16_t, kBlockCoefficients>;    // [frequency][position], 1.15 fixed point
using OutputWords = std::array<std::uint32_t, kMaxOutputWords>;

// Transformed samples keep fraction bits until the output depth is known, so
// that each output rounds once from the transform's own precision.
inline constexpr unsigned kSampleFractionBits = 16;
inline constexpr std::int32_t kSampleMin = -128 * (1 << kSampleFractionBits);
inline constexpr std::int32_t kSampleMax = 127 * (1 << kSampleFractionBits);
using BlockSamples = std::array<std::int32_t, kBlockCoefficients>;  // raster order, kSampleMin..kSampleMax

// The colour terms of a macroblock's 64 chroma samples (raster order): whole
// numbers, each added to the luma of the 2x2 pixels that share the sample.
struct ChromaTerms {
    static constexpr std::int16_t kLimit = 256;  // beyond any term of a signed 8-bit sample

    std::array<std::int16_t, kBlockCoefficients> red{};
    std::array<std::int16_t, kBlockCoefficients> green{};
    std::array<std::int16_t, kBlockCoefficients> blue{};

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(red);
        archive.field(green);
        archive.field(blue);
    }
};

// How decoded pixels are written out, from the command word's bits 25-28.
struct OutputFormat {
    Depth depth = Depth::bits4;
    bool signedOutput = false;
    bool setBit15 = false;

    static OutputFormat fromBits(std::uint32_t bits) {
        return {static_cast<Depth>((bits >> 2) & 3), (bits & 2) != 0, (bits & 1) != 0};
    }
    bool colour() const { return depth == Depth::bits24 || depth == Depth::bits15; }
    // Words of one 8x8 block in this depth.
    unsigned blockWords() const;
};

// The two-pass inverse DCT through the uploaded matrix, clamped to the
// signed 8-bit range.
void inverseTransform(const Coefficients& coefficients, const IdctMatrix& matrix, BlockSamples& out);

ChromaTerms chromaTerms(const BlockSamples& cr, const BlockSamples& cb);

// One luminance quarter (0-3: top-left, top-right, bottom-left, bottom-right)
// of a colour macroblock as an 8x8 block of 15- or 24-bit pixels at `out`;
// returns the words written.
unsigned packColourBlock(const BlockSamples& luma, const ChromaTerms& chroma, unsigned quarter, OutputFormat format,
                         std::uint32_t* out);

// A monochrome 8x8 block in 4 or 8 bits per pixel; returns the words written.
unsigned packMonoBlock(const BlockSamples& block, OutputFormat format, std::uint32_t* out);

// How far the word at `index` of a colour macroblock's output (its four
// blocks one after another) lies from its place in the macroblock as 16 rows
// of 16 pixels; 0 for monochrome output.
std::int32_t macroblockOffset(OutputFormat format, unsigned index);

}  // namespace kit::mdec
