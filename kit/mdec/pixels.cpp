#include "kit/mdec/pixels.h"

#include <algorithm>

#include "keplin/little_endian.h"

namespace kit::mdec {

namespace {

constexpr int kSide = 8;

std::int32_t clampSample(std::int64_t value) {
    return static_cast<std::int32_t>(std::clamp<std::int64_t>(value, -128, 127));
}

// Signed samples become unsigned by flipping the sign bit.
std::uint8_t outputByte(std::int32_t sample, bool signedOutput) {
    return static_cast<std::uint8_t>(signedOutput ? sample : sample ^ 0x80);
}

// BT.601 YCbCr to RGB, the chroma factors in 16.16 fixed point.
struct Chroma {
    std::int32_t red;
    std::int32_t green;
    std::int32_t blue;
};

Chroma chromaOf(std::int32_t cb, std::int32_t cr) {
    return {(91881 * cr) >> 16, (-22554 * cb - 46802 * cr) >> 16, (116130 * cb) >> 16};
}

using OutputBytes = std::array<std::uint8_t, kMaxOutputWords * 4>;

// Output words carry their pixels' bytes in little-endian order.
unsigned toWords(const OutputBytes& bytes, unsigned count, OutputWords& out) {
    for (unsigned i = 0; i < count; i += 4)
        out[i / 4] = keplin::load_le32(&bytes[i]);
    return count / 4;
}

}  // namespace

// Pass one transforms each row across and stores it transposed, so pass two
// is the same walk over the columns. The matrix carries a 2^15 scale and each
// pass a factor 1/2: the product is taken down by 2^32 at the end.
void inverseTransform(const Coefficients& coefficients, const IdctMatrix& matrix, BlockPixels& out) {
    std::array<std::int32_t, kBlockCoefficients> across{};
    for (int v = 0; v < kSide; ++v) {
        const std::int16_t* row = &coefficients[v * kSide];
        for (int u = 0; u < kSide; ++u) {
            if (row[u] == 0)
                continue;
            for (int x = 0; x < kSide; ++x)
                across[x * kSide + v] += row[u] * matrix[u * kSide + x];
        }
    }
    for (int x = 0; x < kSide; ++x) {
        const std::int32_t* column = &across[x * kSide];
        for (int y = 0; y < kSide; ++y) {
            std::int64_t sum = 0;
            for (int v = 0; v < kSide; ++v)
                sum += static_cast<std::int64_t>(column[v]) * matrix[v * kSide + y];
            out[y * kSide + x] = static_cast<std::int8_t>(clampSample((sum + (std::int64_t{1} << 31)) >> 32));
        }
    }
}

unsigned packColourMacroblock(const std::array<BlockPixels, 6>& blocks, OutputFormat format, OutputWords& out) {
    OutputBytes bytes;
    const BlockPixels& cr = blocks[kBlockCr];
    const BlockPixels& cb = blocks[kBlockCb];
    unsigned position = 0;
    for (int y = 0; y < 2 * kSide; ++y) {
        for (int x = 0; x < 2 * kSide; ++x) {
            const BlockPixels& luma = blocks[(y / kSide) * 2 + x / kSide];
            const std::int32_t sample = luma[(y % kSide) * kSide + x % kSide];
            const int chromaIndex = (y / 2) * kSide + x / 2;
            const Chroma chroma = chromaOf(cb[chromaIndex], cr[chromaIndex]);
            const std::uint8_t r = outputByte(clampSample(sample + chroma.red), format.signedOutput);
            const std::uint8_t g = outputByte(clampSample(sample + chroma.green), format.signedOutput);
            const std::uint8_t b = outputByte(clampSample(sample + chroma.blue), format.signedOutput);
            if (format.depth == Depth::bits24) {
                bytes[position++] = r;
                bytes[position++] = g;
                bytes[position++] = b;
            } else {
                const std::uint16_t pixel = static_cast<std::uint16_t>((r >> 3) | ((g >> 3) << 5) | ((b >> 3) << 10) |
                                                                       (format.setBit15 ? 0x8000 : 0));
                bytes[position++] = static_cast<std::uint8_t>(pixel);
                bytes[position++] = static_cast<std::uint8_t>(pixel >> 8);
            }
        }
    }
    return toWords(bytes, position, out);
}

unsigned packMonoBlock(const BlockPixels& block, OutputFormat format, OutputWords& out) {
    OutputBytes bytes;
    if (format.depth == Depth::bits8) {
        for (unsigned i = 0; i < kBlockCoefficients; ++i)
            bytes[i] = outputByte(block[i], format.signedOutput);
        return toWords(bytes, kBlockCoefficients, out);
    }
    for (unsigned i = 0; i < kBlockCoefficients; i += 2) {
        const unsigned low = outputByte(block[i], format.signedOutput) >> 4;
        const unsigned high = outputByte(block[i + 1], format.signedOutput) >> 4;
        bytes[i / 2] = static_cast<std::uint8_t>(low | (high << 4));
    }
    return toWords(bytes, kBlockCoefficients / 2, out);
}

}  // namespace kit::mdec
