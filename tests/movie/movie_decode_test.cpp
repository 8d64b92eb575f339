/*
 * Tests the movie path from sector to pixels. It covers chunk headers read from raw sectors,
 * FrameAssembler joining a frame's chunks, decodeBsFrame turning a bitstream into 16-bit MDEC
 * codes, the tables FrameDecoder uploads, and FrameDecoder driving an MdecDevice into RGB or RGBA
 * pictures. Helpers build sectors and bitstreams by hand. The MovieDecode fixture binds the device
 * and starts the decoder for each test, then sends encoder frames through the whole path. Later
 * tests cover edge cases: blocks ending at coefficient 63, frames with more codes than one command
 * can count, oversized input, short code lists, and DMA output cut off at its count.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "config/knob_testing.h"
#include "keplin/little_endian.h"
#include "mkdisc/MovieEncoder.h"
#include "psx/movie/FrameAssembler.h"
#include "psx/movie/FrameDecoder.h"
#include "psx/movie/MdecDevice.h"
#include "psx/movie/VideoChunk.h"
#include "psx/movie/bs_decode.h"

namespace {

using psx::movie::FrameAssembler;
using psx::movie::FrameDecoder;
using psx::movie::FramePixels;
using psx::movie::MdecDevice;
using psx::present::PixelSize;
using Sector = std::array<std::uint8_t, psx::movie::kRawSectorBytes>;

// A raw video sector holding one chunk (a 2,048-byte payload with its header).
Sector videoSector(const std::array<std::uint8_t, MovieEncoder::kChunkBytes>& chunk) {
    // Submode 0x48 leaves kSubmodeAudio clear, which videoChunk needs before it accepts the
    // sector, as the VideoChunk test shows by setting that bit.
    Sector sector{};
    sector[psx::movie::kSectorSubmode] = 0x48;
    std::copy(chunk.begin(), chunk.end(), sector.begin() + psx::movie::kChunkHeader);
    return sector;
}

// Header fields are little-endian: mark at 0, chunk number at 4, chunk count at 6, frame number at
// 8, width and height at 16 and 18. Byte 32, the first byte after the header, repeats the chunk
// number so that payload order can be checked after assembly.
Sector chunkSector(std::uint16_t number, std::uint16_t count, std::uint32_t frame, PixelSize size = {320, 240}) {
    std::array<std::uint8_t, MovieEncoder::kChunkBytes> chunk{};
    keplin::store_le16(&chunk[0], psx::movie::kVideoChunkMark);
    keplin::store_le16(&chunk[4], number);
    keplin::store_le16(&chunk[6], count);
    keplin::store_le32(&chunk[8], frame);
    keplin::store_le16(&chunk[16], static_cast<std::uint16_t>(size.width));
    keplin::store_le16(&chunk[18], static_cast<std::uint16_t>(size.height));
    chunk[32] = static_cast<std::uint8_t>(number);
    return videoSector(chunk);
}

// Bits written most significant first into little-endian 16-bit words,
// after a bitstream header with the given quantiser scale.
std::vector<std::uint8_t> bitstream(std::uint16_t scale,
                                    const std::vector<std::pair<std::uint32_t, unsigned>>& fields) {
    // Eight header bytes: the quantiser scale goes in bytes 4-5 and the value 2 in bytes 6-7, with
    // bytes 0-3 left zero.
    std::vector<std::uint8_t> bytes(8);
    keplin::store_le16(&bytes[4], scale);
    keplin::store_le16(&bytes[6], 2);
    std::vector<bool> bits;
    for (auto [value, count] : fields) {
        // i counts down from count - 1, so the most significant bit goes first; {0b011, 3} pushes
        // 0, 1, 1.
        for (unsigned i = count; i-- > 0;) {
            bits.push_back(((value >> i) & 1) != 0);
        }
    }
    // Zero bits pad the stream to a whole 16-bit word.
    while (bits.size() % 16 != 0) {
        bits.push_back(false);
    }
    // The first bit of each group of 16 becomes bit 15 of its word, which is stored low byte
    // first.
    for (std::size_t i = 0; i < bits.size(); i += 16) {
        std::uint16_t word = 0;
        for (unsigned b = 0; b < 16; ++b) {
            word = static_cast<std::uint16_t>(word << 1 | bits[i + b]);
        }
        bytes.push_back(static_cast<std::uint8_t>(word));
        bytes.push_back(static_cast<std::uint8_t>(word >> 8));
    }
    return bytes;
}

// A negative count from decodeBsFrame means failure and gives an empty list. Otherwise the list is
// trimmed to the codes written into the 64 slots.
std::vector<std::uint16_t> decodeCodes(const std::vector<std::uint8_t>& frame, PixelSize size) {
    std::vector<std::uint16_t> codes(64);
    const int count = psx::movie::decodeBsFrame(frame, size, codes);
    codes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
    return codes;
}

TEST(MovieTables, UploadsCarryTheMatricesInZigzagOrder) {
    const FrameDecoder decoder;
    const std::array<std::uint8_t, 8> quantStart = {2, 16, 16, 19, 16, 19, 22, 22};
    for (unsigned k = 0; k < quantStart.size(); ++k) {
        EXPECT_EQ(decoder.quantUpload()[k], quantStart[k]) << k;
        EXPECT_EQ(decoder.quantUpload()[64 + k], quantStart[k]) << "chrominance repeats luminance at " << k;
    }
    EXPECT_EQ(decoder.quantUpload()[63], 83);
    EXPECT_EQ(decoder.idctUpload()[0], 23170);
    EXPECT_EQ(decoder.idctUpload()[8], 32138);
    EXPECT_EQ(decoder.idctUpload()[8 + 7], -32138);
    EXPECT_EQ(decoder.idctUpload()[4 * 8 + 1], -23170) << "cos(3 pi / 4), rounded half away from zero";
    EXPECT_EQ(decoder.idctUpload()[2 * 8], 30274);
}

// DC 300, then run 0 level +1 ("11" 0), run 1 level -1 ("011" 1), an escape
// of run 5 level 300, run 0 level 2 ("0100" 0) and the end of the block.
TEST(BsDecode, HandMadeBitstreamGivesItsCodes) {
    const std::vector<std::pair<std::uint32_t, unsigned>> block = {{300, 10},   {0b11, 2},     {0, 1},   {0b011, 3},
                                                                   {1, 1},      {0b000001, 6}, {5, 6},   {300, 10},
                                                                   {0b0100, 4}, {0, 1},        {0b10, 2}};
    // Each AC code holds the run in its top 6 bits and the level as 10-bit two's complement, so
    // level -1 becomes 0x3FF. The DC code holds the quantiser scale in place of a run, and the end
    // code "10" becomes 0xFE00.
    EXPECT_EQ(decodeCodes(bitstream(7, block), {16, 16}),
              (std::vector<std::uint16_t>{7 << 10 | 300, 0x0001, 1 << 10 | 0x3FF, 5 << 10 | 300, 0x0002, 0xFE00}));
    EXPECT_EQ(decodeCodes(bitstream(0, block), {16, 16})[0], 1 << 10 | 300) << "quantiser scale 0 is taken as 1";
    EXPECT_EQ(decodeCodes(bitstream(64 + 3, block), {16, 16})[0], 3 << 10 | 300) << "only the low 6 bits count";
    {
        // The knob stays set only while dcOnly lives inside these braces. With it set, every AC
        // code is dropped and only the DC code and the end code remain.
        knobtesting::RuntimeValue dcOnly("ORVANTA_FMV_DCONLY", "1");
        EXPECT_EQ(decodeCodes(bitstream(7, block), {16, 16}), (std::vector<std::uint16_t>{7 << 10 | 300, 0xFE00}));
    }
    // "0000000000000" starts no code: decoding stops after the DC code.
    EXPECT_EQ(decodeCodes(bitstream(1, {{5, 10}, {0, 16}, {0, 16}}), {16, 16}),
              (std::vector<std::uint16_t>{1 << 10 | 5}));
    // Seven bytes cannot hold the 8-byte header, so the frame fails with -1.
    EXPECT_EQ(psx::movie::decodeBsFrame(std::vector<std::uint8_t>(7), {16, 16}, {}), -1);
    std::vector<std::uint16_t> none(4);
    // A zero width gives no macroblocks, so no codes are written even with room for four.
    EXPECT_EQ(psx::movie::decodeBsFrame(bitstream(1, block), {0, 16}, none), 0);
}

TEST(VideoChunk, NeedsTheMarkAndNoAudioBit) {
    Sector sector = chunkSector(2, 9, 17, {160, 112});
    const psx::movie::VideoChunk chunk = psx::movie::videoChunk(sector.data());
    EXPECT_TRUE(chunk.valid);
    EXPECT_EQ(chunk.chunkNumber, 2);
    EXPECT_EQ(chunk.chunkCount, 9);
    EXPECT_EQ(chunk.frameNumber, 17u);
    EXPECT_EQ(chunk.width, 160);
    EXPECT_EQ(chunk.height, 112);
    // The same sector with the audio bit set is refused.
    sector[psx::movie::kSectorSubmode] |= psx::movie::kSubmodeAudio;
    EXPECT_FALSE(psx::movie::videoChunk(sector.data()).valid);
    sector = chunkSector(0, 1, 1);
    // Changing the first header byte breaks the video mark, so the sector is refused.
    sector[psx::movie::kChunkHeader] = 0x61;
    EXPECT_FALSE(psx::movie::videoChunk(sector.data()).valid);
}

// Five chunks of frame 3 arrive, then a stray chunk 5 of frame 2, which completes nothing. Chunk 0
// of frame 4 then starts over, dropping frame 3's partial payload, and only chunk 8 of 9 returns a
// frame.
TEST(FrameAssembler, NineChunksMakeOneFrameAndANewChunkZeroRestarts) {
    FrameAssembler assembler;
    for (std::uint16_t n = 0; n < 5; ++n) {
        const Sector sector = chunkSector(n, 9, 3);
        EXPECT_FALSE(assembler.add(psx::movie::videoChunk(sector.data()), sector.data()));
    }
    const Sector strayOther = chunkSector(5, 9, 2);
    EXPECT_FALSE(assembler.add(psx::movie::videoChunk(strayOther.data()), strayOther.data()));
    std::optional<FrameAssembler::Frame> frame;
    for (std::uint16_t n = 0; n < 9; ++n) {
        const Sector sector = chunkSector(n, 9, 4, {0, 160});
        frame = assembler.add(psx::movie::videoChunk(sector.data()), sector.data());
        EXPECT_EQ(frame.has_value(), n == 8) << "chunk " << n;
    }
    ASSERT_TRUE(frame);
    // Each chunk adds its 2,048 bytes minus a 32-byte header: 9 × 2,016 = 18,144.
    EXPECT_EQ(frame->bytes.size(), 18'144u) << "the unfinished frame 3 was dropped";
    EXPECT_EQ(frame->frameNumber, 4);
    EXPECT_EQ(frame->chunkCount, 9);
    EXPECT_EQ(frame->size, (PixelSize{320, 160})) << "a zero width keeps the default";
    for (unsigned n = 0; n < 9; ++n) {
        // Chunk n's marker byte sits at the start of its 2,016-byte slice, so this checks both the
        // slice size and the order.
        EXPECT_EQ(frame->bytes[n * 2016], n) << "payloads in arrival order";
    }
}

class MovieDecode : public ::testing::Test {
protected:
    // Binds the device and starts the decoder on it before any test body calls decode, so every
    // decode in the fixture goes through them.
    void SetUp() override {
        mdec_.bind();
        decoder_.start(mdec_);
    }

    // The encoder's frame for `rgb`, through assembly, bitstream and MDEC.
    int decodePicture(const std::vector<std::uint8_t>& rgb, MovieSpec spec, FramePixels pixels,
                      std::vector<std::uint8_t>& out) {
        const MovieEncoder encoder(spec);
        FrameAssembler assembler;
        std::optional<FrameAssembler::Frame> frame;
        // Each encoded chunk goes into its own video sector and through videoChunk and the
        // assembler; the frame appears only on the last chunk.
        for (const auto& chunk : encoder.chunks(encoder.encodeFrame(rgb), 1)) {
            const Sector sector = videoSector(chunk);
            frame = assembler.add(psx::movie::videoChunk(sector.data()), sector.data());
        }
        EXPECT_TRUE(frame);
        // Room for 524,288 codes; the list is then trimmed to the count decodeBsFrame reports.
        std::vector<std::uint16_t> codes(524'288);
        const int count = psx::movie::decodeBsFrame(frame->bytes, frame->size, codes);
        EXPECT_GT(count, 0);
        codes.resize(static_cast<std::size_t>(count));
        // Returns decode's result, which on success is the picture's pixel count, as the tests
        // compare it with width × height.
        return decoder_.decode(mdec_, codes, frame->size, pixels, out);
    }

    MdecDevice mdec_;
    FrameDecoder decoder_;
};

// Every macroblock its own colour: a macroblock placed in the wrong column
// or row, or lost, shows.
std::vector<std::uint8_t> macroblockColours(PixelSize size) {
    // Each 16×16 macroblock gets red from its column, green from its row and blue from both.
    // Column 2, row 1 gives (58, 51, 189), so a misplaced macroblock shows up as a wrong colour.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            const int column = x / 16;
            const int row = y / 16;
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * size.width + x) * 3];
            pixel[0] = static_cast<std::uint8_t>(40 + column * 9);
            pixel[1] = static_cast<std::uint8_t>(40 + row * 11);
            pixel[2] = static_cast<std::uint8_t>(200 - column * 4 - row * 3);
        }
    }
    return rgb;
}

void expectClose(const std::vector<std::uint8_t>& picture, const std::vector<std::uint8_t>& rgb, PixelSize size,
                 unsigned pixelBytes, int tolerance) {
    // Tracks the largest difference on any channel of any pixel. The decoded picture has
    // pixelBytes per pixel while the source always has 3.
    int worst = 0;
    for (int i = 0; i < size.width * size.height; ++i) {
        for (int c = 0; c < 3; ++c) {
            worst = std::max(worst, std::abs(int(picture[i * pixelBytes + c]) - int(rgb[i * 3 + c])));
        }
    }
    EXPECT_LE(worst, tolerance);
    // For RGBA output every alpha byte must also be 255.
    if (pixelBytes == 4) {
        for (int i = 0; i < size.width * size.height; ++i) {
            ASSERT_EQ(picture[i * 4 + 3], 255) << "pixel " << i;
        }
    }
}

// The same frame is decoded twice, once as RGBA and once as RGB; both must return 320 × 240 and
// stay within 3 of the source.
TEST_F(MovieDecode, DcOnlyMacroblockColoursLandInTheirPlaces) {
    const PixelSize size{320, 240};
    const std::vector<std::uint8_t> rgb = macroblockColours(size);
    std::vector<std::uint8_t> picture(2'097'152);
    EXPECT_EQ(decodePicture(rgb, MovieSpec{}, FramePixels::rgba, picture), 320 * 240);
    expectClose(picture, rgb, size, 4, 3);
    std::vector<std::uint8_t> rgbPicture(320 * 240 * 3);
    EXPECT_EQ(decodePicture(rgb, MovieSpec{}, FramePixels::rgb, rgbPicture), 320 * 240);
    expectClose(rgbPicture, rgb, size, 3, 3);
}

// Sides that are not multiples of 16 still get their last macroblocks whole.
TEST_F(MovieDecode, PartialMacroblocksAtTheEdgesAreDelivered) {
    // 40 × 24 gives three columns and two rows of macroblocks. The last column is only 8 pixels
    // wide and the bottom row only 8 tall.
    const PixelSize size{40, 24};
    const std::vector<std::uint8_t> rgb = macroblockColours(size);
    std::vector<std::uint8_t> picture(40 * 24 * 3);
    EXPECT_EQ(decodePicture(rgb, MovieSpec{40, 24}, FramePixels::rgb, picture), 40 * 24);
    expectClose(picture, rgb, size, 3, 3);
}

TEST_F(MovieDecode, AcCodedGradientDecodesClosely) {
    const PixelSize size{64, 48};
    std::vector<std::uint8_t> rgb(64 * 48 * 3);
    for (int y = 0; y < 48; ++y) {
        for (int x = 0; x < 64; ++x) {
            rgb[(y * 64 + x) * 3] = static_cast<std::uint8_t>(x * 3 + 20);
            rgb[(y * 64 + x) * 3 + 1] = static_cast<std::uint8_t>(y * 4 + 10);
            rgb[(y * 64 + x) * 3 + 2] = static_cast<std::uint8_t>(128 + (x - y));
        }
    }
    std::vector<std::uint8_t> picture(64 * 48 * 3);
    EXPECT_EQ(decodePicture(rgb, MovieSpec{64, 48, 1, false}, FramePixels::rgb, picture), 64 * 48);
    // The AC-coded gradient allows up to 12 per channel, against 3 for the flat macroblocks.
    expectClose(picture, rgb, size, 3, 12);
}

// A picture whose every block carries detail: gradients and a fine pattern.
std::vector<std::uint8_t> busyPicture(PixelSize size) {
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(size.width) * size.height * 3);
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            std::uint8_t* pixel = &rgb[(static_cast<std::size_t>(y) * size.width + x) * 3];
            // The pattern cycles through 0, 12, 24 and 36 along diagonals every 3 columns and 2
            // rows, giving every block high-frequency detail.
            const int pattern = ((x / 3 + y / 2) % 4) * 12;
            pixel[0] = static_cast<std::uint8_t>(x * 4 + pattern);
            pixel[1] = static_cast<std::uint8_t>(y * 5 + pattern / 2);
            pixel[2] = static_cast<std::uint8_t>(((x ^ y) & 0x3F) + 96);
        }
    }
    return rgb;
}

// The stream as the console's own are mastered: a block that fills
// coefficient 63 ends there, with no end code after it. Counts the end codes
// taken out.
std::vector<std::uint16_t> withoutEndCodesAfterFullBlocks(const std::vector<std::uint16_t>& codes, int& removed) {
    // coefficient holds the last coefficient a block has filled. A DC code fills 0, and each AC
    // code moves on by its run (top 6 bits) + 1. Reaching 63 ends the block, and an end code where
    // a new block should start is dropped. An end code inside a block ends it too: 0xFE00 >> 10 is
    // 63, which pushes filled past 63. For example, DC then 63 codes of run 0 reach 63, so a
    // 0xFE00 after them is counted and removed.
    std::vector<std::uint16_t> out;
    int coefficient = -1;  // -1: the next code starts a block
    removed = 0;
    for (std::uint16_t code : codes) {
        if (coefficient < 0 && code == psx::movie::kEndOfBlockCode) {
            ++removed;
            continue;
        }
        out.push_back(code);
        const int filled = coefficient < 0 ? 0 : coefficient + (code >> 10) + 1;
        coefficient = filled >= 63 ? -1 : filled;
    }
    return out;
}

// The encoder's option to code every block up to coefficient 63 changes the
// stream but not the picture; nor does taking out the end codes that follow
// those blocks, as streams mastered for the console carry none.
TEST_F(MovieDecode, BlocksEndingAtCoefficient63DecodeAsTheirEndCodeTwin) {
    const PixelSize size{48, 32};
    const std::vector<std::uint8_t> rgb = busyPicture(size);
    const MovieSpec endCodes{48, 32, 1, false};
    MovieSpec fullBlocks = endCodes;
    fullBlocks.endAtLastCoefficient = true;
    const auto codesOf = [&](const MovieSpec& spec) {
        std::vector<std::uint16_t> codes(65'536);
        const int count = psx::movie::decodeBsFrame(MovieEncoder(spec).encodeFrame(rgb), size, codes);
        codes.resize(count < 0 ? 0 : static_cast<std::size_t>(count));
        return codes;
    };
    const std::vector<std::uint16_t> twin = codesOf(endCodes);
    const std::vector<std::uint16_t> full = codesOf(fullBlocks);
    int removed = 0;
    const std::vector<std::uint16_t> consoleForm = withoutEndCodesAfterFullBlocks(full, removed);
    // Coding every block to coefficient 63 must actually change the stream, or the comparison
    // below proves nothing.
    EXPECT_NE(full, twin);
    // 48 × 32 is 3 × 2 macroblocks of 6 blocks each, so every one of the 36 blocks loses its end
    // code.
    EXPECT_EQ(removed, 3 * 2 * 6) << "every block of the option's stream fills coefficient 63";

    std::vector<std::uint8_t> expected(48 * 32 * 3);
    // The stream with end codes is the reference picture, checked against the source within 24.
    ASSERT_EQ(decoder_.decode(mdec_, twin, size, FramePixels::rgb, expected), 48 * 32);
    expectClose(expected, rgb, size, 3, 24);
    for (const auto& [what, codes] :
         {std::pair{"coded to coefficient 63", full}, std::pair{"console form", consoleForm}}) {
        std::vector<std::uint8_t> picture(48 * 32 * 3);
        // Both other streams must give the reference picture byte for byte, not just something
        // close to it.
        ASSERT_EQ(decoder_.decode(mdec_, codes, size, FramePixels::rgb, picture), 48 * 32) << what;
        EXPECT_EQ(picture, expected) << what;
    }
}

// Flat macroblocks, grey luminance and no colour, whose blocks carry
// different numbers of zero AC codes, so macroblocks end at odd and at even codes.
std::vector<std::uint16_t> flatMacroblocks(int count) {
    std::vector<std::uint16_t> codes;
    for (int macroblock = 0; macroblock < count; ++macroblock) {
        for (int block = 0; block < 6; ++block) {
            // The first two blocks (colour) have DC 0; the four luminance blocks have DC 100.
            codes.push_back(block < 2 ? 1 << 10 : 1 << 10 | 100);
            // Each block gets 10 to 26 zero codes, from (macroblock × 6 + block) × 7 % 17. That is
            // well short of coefficient 63, so an end code is still needed, and the uneven counts
            // make macroblocks end at both odd and even code positions.
            codes.insert(codes.end(), static_cast<std::size_t>(10 + (macroblock * 6 + block) * 7 % 17), 0x0000);
            codes.push_back(psx::movie::kEndOfBlockCode);
        }
    }
    return codes;
}

// A decode command counts its words in 16 bits: a frame of more goes out as
// several commands of whole macroblocks, instead of one whose count wraps
// and leaves most of the picture black.
TEST_F(MovieDecode, FramesOfMoreWordsThanOneCommandCountsDecodeWhole) {
    std::vector<std::uint8_t> one(16 * 16 * 3);
    ASSERT_EQ(decoder_.decode(mdec_, flatMacroblocks(1), {16, 16}, FramePixels::rgb, one), 16 * 16);
    // Decoding the single macroblock gives the reference picture, which must not be black for the
    // comparison below to mean anything.
    ASSERT_GT(one[0], 100) << "the macroblock is not black";
    const PixelSize size{640, 480};
    const std::vector<std::uint16_t> codes = flatMacroblocks(40 * 30);
    // 40 × 30 macroblocks need more than two full 16-bit counts of codes, so the frame has to be
    // split across at least three commands.
    ASSERT_GT(codes.size(), 2u * 65'535);
    std::vector<std::uint8_t> picture(640 * 480 * 3);
    ASSERT_EQ(decoder_.decode(mdec_, codes, size, FramePixels::rgb, picture), 640 * 480);
    int wrong = 0;
    for (int y = 0; y < size.height; ++y) {
        for (int x = 0; x < size.width; ++x) {
            for (int c = 0; c < 3; ++c) {
                // Every pixel must equal the pixel at the same place in the single-macroblock
                // reference.
                wrong += picture[(y * 640 + x) * 3 + c] != one[((y % 16) * 16 + x % 16) * 3 + c];
            }
        }
    }
    EXPECT_EQ(wrong, 0);
}

// A picture larger than the buffers fails the frame without writing: the
// pixel cap, a 4-byte picture past its buffer, and a code list too long.
TEST_F(MovieDecode, OversizedPicturesAreRefused) {
    std::vector<std::uint16_t> codes(64, 0xFE00);
    std::vector<std::uint8_t> picture(2'097'152, 0xAA);
    // 1024 × 683 at 3 bytes a pixel needs 2,098,176 bytes, 1,024 more than the buffer. 1024 × 600
    // at 4 bytes a pixel needs 2,457,600.
    EXPECT_EQ(decoder_.decode(mdec_, codes, {1024, 683}, FramePixels::rgb, picture), FrameDecoder::kPictureTooLarge);
    EXPECT_EQ(decoder_.decode(mdec_, codes, {1024, 600}, FramePixels::rgba, picture), FrameDecoder::kPictureTooLarge);
    std::vector<std::uint16_t> tooMany(FrameDecoder::kMaxCodes + 1, 0xFE00);
    EXPECT_EQ(decoder_.decode(mdec_, tooMany, {320, 240}, FramePixels::rgba, picture), FrameDecoder::kTooManyCodes);
    // Every refused call leaves the buffer at its 0xAA fill.
    EXPECT_TRUE(std::all_of(picture.begin(), picture.end(), [](std::uint8_t b) { return b == 0xAA; }));
}

// Codes that stop short leave the undelivered macroblocks black.
TEST_F(MovieDecode, UndeliveredMacroblocksAreBlack) {
    // Only one macroblock of codes, each block DC only, with colour DC 0 and luminance DC 200. The
    // 32 × 16 picture needs two macroblocks.
    std::vector<std::uint16_t> codes;
    for (int block = 0; block < 6; ++block) {
        codes.push_back(1 << 10 | (block < 2 ? 0 : 200));
        codes.push_back(0xFE00);
    }
    std::vector<std::uint8_t> picture(32 * 16 * 4, 0xAA);
    EXPECT_EQ(decoder_.decode(mdec_, codes, {32, 16}, FramePixels::rgba, picture), 32 * 16);
    EXPECT_EQ(picture[0], 178) << "the first macroblock: 200 * 2 / 8 + 128";
    // The second macroblock is left black but still gets alpha 255.
    EXPECT_EQ(picture[16 * 4], 0) << "the second never came";
    EXPECT_EQ(picture[16 * 4 + 3], 255);
}

// The DMA output stops at its count even when the decoder has more.
TEST_F(MovieDecode, DmaOutputStopsAtItsBuffer) {
    std::vector<std::uint32_t> words;
    for (int block = 0; block < 6; ++block) {
        words.push_back(1u << 10 | 0xFE000000u);
    }
    // The decode command counts 6 words in its low bits, and the DMA input takes all 6.
    MDEC_Write(0, 0x1F801820, 0x30000000 | static_cast<std::uint32_t>(words.size()));
    EXPECT_EQ(mdec_.dmaIn(words.data(), static_cast<int>(words.size())), 6);
    std::array<std::uint32_t, 12> out{};
    out.fill(0xDEADBEEF);
    // The macroblock gives more than 10 output words, but the transfer stops at the 10 asked for
    // and leaves out[10] untouched.
    EXPECT_EQ(mdec_.dmaOut(out.data(), 10), 10);
    EXPECT_EQ(out[10], 0xDEADBEEF);
    // The call asking for 2 words writes its 2 at the start of out, so out[10] still holds the
    // fill.
    EXPECT_EQ(mdec_.dmaOutRest(out.data(), 2), 2);
    EXPECT_EQ(out[10], 0xDEADBEEF);
}

}  // namespace
