#include "psx/movie/FrameDecoder.h"

#include <algorithm>
#include <cmath>

#include "keplin/little_endian.h"
#include "kit/mdec/hardware.h"
#include "psx/movie/MdecDevice.h"
#include "psx/movie/bs_decode.h"
#include "psx/movie/bs_tables.h"
#include "psx/movie/log_channels.h"

namespace psx::movie {

namespace {

constexpr std::uint32_t kControlReset = kit::mdec::kControlReset;
constexpr std::uint32_t kControlEnableDma = kit::mdec::kControlInputDma | kit::mdec::kControlOutputDma;
constexpr std::uint32_t kCommandQuantColour = 0x40000001;
constexpr std::uint32_t kCommandIdct = 0x60000000;
constexpr std::uint32_t kCommandDecode24 = 0x30000000;
constexpr int kBurstWords = 16;
constexpr int kIdleRoundsAllowed = 4;
constexpr unsigned kMacroblockSide = 16;
constexpr std::uint8_t kOpaque = 255;

// cos((2j + 1) i pi / 16), the first row scaled by 1/sqrt(2), in 1.15 fixed
// point rounded half away from zero.
std::array<std::int16_t, 64> idctMatrix() {
    std::array<std::int16_t, 64> matrix{};
    for (int i = 0; i < 8; ++i) {
        const double scale = i == 0 ? 0.7071067811865475 : 1.0;
        for (int j = 0; j < 8; ++j) {
            const double value = std::round(std::cos((2 * j + 1) * i * M_PI / 16) * scale * 32768);
            matrix[i * 8 + j] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    return matrix;
}

void writeControl(std::uint32_t value) { MDEC_Write(0, kit::mdec::kStatusPort, value); }
void writeCommand(std::uint32_t value) { MDEC_Write(0, kit::mdec::kDataPort, value); }

void sendAll(MdecDevice& mdec, const std::uint32_t* words, int count) {
    for (int sent = 0; sent < count;) {
        const int accepted = mdec.dmaIn(words + sent, std::min(kBurstWords, count - sent));
        if (accepted == 0) {
            return;
        }
        sent += accepted;
    }
}

}  // namespace

FrameDecoder::FrameDecoder() : idctUpload_(idctMatrix()) {
    for (unsigned k = 0; k < 64; ++k) {
        quantUpload_[k] = quantUpload_[k + 64] = quantStep(k);
    }
}

void FrameDecoder::start(MdecDevice& mdec) {
    std::array<std::uint32_t, 32> quantWords{};
    for (unsigned i = 0; i < quantWords.size(); ++i) {
        quantWords[i] = keplin::load_le32(&quantUpload_[i * 4]);
    }
    std::array<std::uint32_t, 32> idctWords{};
    for (unsigned i = 0; i < idctWords.size(); ++i) {
        idctWords[i] = static_cast<std::uint16_t>(idctUpload_[2 * i]) |
                       std::uint32_t{static_cast<std::uint16_t>(idctUpload_[2 * i + 1])} << 16;
    }

    writeControl(kControlReset);
    writeControl(kControlEnableDma);
    writeCommand(kCommandQuantColour);
    sendAll(mdec, quantWords.data(), static_cast<int>(quantWords.size()));
    MDEC_Run(MdecDevice::kRunClocks);
    writeCommand(kCommandIdct);
    sendAll(mdec, idctWords.data(), static_cast<int>(idctWords.size()));
    MDEC_Run(MdecDevice::kRunClocks);
}

int FrameDecoder::decodeMacroblocks(MdecDevice& mdec, std::span<const std::uint16_t> codes,
                                    psx::present::PixelSize size) {
    if (codes.size() > kMaxCodes) {
        return kTooManyCodes;
    }
    if (std::int64_t{size.width} * size.height > kMaxPixels) {
        return kPictureTooLarge;
    }
    // Whole macroblocks come out, so a picture whose sides are not multiples
    // of 16 still receives its last row and column of them in full.
    const auto expected =
        static_cast<int>(macroblockColumns(size) * macroblockRows(size) * std::int64_t{kMacroblockWords});
    const auto wordCount = static_cast<int>((codes.size() + 1) / 2);
    input_.resize(static_cast<std::size_t>(wordCount));
    output_.resize(static_cast<std::size_t>(expected));
    for (int i = 0; i < wordCount; ++i) {
        const std::size_t even = 2 * static_cast<std::size_t>(i);
        const std::uint16_t high = even + 1 < codes.size() ? codes[even + 1] : kEndOfBlockCode;
        input_[i] = codes[even] | std::uint32_t{high} << 16;
    }

    writeControl(kControlReset);
    writeControl(kControlEnableDma);
    writeCommand(kCommandDecode24 | static_cast<std::uint32_t>(wordCount));
    int sent = 0;
    int received = 0;
    for (int idleRounds = 0; (sent < wordCount || received < expected) && idleRounds < kIdleRoundsAllowed;) {
        int moved = 0;
        if (sent < wordCount && MDEC_DMACanWrite()) {
            const int accepted = mdec.dmaIn(&input_[sent], std::min(kBurstWords, wordCount - sent));
            sent += accepted;
            moved += accepted;
        }
        MDEC_Run(MdecDevice::kRunClocks);
        if (received < expected) {
            const int taken = mdec.dmaOut(&output_[received], expected - received);
            received += taken;
            moved += taken;
        }
        idleRounds = moved > 0 ? 0 : idleRounds + 1;
    }
    const int tail = mdec.dmaOutRest(output_.data() + received, expected - received);
    keplin::debug(channel::kFmv, "  drain: {} scattered + {} tail = {}/{} words", received, tail, received + tail,
                  expected);
    return received + tail;
}

int FrameDecoder::decode(MdecDevice& mdec, std::span<const std::uint16_t> codes, psx::present::PixelSize size,
                         FramePixels pixels, std::span<std::uint8_t> out) {
    const std::int64_t pictureBytes = std::int64_t{size.width} * size.height * static_cast<int>(pixels);
    if (size.width < 0 || size.height < 0 || pictureBytes > static_cast<std::int64_t>(out.size())) {
        return kPictureTooLarge;
    }
    const int words = decodeMacroblocks(mdec, codes, size);
    if (words < 0) {
        return words;
    }
    place(words, size, pixels, out);
    return size.width * size.height;
}

// The decoder delivers macroblocks down each column of the picture before
// moving right; one that did not arrive whole is black.
void FrameDecoder::place(int words, psx::present::PixelSize size, FramePixels pixels,
                         std::span<std::uint8_t> out) const {
    const auto rows = static_cast<int>(macroblockRows(size));
    const auto macroblocks = static_cast<int>(macroblockColumns(size)) * rows;
    const int delivered = words / static_cast<int>(kMacroblockWords);
    const auto pixelBytes = static_cast<std::size_t>(pixels);
    const auto* decoded = output_.data();
    for (int k = 0; k < macroblocks; ++k) {
        const int left = (k / rows) * static_cast<int>(kMacroblockSide);
        const int top = (k % rows) * static_cast<int>(kMacroblockSide);
        const int width = std::min<int>(kMacroblockSide, size.width - left);
        const int height = std::min<int>(kMacroblockSide, size.height - top);
        const std::uint32_t* block = decoded + static_cast<std::size_t>(k) * kMacroblockWords;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = &out[(static_cast<std::size_t>(top + y) * size.width + left) * pixelBytes];
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = row + static_cast<std::size_t>(x) * pixelBytes;
                for (unsigned c = 0; c < 3; ++c) {
                    const unsigned byte = (static_cast<unsigned>(y) * kMacroblockSide + x) * 3 + c;
                    pixel[c] = k < delivered ? static_cast<std::uint8_t>(block[byte / 4] >> (8 * (byte % 4))) : 0;
                }
                if (pixels == FramePixels::rgba) {
                    pixel[3] = kOpaque;
                }
            }
        }
    }
}

}  // namespace psx::movie
