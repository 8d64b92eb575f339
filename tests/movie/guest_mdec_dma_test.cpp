#include <gtest/gtest.h>

#include <cstdint>

#include "psx/movie/FrameDecoder.h"
#include "support/null_runtime.h"

namespace {

constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kMdecCommand = 0x1F801820;
constexpr std::uint32_t kMdecControl = 0x1F801824;
constexpr std::uint32_t kDma0 = 0x1F801080;  // MADR, BCR, CHCR at +0, +4, +8
constexpr std::uint32_t kDma1 = 0x1F801090;
constexpr std::uint32_t kStartFromRam = 0x01000201;
constexpr std::uint32_t kStartToRam = 0x01000200;
constexpr std::uint32_t kCodes = 0x10000;
constexpr std::uint32_t kPicture = 0x20000;

// The guest's own decode: a command through the register, its codes by
// DMA0 from RAM and the macroblock back by DMA1 into RAM, in the 32-word
// blocks a title asks for. The decoder gives each 8x8 block in turn; the
// placement offsets put them together as 16 rows of 16 pixels.
TEST(GuestMdecDma, AMacroblockTravelsThroughBothChannels) {
    auto game = testsupport::makeGame();
    Core& core = game->core;
    game->mdecDevice.bind();
    psx::movie::FrameDecoder().start(game->mdecDevice);

    // Cr, Cb flat 0; the luminance quarters at 50, 30, -30 and -50 from grey
    // (level * 2 / 8).
    const std::uint32_t levels[6] = {0, 0, 200, 120, 0x3FF & -120, 0x3FF & -200};
    const std::uint32_t grey[4] = {0xB2B2B2B2u, 0x9E9E9E9Eu, 0x62626262u, 0x4E4E4E4Eu};
    for (std::uint32_t block = 0; block < 6; ++block) {
        core.mem_w32(kCodes + 4 * block, (1u << 10 | levels[block]) | 0xFE00'0000u, kMapped);
    }
    core.mem_w32(kMdecControl, 0x60000000, kMapped);
    core.mem_w32(kMdecCommand, 0x30000006, kMapped);
    core.mem_w32(kDma0, kCodes, kMapped);
    core.mem_w32(kDma0 + 4, 1u << 16 | 6, kMapped);
    core.mem_w32(kDma0 + 8, kStartFromRam, kMapped);
    EXPECT_EQ(core.mem_r32(kDma0 + 8) & (1u << 24), 0u) << "the input is all taken";

    core.mem_w32(kDma1, kPicture, kMapped);
    core.mem_w32(kDma1 + 4, 6u << 16 | 32, kMapped);
    core.mem_w32(kDma1 + 8, kStartToRam, kMapped);
    EXPECT_EQ(core.mem_r32(kDma1 + 8) & (1u << 24), 0u) << "the output transfer completes";
    // A row is 48 bytes, 12 words: words 0-5 the left half, 6-11 the right.
    for (std::uint32_t word = 0; word < 192; ++word) {
        const std::uint32_t quarter = (word / 12 / 8) * 2 + word % 12 / 6;
        ASSERT_EQ(core.mem_r32(kPicture + 4 * word), grey[quarter]) << "word " << word;
    }
    EXPECT_EQ(core.mem_r32(kMdecControl) & 0xA0000000u, 0x80000000u) << "output empty, command retired";
}

}  // namespace
