/*
 * Runs a frame's MDEC codes through the kit's decoder, using its status and data ports, and lays
 * the decoded macroblocks into the caller's picture. start resets the decoder and uploads the
 * quantisation and IDCT tables that the constructor built. decodeMacroblocks cuts the codes into
 * decode commands at macroblock boundaries and packs two codes per word into input_. It then
 * alternates input bursts, decoder runs and output reads into output_. decode checks the picture
 * against the caller's buffer, then place copies output_ out. input_ and output_ are reused from
 * frame to frame, and decodeMacroblocks resets the decoder's control without sending the tables
 * again.
 */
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
// The command's word count goes into its low bits; see decodeMacroblocks.
constexpr std::uint32_t kCommandDecode24 = 0x30000000;
// The most words handed to dmaIn in one call.
constexpr int kBurstWords = 16;
// The number of rounds in a row that may pass with no word moved either way before a command is
// given up.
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
            // For example, i = 1, j = 0 gives cos(pi/16) * 32768 = 32138.6, which rounds to 32139;
            // row 0 gives 0.70710678 * 32768 = 23170.5, which rounds to 23170.
            const double value = std::round(std::cos((2 * j + 1) * i * M_PI / 16) * scale * 32768);
            // The value is clamped to the int16 range before it is narrowed.
            matrix[i * 8 + j] = static_cast<std::int16_t>(std::clamp(value, -32768.0, 32767.0));
        }
    }
    return matrix;
}

void writeControl(std::uint32_t value) { MDEC_Write(0, kit::mdec::kStatusPort, value); }
void writeCommand(std::uint32_t value) { MDEC_Write(0, kit::mdec::kDataPort, value); }

// decodeMacroblocks polls this between commands, so that a command ends before the next one
// starts.
bool decoderBusy() { return (MDEC_Read(0, kit::mdec::kStatusPort) & kit::mdec::kStatusBusy) != 0; }

// Where each decode command's codes end. A command counts its words in 16
// bits, so a frame of more is sent as several, each ending after a whole
// macroblock: the decoder starts every command at a macroblock's first
// block. Blocks end as the decoder ends them (see MdecCore::decodeHalfword).
// Only codes that hold no whole macroblock in one command's room (padding
// the decoder skips) are cut elsewhere.
std::vector<std::size_t> commandEnds(std::span<const std::uint16_t> codes) {
    // Two 16-bit codes fill each 32-bit word, so a command holds twice its word limit in codes.
    constexpr std::size_t kMaxCommandCodes = 2 * std::size_t{kit::mdec::kParameterCountMask};
    constexpr int kLastCoefficient = 63;
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    std::size_t wholeEnd = 0;  // just past the last whole macroblock
    int coefficient = -1;      // -1: the next code starts a block
    unsigned blocks = 0;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // The current command is full. It is cut just past the last whole macroblock when one lies
        // inside it; otherwise it is cut at i.
        if (i - start == kMaxCommandCodes) {
            start = wholeEnd > start ? wholeEnd : i;
            ends.push_back(start);
        }
        if (coefficient < 0) {
            // A block's first code is its DC. An end code met where a DC is expected is padding,
            // so the walk stays between blocks.
            coefficient = codes[i] == kEndOfBlockCode ? -1 : 0;
            continue;
        }
        // The top 6 bits are the run, so the code fills run + 1 coefficients. For example, run 3
        // right after the DC gives filled 4. The end code 0xFE00 has run 63, so it always reaches
        // the last coefficient.
        const int filled = coefficient + (codes[i] >> 10) + 1;
        coefficient = filled >= kLastCoefficient ? -1 : filled;
        // Each sixth finished block closes a macroblock.
        if (coefficient < 0 && ++blocks % kBlocksPerMacroblock == 0) {
            wholeEnd = i + 1;
        }
    }
    // The code count always ends the final command, so an empty span still yields one command with
    // no codes.
    ends.push_back(codes.size());
    return ends;
}

// Pushes the words in bursts of up to 16. It returns at the first burst the decoder takes none of,
// and the rest stay unsent.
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
        // Both 64-byte halves get the same step for each k.
        quantUpload_[k] = quantUpload_[k + 64] = quantStep(k);
    }
}

void FrameDecoder::start(MdecDevice& mdec) {
    std::array<std::uint32_t, 32> quantWords{};
    for (unsigned i = 0; i < quantWords.size(); ++i) {
        // Four step bytes go into each word, little-endian, so the 128 bytes fill 32 words.
        quantWords[i] = keplin::load_le32(&quantUpload_[i * 4]);
    }
    std::array<std::uint32_t, 32> idctWords{};
    for (unsigned i = 0; i < idctWords.size(); ++i) {
        // Two coefficients share each word, with the even index in the low half. Each is cast to
        // uint16 first so that a negative value does not sign-extend into the high half; for
        // example, -1 becomes 0x0000FFFF.
        idctWords[i] = static_cast<std::uint16_t>(idctUpload_[2 * i]) |
                       std::uint32_t{static_cast<std::uint16_t>(idctUpload_[2 * i + 1])} << 16;
    }

    // Reset, then enable both DMA directions, before any command is written.
    writeControl(kControlReset);
    writeControl(kControlEnableDma);
    writeCommand(kCommandQuantColour);
    sendAll(mdec, quantWords.data(), static_cast<int>(quantWords.size()));
    // The decoder is run after each table so that it takes the words just sent.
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
    // The product is computed in 64 bits so that large sides cannot overflow int.
    if (std::int64_t{size.width} * size.height > kMaxPixels) {
        return kPictureTooLarge;
    }
    // Whole macroblocks come out, so a picture whose sides are not multiples
    // of 16 still receives its last row and column of them in full.
    const auto expected =
        static_cast<int>(macroblockColumns(size) * macroblockRows(size) * std::int64_t{kMacroblockWords});
    output_.resize(static_cast<std::size_t>(expected));
    input_.clear();
    std::vector<int> commandWords;
    std::size_t begin = 0;
    for (const std::size_t end : commandEnds(codes)) {
        const std::size_t first = input_.size();
        // Codes are packed in pairs, with the first in the low half. An odd count is padded with
        // an end code in the high half; for example, 5 codes make 3 words.
        for (std::size_t i = begin; i < end; i += 2) {
            const std::uint16_t high = i + 1 < end ? codes[i + 1] : kEndOfBlockCode;
            input_.push_back(codes[i] | std::uint32_t{high} << 16);
        }
        // Each command's word count, which is sent in its command word.
        commandWords.push_back(static_cast<int>(input_.size() - first));
        begin = end;
    }

    // The control is reset for each frame, but the tables from start are not sent again.
    writeControl(kControlReset);
    writeControl(kControlEnableDma);
    int sent = 0;
    int received = 0;
    for (std::size_t command = 0; command < commandWords.size(); ++command) {
        const int commandEnd = sent + commandWords[command];
        const bool last = command + 1 == commandWords.size();
        writeCommand(kCommandDecode24 | static_cast<std::uint32_t>(commandWords[command]));
        // A command ends before the next starts, as a new command drops the
        // words the decoder has not taken; the last one ends the picture.
        const auto pending = [&] { return sent < commandEnd || (last ? received < expected : decoderBusy()); };
        // The loop leaves once the command is done, or after kIdleRoundsAllowed rounds in a row
        // that moved nothing, so a stalled decoder cannot hold it forever.
        for (int idleRounds = 0; pending() && idleRounds < kIdleRoundsAllowed;) {
            int moved = 0;
            // Input goes in only while the DMA will take it; the decoder runs on each round either
            // way.
            if (sent < commandEnd && MDEC_DMACanWrite()) {
                const int accepted = mdec.dmaIn(&input_[sent], std::min(kBurstWords, commandEnd - sent));
                sent += accepted;
                moved += accepted;
            }
            MDEC_Run(MdecDevice::kRunClocks);
            // Output is read during every command, not only the last one.
            if (received < expected) {
                const int taken = mdec.dmaOut(&output_[received], expected - received);
                received += taken;
                moved += taken;
            }
            // Any word moved in either direction starts the idle count over.
            idleRounds = moved > 0 ? 0 : idleRounds + 1;
        }
    }
    // Whatever is left in the output FIFO is taken without running the decoder and placed from
    // `received` on.
    const int tail = mdec.dmaOutRest(output_.data() + received, expected - received);
    keplin::debug(channel::kFmv, "  drain: {} scattered + {} tail = {}/{} words", received, tail, received + tail,
                  expected);
    // This may be fewer than expected. place blacks out any macroblock that did not arrive whole.
    return received + tail;
}

int FrameDecoder::decode(MdecDevice& mdec, std::span<const std::uint16_t> codes, psx::present::PixelSize size,
                         FramePixels pixels, std::span<std::uint8_t> out) {
    // For example, 320x240 in rgba needs 307,200 bytes of `out`.
    const std::int64_t pictureBytes = std::int64_t{size.width} * size.height * static_cast<int>(pixels);
    // A negative side, or an `out` too small for the picture at this pixel size, both count as too
    // large.
    if (size.width < 0 || size.height < 0 || pictureBytes > static_cast<std::int64_t>(out.size())) {
        return kPictureTooLarge;
    }
    const int words = decodeMacroblocks(mdec, codes, size);
    // The error codes from decodeMacroblocks pass through unchanged.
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
    // Only whole macroblocks count, so a partly received one is treated as missing.
    const int delivered = words / static_cast<int>(kMacroblockWords);
    const auto pixelBytes = static_cast<std::size_t>(pixels);
    const auto* decoded = output_.data();
    for (int k = 0; k < macroblocks; ++k) {
        // k runs down each column. With rows = 15, k = 16 falls in column 1, row 1, at (16, 16).
        const int left = (k / rows) * static_cast<int>(kMacroblockSide);
        const int top = (k % rows) * static_cast<int>(kMacroblockSide);
        // Edge macroblocks are clipped to the picture. A 328-wide picture's last column starts at
        // 320 and keeps 8 pixels.
        const int width = std::min<int>(kMacroblockSide, size.width - left);
        const int height = std::min<int>(kMacroblockSide, size.height - top);
        const std::uint32_t* block = decoded + static_cast<std::size_t>(k) * kMacroblockWords;
        for (int y = 0; y < height; ++y) {
            std::uint8_t* row = &out[(static_cast<std::size_t>(top + y) * size.width + left) * pixelBytes];
            for (int x = 0; x < width; ++x) {
                std::uint8_t* pixel = row + static_cast<std::size_t>(x) * pixelBytes;
                for (unsigned c = 0; c < 3; ++c) {
                    // Pixels are 3 bytes each, packed into little-endian words. For example, y =
                    // 0, x = 1, c = 0 is byte 3, the top byte of word 0.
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
