#include "kit/mdec/pixels.h"

#include <algorithm>

#include "keplin/little_endian.h"

namespace kit::mdec {

namespace {

constexpr int kSide = 8;
constexpr unsigned kFraction = kSampleFractionBits;
constexpr std::int32_t kHalf = 1 << (kFraction - 1);

// The transform's product carries the matrix's 2^15 twice and a factor 4
// (each pass's 1/2 left out): 2^32 over the sample.
constexpr unsigned kTransformShift = 32 - kFraction;

// BT.601 YCbCr to RGB factors in 16.16 fixed point.
constexpr std::int64_t kRedFromCr = 91881;     // 1.402
constexpr std::int64_t kGreenFromCb = -22554;  // -0.344136
constexpr std::int64_t kGreenFromCr = -46802;  // -0.714136
constexpr std::int64_t kBlueFromCb = 116130;   // 1.772
constexpr unsigned kTermShift = 16 + kFraction;

std::int32_t clampSample(std::int64_t fine) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(fine, kSampleMin, kSampleMax));
}

// The nearest whole sample, halves up: -128..127.
std::int32_t wholeSample(std::int32_t fine) { return (fine + kHalf) >> kFraction; }

// Signed samples become unsigned by flipping the sign bit.
std::uint8_t outputByte(std::int32_t whole, bool signedOutput) {
    return static_cast<std::uint8_t>(signedOutput ? whole : whole ^ 0x80);
}

// A 5-bit channel rounded from the fine sample, not from its whole value.
std::uint32_t fiveBits(std::int32_t fine, bool signedOutput) {
    const std::int32_t five = std::min((fine + (4 << kFraction)) >> (kFraction + 3), 15);
    return static_cast<std::uint32_t>(signedOutput ? five : five ^ 0x10) & 0x1F;
}

// A 4-bit pixel rounded from the whole 8-bit sample.
std::uint32_t fourBits(std::int32_t whole, bool signedOutput) {
    const std::int32_t four = std::min((whole + 8) >> 4, 7);
    return static_cast<std::uint32_t>(signedOutput ? four : four ^ 8) & 0xF;
}

std::int16_t term(std::int64_t product) {
    return static_cast<std::int16_t>((product + (std::int64_t{1} << (kTermShift - 1))) >> kTermShift);
}

// Bytes go out in little-endian words.
unsigned toWords(const std::uint8_t* bytes, unsigned count, std::uint32_t* out) {
    for (unsigned i = 0; i < count; i += 4) {
        out[i / 4] = keplin::load_le32(&bytes[i]);
    }
    return count / 4;
}

}  // namespace

unsigned OutputFormat::blockWords() const {
    switch (depth) {
        case Depth::bits4:
            return kBlockCoefficients / 8;
        case Depth::bits8:
            return kBlockCoefficients / 4;
        case Depth::bits15:
            return kBlockCoefficients / 2;
        case Depth::bits24:
            return kBlockCoefficients * 3 / 4;
    }
    return 0;
}

// Pass one transforms each row across and stores it transposed, so pass two
// is the same walk over the columns. Most blocks carry few coefficients:
// both passes skip the zeros, pass two every row that had none.
void inverseTransform(const Coefficients& coefficients, const IdctMatrix& matrix, BlockSamples& out) {
    std::array<std::int32_t, kBlockCoefficients> across{};
    std::array<std::uint8_t, kSide> rows;
    int rowCount = 0;
    for (int v = 0; v < kSide; ++v) {
        const std::int16_t* row = &coefficients[v * kSide];
        bool any = false;
        for (int u = 0; u < kSide; ++u) {
            if (row[u] == 0) {
                continue;
            }
            any = true;
            for (int x = 0; x < kSide; ++x) {
                across[x * kSide + v] += row[u] * matrix[u * kSide + x];
            }
        }
        if (any) {
            rows[rowCount++] = static_cast<std::uint8_t>(v);
        }
    }
    for (int x = 0; x < kSide; ++x) {
        const std::int32_t* column = &across[x * kSide];
        std::array<std::int64_t, kSide> sums{};
        for (int i = 0; i < rowCount; ++i) {
            const std::int64_t value = column[rows[i]];
            const std::int16_t* basis = &matrix[rows[i] * kSide];
            for (int y = 0; y < kSide; ++y) {
                sums[y] += value * basis[y];
            }
        }
        for (int y = 0; y < kSide; ++y) {
            out[y * kSide + x] = clampSample((sums[y] + (std::int64_t{1} << (kTransformShift - 1))) >> kTransformShift);
        }
    }
}

ChromaTerms chromaTerms(const BlockSamples& cr, const BlockSamples& cb) {
    ChromaTerms terms;
    for (unsigned i = 0; i < kBlockCoefficients; ++i) {
        terms.red[i] = term(kRedFromCr * cr[i]);
        terms.green[i] = term(kGreenFromCb * cb[i] + kGreenFromCr * cr[i]);
        terms.blue[i] = term(kBlueFromCb * cb[i]);
    }
    return terms;
}

unsigned packColourBlock(const BlockSamples& luma, const ChromaTerms& chroma, unsigned quarter, OutputFormat format,
                         std::uint32_t* out) {
    // The quarter's chroma samples start this far across and down.
    const int chromaLeft = static_cast<int>(quarter % 2) * kSide / 2;
    const int chromaTop = static_cast<int>(quarter / 2) * kSide / 2;
    std::array<std::uint8_t, kBlockCoefficients * 3> bytes;
    unsigned position = 0;
    for (int y = 0; y < kSide; ++y) {
        for (int x = 0; x < kSide; ++x) {
            const std::int32_t sample = luma[y * kSide + x];
            const int at = (chromaTop + y / 2) * kSide + chromaLeft + x / 2;
            const std::int32_t r = clampSample(sample + chroma.red[at] * (1 << kFraction));
            const std::int32_t g = clampSample(sample + chroma.green[at] * (1 << kFraction));
            const std::int32_t b = clampSample(sample + chroma.blue[at] * (1 << kFraction));
            if (format.depth == Depth::bits24) {
                bytes[position++] = outputByte(wholeSample(r), format.signedOutput);
                bytes[position++] = outputByte(wholeSample(g), format.signedOutput);
                bytes[position++] = outputByte(wholeSample(b), format.signedOutput);
            } else {
                const std::uint32_t pixel = fiveBits(r, format.signedOutput) | fiveBits(g, format.signedOutput) << 5 |
                                            fiveBits(b, format.signedOutput) << 10 | (format.setBit15 ? 0x8000 : 0);
                bytes[position++] = static_cast<std::uint8_t>(pixel);
                bytes[position++] = static_cast<std::uint8_t>(pixel >> 8);
            }
        }
    }
    return toWords(bytes.data(), position, out);
}

unsigned packMonoBlock(const BlockSamples& block, OutputFormat format, std::uint32_t* out) {
    std::array<std::uint8_t, kBlockCoefficients> bytes;
    if (format.depth == Depth::bits8) {
        for (unsigned i = 0; i < kBlockCoefficients; ++i) {
            bytes[i] = outputByte(wholeSample(block[i]), format.signedOutput);
        }
        return toWords(bytes.data(), kBlockCoefficients, out);
    }
    for (unsigned i = 0; i < kBlockCoefficients; i += 2) {
        const std::uint32_t low = fourBits(wholeSample(block[i]), format.signedOutput);
        const std::uint32_t high = fourBits(wholeSample(block[i + 1]), format.signedOutput);
        bytes[i / 2] = static_cast<std::uint8_t>(low | high << 4);
    }
    return toWords(bytes.data(), kBlockCoefficients / 2, out);
}

namespace {

// Offsets for a colour macroblock of blocks `rowWords` words wide: index i of
// the four blocks in turn belongs at i + offset[i] of its rows.
template <unsigned RowWords>
constexpr std::array<std::int16_t, 4 * kSide * RowWords> macroblockOffsets() {
    std::array<std::int16_t, 4 * kSide * RowWords> offsets{};
    for (unsigned i = 0; i < offsets.size(); ++i) {
        const unsigned block = i / (kSide * RowWords);
        const unsigned row = i / RowWords % kSide;
        const unsigned place = ((block / 2) * kSide + row) * 2 * RowWords + (block % 2) * RowWords + i % RowWords;
        offsets[i] = static_cast<std::int16_t>(static_cast<int>(place) - static_cast<int>(i));
    }
    return offsets;
}

// A block row: 8 pixels of 2 or of 3 bytes.
constexpr auto kOffsets15 = macroblockOffsets<kSide * 2 / 4>();
constexpr auto kOffsets24 = macroblockOffsets<kSide * 3 / 4>();

}  // namespace

std::int32_t macroblockOffset(OutputFormat format, unsigned index) {
    switch (format.depth) {
        case Depth::bits15:
            return index < kOffsets15.size() ? kOffsets15[index] : 0;
        case Depth::bits24:
            return index < kOffsets24.size() ? kOffsets24[index] : 0;
        default:
            return 0;
    }
}

}  // namespace kit::mdec
