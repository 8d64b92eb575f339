/*
 * Turns raw RGB pictures, three bytes per pixel, into compressed movie frames and splits each
 * frame into fixed-size chunks, each with a header. encodeMovie checks that the input is whole
 * pictures, encodes each one with encodeFrame, numbers the frames from 1 and appends their chunks.
 * encodeFrame walks 16x16 macroblocks, converts pixels with toYcc, averages chroma over 2x2
 * pixels, and hands each 8x8 block to writeBlock. writeBlock transforms the block, quantises it
 * and writes a DC value, run-level AC codes in zigzag order and an end-of-block code through one
 * BitWriter. Each frame gets an 8-byte header ahead of the padded bit stream.
 */
#include "MovieEncoder.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <stdexcept>
#include <utility>

#include <fmt/core.h>

#include "keplin/little_endian.h"
#include "kit/mdec/hardware.h"
#include "psx/movie/bs_tables.h"

namespace {

constexpr int kSide = 8;
constexpr int kMacroblockSide = 16;
constexpr uint16_t kBitstreamMagic = 0x3800;
constexpr uint16_t kBitstreamVersion = 2;
constexpr uint16_t kChunkMark = 0x0160;
constexpr uint16_t kChunkType = 0x8001;
// This is the signed 10-bit range, matching the 10-bit fields that writeBlock and writeAc mask
// with 0x3FF.
constexpr int kLevelMin = -512;
constexpr int kLevelMax = 511;

using Block = std::array<double, 64>;  // raster order, row = vertical

// Bits, most significant first, into 16-bit words stored little-endian.
class BitWriter {
public:
    void put(uint32_t bits, unsigned count) {
        // Bits go in from bit count-1 down to 0, so put(0b101, 3) appends 1, 0, 1, and each word
        // flushes as soon as 16 bits fill it.
        for (unsigned i = count; i-- > 0;) {
            word_ = uint16_t(word_ << 1 | ((bits >> i) & 1));
            if (++filled_ == 16) {
                flush();
            }
        }
    }
    std::vector<uint8_t> finish() {
        if (filled_ > 0) {
            // A partial word is shifted up so its first bits stay most significant: with 3 bits
            // filled it moves left by 13, and the low bits are zero.
            word_ = uint16_t(word_ << (16 - filled_));
            flush();
        }
        return std::move(bytes_);
    }

private:
    void flush() {
        // The low byte goes first, so each 16-bit word is stored little-endian.
        bytes_.push_back(uint8_t(word_));
        bytes_.push_back(uint8_t(word_ >> 8));
        word_ = 0;
        filled_ = 0;
    }

    std::vector<uint8_t> bytes_;
    uint16_t word_ = 0;
    unsigned filled_ = 0;
};

// basis[u][x] = C(u) cos((2x + 1) u pi / 16) / 2, C(0) = 1 / sqrt(2), else 1.
const std::array<double, 64>& dctBasis() {
    // The table is built once, on first use.
    static const auto basis = [] {
        std::array<double, 64> table{};
        for (int u = 0; u < kSide; ++u) {
            for (int x = 0; x < kSide; ++x) {
                // For u = 0 every entry is sqrt(0.5) / 2, about 0.354. A flat block of value s
                // therefore gives a DC of 64 * s * 0.125 = 8s after both passes.
                table[u * kSide + x] = (u == 0 ? std::sqrt(0.5) : 1.0) * std::cos((2 * x + 1) * u * M_PI / 16) / 2;
            }
        }
        return table;
    }();
    return basis;
}

// The orthonormal 2-D DCT, rows then columns: coefficient [v][u].
Block forwardDct(const Block& samples) {
    const std::array<double, 64>& basis = dctBasis();
    // rows[y][u] holds the 1-D transform of each row along x, and the second pass transforms those
    // results down the columns.
    Block rows{};
    for (int y = 0; y < kSide; ++y) {
        for (int u = 0; u < kSide; ++u) {
            for (int x = 0; x < kSide; ++x) {
                rows[y * kSide + u] += samples[y * kSide + x] * basis[u * kSide + x];
            }
        }
    }
    Block out{};
    for (int v = 0; v < kSide; ++v) {
        for (int u = 0; u < kSide; ++u) {
            for (int y = 0; y < kSide; ++y) {
                out[v * kSide + u] += rows[y * kSide + u] * basis[v * kSide + y];
            }
        }
    }
    return out;
}

// Values are rounded to nearest, and anything outside -512..511 saturates instead of wrapping.
int clampLevel(double value) { return std::clamp(int(std::lround(value)), kLevelMin, kLevelMax); }

const std::map<std::pair<unsigned, unsigned>, psx::movie::AcCode>& acCodesByRunLevel() {
    static const auto table = [] {
        std::map<std::pair<unsigned, unsigned>, psx::movie::AcCode> codes;
        for (const psx::movie::AcCode& code : psx::movie::kAcCodes) {
            // Keys are (run, magnitude). If two table entries share a key, the later one wins.
            codes[{code.run, code.level}] = code;
        }
        return codes;
    }();
    return table;
}

void writeAc(BitWriter& out, unsigned run, int level) {
    const auto& codes = acCodesByRunLevel();
    // Only the magnitude is looked up. The sign is appended as one bit after the code, 1 for
    // negative.
    const auto found = codes.find({run, unsigned(std::abs(level))});
    if (found != codes.end()) {
        out.put(found->second.bits, found->second.length);
        out.put(level < 0 ? 1 : 0, 1);
        return;
    }
    // A pair missing from the table is written as an escape, then 6 bits of run, then the level in
    // 10-bit two's complement, so -3 is written as 0x3FD.
    out.put(psx::movie::kEscapeBits, psx::movie::kEscapeLength);
    out.put(run, 6);
    out.put(uint32_t(level) & 0x3FF, 10);
}

// DC is the coefficient over the first quantiser step; AC levels are
// scaled by 8 over step x scale, which the decoder's dequantisation undoes.
void writeBlock(BitWriter& out, const Block& samples, const MovieSpec& spec) {
    const Block coefficients = forwardDct(samples);
    // DC uses the first quantiser step without quantScale. A flat block of value s gives 8s /
    // quantStep(0), clamped and masked to 10 bits.
    out.put(uint32_t(clampLevel(coefficients[0] / psx::movie::quantStep(0))) & 0x3FF, 10);
    if (!spec.dcOnly) {
        unsigned run = 0;
        for (unsigned k = 1; k < 64; ++k) {
            const double value = coefficients[kit::mdec::kZigzagToRaster[k]];
            // Coefficients are read in zigzag order. With, say, a value of 40, a step of 16 and a
            // scale of 1, the level is 40 * 8 / 16 = 20.
            const int level = clampLevel(value * 8 / (psx::movie::quantStep(k) * spec.quantScale));
            if (level == 0) {
                ++run;
                continue;
            }
            writeAc(out, run, level);
            run = 0;
        }
        // Trailing zeros are normally left to the end-of-block code. Here they get one last code
        // of run-1 zeros followed by a zero level. If k 61..63 are zero, run is 3 and writeAc(2,
        // 0) covers them.
        if (spec.endAtLastCoefficient && run > 0) {
            writeAc(out, run - 1, 0);
        }
    }
    // Every block ends with the end-of-block code, dcOnly blocks included.
    out.put(psx::movie::kEndOfBlockBits, psx::movie::kEndOfBlockLength);
}

struct Ycc {
    double y, cb, cr;
};

// Signed samples around 0, the decoder's colour conversion undone.
Ycc toYcc(const uint8_t* rgb) {
    const double y = 0.299 * rgb[0] + 0.587 * rgb[1] + 0.114 * rgb[2];
    // Luma is centred on 0 by subtracting 128, and the chroma differences are divided by the
    // decoder's 1.772 and 1.402. White (255, 255, 255) gives (127, 0, 0).
    return {y - 128, (rgb[2] - y) / 1.772, (rgb[0] - y) / 1.402};
}

}  // namespace

std::vector<uint8_t> MovieEncoder::encodeFrame(std::span<const uint8_t> rgb) const {
    const int width = int(spec_.width);
    const int height = int(spec_.height);
    // Pixels past the picture's edge repeat its last row and column.
    const auto at = [&](int x, int y) {
        // Coordinates are clamped. With a width of 100, the macroblock at left 96 reads columns
        // 100..111 as copies of column 99.
        return toYcc(&rgb[(size_t(std::min(y, height - 1)) * width + std::min(x, width - 1)) * 3]);
    };
    BitWriter bits;
    unsigned blocks = 0;
    // Macroblocks go column by column: left to right on the outside, top to bottom within each
    // column.
    for (int left = 0; left < width; left += kMacroblockSide) {
        for (int top = 0; top < height; top += kMacroblockSide) {
            Block cr{}, cb{};
            std::array<Block, 4> luma{};
            for (int y = 0; y < kMacroblockSide; ++y) {
                for (int x = 0; x < kMacroblockSide; ++x) {
                    const Ycc pixel = at(left + x, top + y);
                    // Luma block index (y/8)*2 + x/8 gives 0 top-left, 1 top-right, 2 bottom-left
                    // and 3 bottom-right.
                    luma[(y / kSide) * 2 + x / kSide][(y % kSide) * kSide + x % kSide] = pixel.y;
                    // Each chroma sample sums a quarter of each pixel in its 2x2 square, which is
                    // their average.
                    cb[(y / 2) * kSide + x / 2] += pixel.cb / 4;
                    cr[(y / 2) * kSide + x / 2] += pixel.cr / 4;
                }
            }
            writeBlock(bits, cr, spec_);
            writeBlock(bits, cb, spec_);
            for (const Block& block : luma) {
                writeBlock(bits, block, spec_);
            }
            blocks += 6;
        }
    }
    std::vector<uint8_t> frame(8);
    // The first halfword is twice the block count, saturated at 0xFFFF. A 320x240 picture has 20 *
    // 15 macroblocks, which is 1800 blocks, so the halfword is 3600.
    keplin::store_le16(&frame[0], uint16_t(std::min(blocks * 2, 0xFFFFu)));
    keplin::store_le16(&frame[2], kBitstreamMagic);
    keplin::store_le16(&frame[4], uint16_t(spec_.quantScale));
    keplin::store_le16(&frame[6], kBitstreamVersion);
    const std::vector<uint8_t> body = bits.finish();
    frame.insert(frame.end(), body.begin(), body.end());
    return frame;
}

std::vector<std::array<uint8_t, MovieEncoder::kChunkBytes>> MovieEncoder::chunks(std::span<const uint8_t> frame,
                                                                                 uint32_t frameNumber) const {
    // This is a rounded-up division with at least one chunk, so a partly filled last chunk still
    // gets its own header.
    const size_t count = std::max<size_t>(1, (frame.size() + kChunkPayloadBytes - 1) / kChunkPayloadBytes);
    std::vector<std::array<uint8_t, kChunkBytes>> out(count);
    for (size_t i = 0; i < count; ++i) {
        std::array<uint8_t, kChunkBytes>& chunk = out[i];
        // Zeroing pads the tail of the last chunk's payload.
        chunk.fill(0);
        keplin::store_le16(&chunk[0], kChunkMark);
        keplin::store_le16(&chunk[2], kChunkType);
        keplin::store_le16(&chunk[4], uint16_t(i));
        keplin::store_le16(&chunk[6], uint16_t(count));
        keplin::store_le32(&chunk[8], frameNumber);
        keplin::store_le32(&chunk[12], uint32_t(frame.size()));
        keplin::store_le16(&chunk[16], uint16_t(spec_.width));
        keplin::store_le16(&chunk[18], uint16_t(spec_.height));
        const size_t start = i * kChunkPayloadBytes;
        // start never passes the frame's size here. The inner min still keeps the subtraction from
        // underflowing.
        const size_t length = std::min(kChunkPayloadBytes, frame.size() - std::min(start, frame.size()));
        std::copy_n(frame.begin() + ptrdiff_t(start), length, chunk.begin() + kChunkHeaderBytes);
    }
    return out;
}

std::vector<uint8_t> MovieEncoder::encodeMovie(std::span<const uint8_t> rgb) const {
    const size_t pictureBytes = size_t(spec_.width) * spec_.height * 3;
    // Zero-sized pictures, empty input and a trailing partial picture are refused. For 320x240 a
    // picture is 230400 bytes, so 460800 bytes make frames 1 and 2.
    if (pictureBytes == 0 || rgb.empty() || rgb.size() % pictureBytes != 0) {
        throw std::runtime_error(fmt::format("{} bytes of RGB is not a whole number of {}x{} pictures", rgb.size(),
                                             spec_.width, spec_.height));
    }
    std::vector<uint8_t> out;
    for (size_t start = 0, number = 1; start < rgb.size(); start += pictureBytes, ++number) {
        const std::vector<uint8_t> frame = encodeFrame(rgb.subspan(start, pictureBytes));
        for (const auto& chunk : chunks(frame, uint32_t(number))) {
            out.insert(out.end(), chunk.begin(), chunk.end());
        }
    }
    return out;
}
