#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "kit/mdec/hardware.h"
#include "kit/mdec/mdec.h"
#include "support/kit_state.h"

namespace {

using namespace kit::mdec;

constexpr std::uint32_t kDecode = 1u << 29;
constexpr std::uint32_t kDepth8 = 1u << 27;
constexpr std::uint32_t kDepth24 = 2u << 27;
constexpr std::uint32_t kDepth15 = 3u << 27;
constexpr std::uint32_t kSigned = 1u << 26;
constexpr std::uint32_t kBit15 = 1u << 25;
constexpr std::uint16_t kEnd = 0xFE00;

// The orthonormal DCT basis in 1.15 fixed point, the matrix a player uploads.
std::array<std::uint32_t, 32> idctWords() {
    std::array<std::int16_t, 64> m{};
    for (int i = 0; i < 8; ++i) {
        for (int j = 0; j < 8; ++j) {
            m[i * 8 + j] = static_cast<std::int16_t>(
                std::lround(std::cos((2 * j + 1) * i * M_PI / 16) * (i == 0 ? std::sqrt(0.5) : 1.0) * 32767));
        }
    }
    std::array<std::uint32_t, 32> words{};
    for (int i = 0; i < 32; ++i) {
        words[i] = static_cast<std::uint16_t>(m[2 * i]) | std::uint32_t{static_cast<std::uint16_t>(m[2 * i + 1])} << 16;
    }
    return words;
}

// Packs codes two per word, even code low; an odd count is padded with the end code.
std::vector<std::uint32_t> pack(const std::vector<std::uint16_t>& codes) {
    std::vector<std::uint32_t> words;
    for (std::size_t i = 0; i < codes.size(); i += 2) {
        words.push_back(codes[i] | std::uint32_t{i + 1 < codes.size() ? codes[i + 1] : kEnd} << 16);
    }
    return words;
}

// A bound decoder with DMA on, every quantiser step 8 (luminance) and 16
// (chrominance), and the DCT basis loaded.
class Mdec : public ::testing::Test {
protected:
    void SetUp() override {
        state_ = MDEC_NewState();
        MDEC_BindState(state_);
        MDEC_Power();
        MDEC_Write(0, kStatusPort, kControlInputDma | kControlOutputDma);
        MDEC_Write(0, kDataPort, 0x40000001);
        for (int i = 0; i < 32; ++i) {
            MDEC_DMAWrite(i < 16 ? 0x08080808 : 0x10101010);
        }
        MDEC_Run(0x40000000);
        MDEC_Write(0, kDataPort, 0x60000000);
        for (std::uint32_t word : idctWords()) {
            MDEC_DMAWrite(word);
        }
        MDEC_Run(0x40000000);
    }
    void TearDown() override { MDEC_FreeState(state_); }

    // Runs a decode command over `codes` by DMA and reads every output word,
    // each placed where its offset puts it.
    std::vector<std::uint32_t> decode(std::uint32_t format, const std::vector<std::uint16_t>& codes) {
        const std::vector<std::uint32_t> words = pack(codes);
        MDEC_Write(0, kDataPort, kDecode | format | static_cast<std::uint32_t>(words.size()));
        std::vector<std::uint32_t> out;
        std::size_t read = 0;
        for (std::size_t sent = 0, moved = 1; moved > 0;) {
            const std::size_t before = sent + read;
            while (sent < words.size() && MDEC_DMACanWrite()) {
                MDEC_DMAWrite(words[sent++]);
            }
            MDEC_Run(0x40000000);
            for (; MDEC_DMACanRead(); ++read) {
                std::uint32_t offset = 0;
                const std::uint32_t word = MDEC_DMARead(&offset);
                const std::size_t at = read + static_cast<std::int32_t>(offset);
                out.resize(std::max(out.size(), at + 1));
                out[at] = word;
            }
            moved = sent + read - before;
        }
        EXPECT_EQ(out.size(), read) << "the words fill their places without a gap";
        return out;
    }

    // The same by hand through the ports: write while the input FIFO has
    // room, read while output waits.
    static std::vector<std::uint32_t> decodeByPort(std::uint32_t format, const std::vector<std::uint16_t>& codes) {
        const std::vector<std::uint32_t> words = pack(codes);
        MDEC_Write(0, kDataPort, kDecode | format | static_cast<std::uint32_t>(words.size()));
        std::vector<std::uint32_t> out;
        const auto drain = [&out] {
            while ((MDEC_Read(0, kStatusPort) & kStatusOutputEmpty) == 0) {
                out.push_back(MDEC_Read(0, kDataPort));
            }
        };
        for (std::uint32_t word : words) {
            while (MDEC_Read(0, kStatusPort) & kStatusInputFull) {
                drain();
            }
            MDEC_Write(0, kDataPort, word);
        }
        drain();
        EXPECT_FALSE(MDEC_Read(0, kStatusPort) & kStatusBusy);
        return out;
    }

    static std::uint8_t byteAt(const std::vector<std::uint32_t>& words, std::size_t index) {
        return static_cast<std::uint8_t>(words[index / 4] >> (8 * (index % 4)));
    }

    MDEC_State* state_ = nullptr;
};

std::uint16_t dc(unsigned scale, int value) { return static_cast<std::uint16_t>(scale << 10 | (value & 0x3FF)); }
std::uint16_t ac(unsigned run, int level) { return static_cast<std::uint16_t>(run << 10 | (level & 0x3FF)); }

TEST_F(Mdec, IdleStatusAndControl) {
    EXPECT_EQ(MDEC_Read(0, kStatusPort), 0x80040000u | kStatusCounterMask);
    MDEC_Write(0, kStatusPort, 0);
    EXPECT_FALSE(MDEC_DMACanWrite());
    MDEC_Write(0, kDataPort, kDecode | kDepth24 | 40);
    const std::uint32_t busy = MDEC_Read(0, kStatusPort);
    EXPECT_TRUE(busy & kStatusBusy);
    EXPECT_EQ(busy & kStatusCounterMask, 39u);
    EXPECT_EQ((busy >> 23) & 0xF, 8u) << "the command's depth, signed and bit-15 flags show in bits 23-26";
    EXPECT_FALSE(MDEC_DMACanWrite()) << "input DMA is off";
    MDEC_Write(0, kStatusPort, kControlReset);
    EXPECT_EQ(MDEC_Read(0, kStatusPort), 0x80040000u | kStatusCounterMask);

    // Each word a whole block: the first goes out, the second waits for the
    // output to be read, the next 32 fill the FIFO and the rest are lost.
    MDEC_Write(0, kDataPort, kDecode | kDepth8 | 40);
    for (int i = 0; i < 40; ++i) {
        MDEC_Write(0, kDataPort, 0xFE000400);
    }
    const std::uint32_t full = MDEC_Read(0, kStatusPort);
    EXPECT_TRUE(full & kStatusInputFull);
    EXPECT_FALSE(full & kStatusOutputEmpty);
    EXPECT_EQ(full & kStatusCounterMask, 5u);
    MDEC_Write(0, kStatusPort, kControlReset);
    EXPECT_EQ(MDEC_Read(0, kStatusPort), 0x80040000u | kStatusCounterMask);
}

// A DC-only block is flat: the DC level times the first quantiser step, over
// 8. Unsigned output adds 128; signed output keeps the sign.
TEST_F(Mdec, DcOnlyBlockIsFlatInEightBits) {
    const std::vector<std::uint32_t> out = decode(kDepth8, {kEnd, dc(1, 100), kEnd});
    ASSERT_EQ(out.size(), 16u);
    for (std::uint32_t word : out) {
        EXPECT_EQ(word, 0xE4E4E4E4u) << "100 * 8 / 8 = 100, + 128";
    }
    const std::vector<std::uint32_t> signedOut = decode(kDepth8 | kSigned, {dc(1, -40), kEnd});
    EXPECT_EQ(signedOut[0], 0xD8D8D8D8u);
}

// The first AC coefficient in zigzag order is the first horizontal
// frequency: the block varies across and not down, falling left to right.
TEST_F(Mdec, FirstAcCoefficientIsHorizontal) {
    const std::vector<std::uint32_t> out = decode(kDepth8 | kSigned, {dc(1, 0), ac(0, 64), kEnd});
    ASSERT_EQ(out.size(), 16u);
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(byteAt(out, y * 8 + x), byteAt(out, x)) << "row " << y << " column " << x;
        }
    }
    EXPECT_GT(static_cast<std::int8_t>(byteAt(out, 0)), static_cast<std::int8_t>(byteAt(out, 7)));
    // Level 64 at step 8 and scale 1 is 64; the edge sample is 64 * cos(pi/16) / 4 / sqrt(2) ~ 11.1.
    EXPECT_EQ(static_cast<std::int8_t>(byteAt(out, 0)), 11);

    const std::vector<std::uint32_t> down = decode(kDepth8 | kSigned, {dc(1, 0), ac(1, 64), kEnd});
    for (int y = 0; y < 8; ++y) {
        for (int x = 0; x < 8; ++x) {
            EXPECT_EQ(byteAt(down, y * 8 + x), byteAt(down, y * 8)) << "the second is vertical";
        }
    }
}

// A colour macroblock arrives Cr, Cb, Y1-Y4 and leaves as 16 rows of 16 RGB
// pixels: the quarters land top-left, top-right, bottom-left, bottom-right.
TEST_F(Mdec, ColourMacroblockIn24Bits) {
    const std::vector<std::uint16_t> codes = {dc(1, 0),  kEnd, dc(1, 0),   kEnd, dc(1, 0),  kEnd,
                                              dc(1, 80), kEnd, dc(1, -80), kEnd, dc(1, 40), kEnd};
    const std::vector<std::uint32_t> out = decode(kDepth24, codes);
    ASSERT_EQ(out.size(), 192u);
    const auto grey = [&](int x, int y) { return byteAt(out, (y * 16 + x) * 3); };
    EXPECT_EQ(grey(0, 0), 128);
    EXPECT_EQ(grey(15, 0), 128 + 80);
    EXPECT_EQ(grey(0, 15), 128 - 80);
    EXPECT_EQ(grey(15, 15), 128 + 40);
    for (int c = 0; c < 3; ++c) {
        EXPECT_EQ(byteAt(out, (15 * 16 + 15) * 3 + c), 168) << "no chroma: R = G = B";
    }

    // Cr alone (step 16: 20 * 16 / 8 = 40) tints red up and green down.
    const std::vector<std::uint32_t> red = decode(
        kDepth24, {dc(1, 20), kEnd, dc(1, 0), kEnd, dc(1, 0), kEnd, dc(1, 0), kEnd, dc(1, 0), kEnd, dc(1, 0), kEnd});
    EXPECT_EQ(byteAt(red, 0), 128 + 56) << "1.402 * 40";
    EXPECT_EQ(byteAt(red, 1), 128 - 29) << "-0.714 * 40";
    EXPECT_EQ(byteAt(red, 2), 128);
}

TEST_F(Mdec, FifteenAndFourBitOutput) {
    std::vector<std::uint16_t> greyMacroblock;
    for (int block = 0; block < 6; ++block) {
        greyMacroblock.push_back(dc(1, block < 2 ? 0 : 96));
        greyMacroblock.push_back(kEnd);
    }
    const std::vector<std::uint32_t> fifteen = decode(kDepth15 | kBit15, greyMacroblock);
    ASSERT_EQ(fifteen.size(), 128u);
    const std::uint32_t pixel = 224 >> 3;
    EXPECT_EQ(fifteen[0], (0x8000 | pixel | pixel << 5 | pixel << 10) * 0x10001u);

    const std::vector<std::uint32_t> four = decode(0, {dc(1, 96), kEnd});
    ASSERT_EQ(four.size(), 8u);
    EXPECT_EQ(four[0], 0xEEEEEEEEu) << "(96 + 128) >> 4 in every nibble";
}

// A macroblock that waits to be read holds the decoder: the input stops
// draining until the output is taken.
TEST_F(Mdec, WaitingOutputHoldsTheDecoder) {
    std::vector<std::uint16_t> codes;
    for (int block = 0; block < 24; ++block) {
        codes.push_back(dc(1, block));
        codes.push_back(kEnd);
    }
    const std::vector<std::uint32_t> words = pack(codes);
    MDEC_Write(0, kDataPort, kDecode | kDepth24 | static_cast<std::uint32_t>(words.size()));
    for (std::uint32_t word : words) {
        MDEC_DMAWrite(word);
    }
    MDEC_Run(0x40000000);
    const std::uint32_t held = MDEC_Read(0, kStatusPort);
    EXPECT_TRUE(held & kStatusBusy);
    EXPECT_FALSE(held & kStatusOutputEmpty);
    EXPECT_EQ((held >> kStatusBlockShift) & 7, 1u) << "the second macroblock's Y1 is done and waits; Y2 is next";
    int read = 0;
    while (MDEC_DMACanRead()) {
        std::uint32_t offset = 0;
        MDEC_DMARead(&offset);
        ++read;
        MDEC_Run(0x40000000);
    }
    EXPECT_EQ(read, 4 * 192);
    EXPECT_FALSE(MDEC_Read(0, kStatusPort) & kStatusBusy) << "the command retires with its last word";
}

// A block as the console's own streams often carry it: its first code and
// 63 more of run 0, so that the last fills coefficient 63 with no end code.
std::vector<std::uint16_t> fullBlock(std::uint16_t first, std::uint16_t each) {
    std::vector<std::uint16_t> codes(64, each);
    codes[0] = first;
    return codes;
}

std::vector<std::uint16_t> join(std::vector<std::uint16_t> head, const std::vector<std::uint16_t>& tail) {
    head.insert(head.end(), tail.begin(), tail.end());
    return head;
}

// A block ends as soon as a code fills its last coefficient; an end code
// where a block would start is padding. Each stream holds two flat blocks,
// 40 and -40, however its blocks end: one fewer block or one eaten code shows.
TEST_F(Mdec, BlockEnds) {
    const struct {
        const char* what;
        std::vector<std::uint16_t> codes;
    } cases[] = {
        {"a run that lands on coefficient 63", {dc(1, 40), ac(62, 0), dc(1, -40), kEnd}},
        {"63 codes of run 0", join(fullBlock(dc(1, 40), ac(0, 0)), {dc(1, -40), kEnd})},
        {"padding before, between and after", {kEnd, dc(1, 40), ac(62, 0), kEnd, kEnd, dc(1, -40), kEnd, kEnd}},
        {"a run past coefficient 63 that is not an end code", {dc(1, 40), ac(5, 0), ac(60, 100), dc(1, -40), kEnd}},
    };
    for (const auto& [what, codes] : cases) {
        const std::vector<std::uint32_t> out = decode(kDepth8 | kSigned, codes);
        ASSERT_EQ(out.size(), 32u) << what;
        for (std::size_t i = 0; i < out.size(); ++i) {
            EXPECT_EQ(out[i], i < 16 ? 0x28282828u : 0xD8D8D8D8u) << what << ", word " << i;
        }
        const std::uint32_t status = MDEC_Read(0, kStatusPort);
        EXPECT_TRUE(status & kStatusOutputEmpty) << what;
        EXPECT_FALSE(status & kStatusBusy) << what;
    }
}

// Each depth rounds from the decoded value instead of cutting it: 4-bit
// from the 8-bit value (232 gives 15, not 14), 15-bit each channel (229
// gives 29, not 28), and the colour terms added to the luma (Cr 2 adds 2.804
// to red and -1.428 to green: 3 and -1).
TEST_F(Mdec, OutputDepthsRound) {
    std::vector<std::uint16_t> grey229;
    std::vector<std::uint16_t> crOnly;
    for (int block = 0; block < 6; ++block) {
        grey229.insert(grey229.end(), {dc(1, block < 2 ? 0 : 101), kEnd});
        crOnly.insert(crOnly.end(), {dc(1, block == 0 ? 1 : 0), kEnd});
    }
    const std::uint32_t five = 29 | 29 << 5 | 29 << 10;
    const struct {
        const char* what;
        std::uint32_t format;
        std::vector<std::uint16_t> codes;
        std::uint32_t firstWord;
    } cases[] = {
        {"4-bit unsigned", 0, {dc(1, 104), kEnd}, 0xFFFFFFFF},
        {"4-bit unsigned at the top", 0, {dc(1, 127), kEnd}, 0xFFFFFFFF},
        {"4-bit signed", kSigned, {dc(1, -8), kEnd}, 0x00000000},
        {"15-bit", kDepth15, grey229, five | five << 16},
        {"24-bit colour terms", kDepth24, crOnly, 0x83807F83},
    };
    for (const auto& [what, format, codes, firstWord] : cases) {
        const std::vector<std::uint32_t> out = decode(format, codes);
        ASSERT_FALSE(out.empty()) << what;
        EXPECT_EQ(out[0], firstWord) << what;
    }
}

// Dequantisation rounds a negative level as it rounds a positive one
// (-3 * 8 / 8 is -3, not -2): a block of 63 coefficients +3 and its twin of
// -3 come out as each other's negative.
TEST_F(Mdec, NegativeAcLevelsMirrorPositiveOnes) {
    const std::vector<std::uint32_t> up = decode(kDepth8 | kSigned, fullBlock(dc(1, 0), ac(0, 3)));
    const std::vector<std::uint32_t> down = decode(kDepth8 | kSigned, fullBlock(dc(1, 0), ac(0, -3)));
    ASSERT_EQ(up.size(), 16u);
    ASSERT_EQ(down.size(), 16u);
    EXPECT_GT(static_cast<std::int8_t>(byteAt(up, 0)), 10) << "the corner gathers every coefficient";
    for (std::size_t i = 0; i < 64; ++i) {
        EXPECT_LE(std::abs(static_cast<std::int8_t>(byteAt(up, i)) + static_cast<std::int8_t>(byteAt(down, i))), 1)
            << "pixel " << i;
    }
}

// The port gives a colour macroblock's luminance blocks one after another as
// they are decoded; DMA places the same words as 16 rows of 16 pixels.
TEST_F(Mdec, PortGivesBlocksAndDmaGivesRows) {
    const int luma[4] = {40, 80, -40, -80};
    std::vector<std::uint16_t> codes = {dc(1, 0), kEnd, dc(1, 0), kEnd};
    for (int value : luma) {
        codes.insert(codes.end(), {dc(1, value), kEnd});
    }
    const auto pixelWord = [&](int quarter) {
        const std::uint32_t five = static_cast<std::uint32_t>(luma[quarter] + 128 + 4) >> 3;
        const std::uint32_t pixel = five | five << 5 | five << 10;
        return pixel | pixel << 16;
    };
    const std::vector<std::uint32_t> byPort = decodeByPort(kDepth15, codes);
    ASSERT_EQ(byPort.size(), 128u);
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(byPort[i], pixelWord(static_cast<int>(i / 32))) << "port word " << i;
    }
    const std::vector<std::uint32_t> byDma = decode(kDepth15, codes);
    ASSERT_EQ(byDma.size(), 128u);
    for (std::size_t i = 0; i < 128; ++i) {
        EXPECT_EQ(byDma[i], pixelWord(static_cast<int>((i / 64) * 2 + i % 8 / 4))) << "DMA word " << i;
    }
}

TEST_F(Mdec, OtherCommandsSkipTheirParameters) {
    MDEC_Write(0, kDataPort, 0xE0000003);
    EXPECT_TRUE(MDEC_Read(0, kStatusPort) & kStatusBusy);
    for (int i = 0; i < 3; ++i) {
        MDEC_Write(0, kDataPort, 0x12345678);
    }
    MDEC_Run(0x40000000);
    EXPECT_FALSE(MDEC_Read(0, kStatusPort) & kStatusBusy);
    EXPECT_EQ(decode(kDepth8, {dc(1, 100), kEnd})[0], 0xE4E4E4E4u) << "the tables are untouched";
}

// A state saved halfway through a macroblock continues to the same output.
TEST_F(Mdec, SavedStateResumesMidDecode) {
    std::vector<std::uint16_t> codes;
    for (int block = 0; block < 6; ++block) {
        codes.push_back(dc(2, 10 * block - 30));
        codes.push_back(ac(block, 7));
        codes.push_back(kEnd);
    }
    const std::vector<std::uint32_t> expected = decode(kDepth24, codes);
    const std::vector<std::uint32_t> words = pack(codes);
    MDEC_Write(0, kDataPort, kDecode | kDepth24 | static_cast<std::uint32_t>(words.size()));
    for (std::size_t i = 0; i < 4; ++i) {
        MDEC_DMAWrite(words[i]);
    }
    MDEC_Run(0x40000000);
    const std::vector<std::uint8_t> saved = testsupport::saveKitState(&MDEC_StateAction);

    MDEC_State* other = MDEC_NewState();
    MDEC_BindState(other);
    ASSERT_EQ(testsupport::loadKitState(&MDEC_StateAction, saved), 1);
    for (std::size_t i = 4; i < words.size(); ++i) {
        MDEC_DMAWrite(words[i]);
    }
    MDEC_Run(0x40000000);
    std::vector<std::uint32_t> resumed(expected.size());
    for (std::size_t read = 0; read < resumed.size() && MDEC_DMACanRead(); ++read) {
        std::uint32_t offset = 0;
        const std::uint32_t word = MDEC_DMARead(&offset);
        resumed.at(read + static_cast<std::int32_t>(offset)) = word;
    }
    EXPECT_FALSE(MDEC_DMACanRead());
    EXPECT_EQ(resumed, expected);
    MDEC_FreeState(other);
    MDEC_BindState(state_);
}

// An upload's words taken, waiting and owed together fit its table: a state
// owing one word more would write past the matrix or the quantisation table.
TEST_F(Mdec, StatesOwingAnUploadMoreWordsThanItsTableAreRefused) {
    // After the magic, the version, both tables, the command and the format.
    constexpr std::size_t kRemainingField = 8 + 4 + 128 + 128 + 1 + 1;
    for (const auto& [command, capacity] : {std::pair{0x60000000u, 32u}, std::pair{0x40000001u, 32u}}) {
        SCOPED_TRACE(command);
        MDEC_Write(0, kDataPort, command);
        for (unsigned i = 0; i < capacity - 2; ++i) {
            MDEC_Write(0, kDataPort, idctWords()[i]);
        }
        MDEC_Run(0x40000000);
        const std::vector<std::uint8_t> good = testsupport::saveKitState(&MDEC_StateAction);
        std::uint32_t owed = 0;
        std::memcpy(&owed, &good[kRemainingField], 4);
        ASSERT_EQ(owed, 2u);
        std::vector<std::uint8_t> owing = good;
        owed = 3;
        std::memcpy(&owing[kRemainingField], &owed, 4);
        EXPECT_EQ(testsupport::loadKitState(&MDEC_StateAction, owing), 0);
        EXPECT_EQ(testsupport::saveKitState(&MDEC_StateAction), good) << "a refused state leaves the decoder's own";
        MDEC_Write(0, kDataPort, idctWords()[30]);
        MDEC_Write(0, kDataPort, idctWords()[31]);
        EXPECT_FALSE(MDEC_Read(0, kStatusPort) & kStatusBusy);
    }
}

TEST_F(Mdec, ForeignOrCutStatesAreRefused) {
    std::vector<std::uint8_t> saved = testsupport::saveKitState(&MDEC_StateAction);
    const std::uint32_t before = MDEC_Read(0, kStatusPort);
    std::vector<std::uint8_t> cut(saved.begin(), saved.end() - 1);
    EXPECT_EQ(testsupport::loadKitState(&MDEC_StateAction, cut), 0);
    std::vector<std::uint8_t> foreign = saved;
    foreign[0] ^= 0xFF;
    EXPECT_EQ(testsupport::loadKitState(&MDEC_StateAction, foreign), 0);
    EXPECT_EQ(MDEC_Read(0, kStatusPort), before);
    MDEC_BindState(nullptr);
    EXPECT_EQ(testsupport::loadKitState(&MDEC_StateAction, saved), 0);
    EXPECT_EQ(MDEC_Read(0, kStatusPort), 0x80040000u | kStatusCounterMask) << "an unbound decoder reads idle";
    MDEC_BindState(state_);
}

}  // namespace
