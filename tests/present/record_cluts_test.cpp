// In-between palettes: shared positions, VRAM reads that wrap, and
// cross-fades of cycled rows.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "ReplayFixture.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/replay/CycledRows.h"
#include "psx/present/replay/RecordCluts.h"

namespace {

using psx::present::CycledRows;
using psx::present::CycleRequest;
using psx::present::DrawPrimitive;
using psx::present::FrameRecord;
using psx::present::RecordCluts;

// Width of a VRAM row in halfwords; numberedVram builds 512 rows of it.
constexpr std::size_t kVramWidth = 1024;

DrawPrimitive texturedAt(std::uint16_t clutAttribute, std::int32_t depth) {
    DrawPrimitive primitive;
    primitive.textured = true;
    primitive.clutAttribute = clutAttribute;
    primitive.state.textureDepth = static_cast<psx::present::TextureDepth>(depth);
    return primitive;
}

// Packs a palette position as row << 6 | x / 16, so x is kept in steps of 16; attribute(32, 480)
// is 480 * 64 + 2 = 30722.
std::uint16_t attribute(int x, int row) { return static_cast<std::uint16_t>(row << 6 | x / 16); }

std::vector<std::uint16_t> numberedVram() {
    std::vector<std::uint16_t> vram(kVramWidth * 512);
    for (std::size_t i = 0; i < vram.size(); ++i) {
        // Every halfword holds its column plus one, so a palette read from column x starts with x
        // + 1 whatever the row, and no halfword is zero.
        vram[i] = static_cast<std::uint16_t>(i % kVramWidth + 1);
    }
    return vram;
}

TEST(RecordCluts, OnePositionAndDepthShareOnePalette) {
    const std::vector<std::uint16_t> vram = numberedVram();
    FrameRecord later;
    FrameRecord out;
    RecordCluts cluts;
    cluts.index(later);
    DrawPrimitive first = texturedAt(attribute(32, 480), 0);
    DrawPrimitive second = first;
    DrawPrimitive deeper = texturedAt(attribute(32, 480), 1);
    ASSERT_TRUE(cluts.resolve(out, first, vram));
    ASSERT_TRUE(cluts.resolve(out, second, vram));
    ASSERT_TRUE(cluts.resolve(out, deeper, vram));
    EXPECT_EQ(first.clut, second.clut);
    EXPECT_NE(first.clut, deeper.clut);
    // The depth-0 palette takes 16 halfwords and the deeper one 256; second adds nothing because
    // it shares first's palette.
    EXPECT_EQ(out.cluts.size(), 16u + 256u);
    // Column 32 holds 33 in numberedVram, so the palette was read from VRAM at the attribute's
    // position.
    EXPECT_EQ(out.clut(first)[0], 33);
}

TEST(RecordCluts, APaletteTheSealedRecordCapturedIsReused) {
    FrameRecord later;
    DrawPrimitive captured = texturedAt(attribute(0, 500), 0);
    const std::vector<std::uint16_t> palette(16, 0x1234);
    // The sealed record's palette of 0x1234 differs from the numbered VRAM, so a reuse can be told
    // apart from a fresh read.
    captured.clut = later.appendClut(palette);
    later.append(captured);
    FrameRecord out;
    // out shares later's pools, so a clut index means the same palette in both records.
    out.assignPools(later);
    RecordCluts cluts;
    cluts.index(later);
    DrawPrimitive redrawn = texturedAt(attribute(0, 500), 0);
    ASSERT_TRUE(cluts.resolve(out, redrawn, numberedVram()));
    // Position and depth match the captured primitive, so its palette index is reused and the pool
    // keeps only its 16 halfwords.
    EXPECT_EQ(redrawn.clut, captured.clut);
    EXPECT_EQ(out.cluts.size(), 16u);
}

TEST(RecordCluts, AnEightBitPaletteWrapsAtTheRowEnd) {
    const std::vector<std::uint16_t> vram = numberedVram();
    FrameRecord later;
    FrameRecord out;
    RecordCluts cluts;
    cluts.index(later);
    // From column 896, a 256-entry palette would reach column 1151, past the end of the 1024-wide
    // row.
    DrawPrimitive primitive = texturedAt(attribute(896, 3), 1);
    ASSERT_TRUE(cluts.resolve(out, primitive, vram));
    const auto palette = out.clut(primitive);
    ASSERT_EQ(palette.size(), 256u);
    // Columns 896 to 1023 give 897 to 1024 for entries 0 to 127; entry 128 continues from column 0
    // with value 1, and entry 255 reads column 127, which holds 128.
    EXPECT_EQ(palette[0], 897);
    EXPECT_EQ(palette[127], 1024);
    EXPECT_EQ(palette[128], 1);
    EXPECT_EQ(palette[255], 128);
}

TEST(RecordCluts, FadedColoursRoundEachChannelToEven) {
    struct Case {
        std::uint16_t earlier, later;
        float t;
        std::uint16_t faded;
    };
    // Colours are 15-bit with three 5-bit channels and bit 15 as the mask bit, and each case fades
    // earlier toward later by t. In the last case red goes from 1 to 0 at t = 0.25, which gives
    // 0.75 and rounds to 1. Because 0x8000 is not 0x0000, that case fades and takes its mask bit.
    const Case cases[] = {
        {0x001F, 0x03E0, 0.5f, 0x0210},  // red 31 to green 31: 15.5 rounds to 16 both ways
        {0x0000, 0x03E0, 0.5f, 0x03E0},  // transparent black does not fade
        {0x001F, 0x0000, 0.5f, 0x0000},
        {0x0001, 0x8002, 0.5f, 0x8002},  // 1.5 rounds to 2; the mask bit comes from the later colour
        {0x0001, 0x0000 | 0x8000, 0.25f, 0x8000 | 0x0001},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx::present::fadedColour(c.earlier, c.later, c.t), c.faded)
            << std::hex << c.earlier << " " << c.later;
    }
}

// One cycled row of two palettes at guest address kRow.
struct OneRow final : psx::present::PaletteCycles {
    // Guest address of the row's two 16-halfword palettes, which lie 32 bytes apart.
    static constexpr std::uint32_t kRow = 0x80130000;
    void collect(Core&, std::vector<CycleRequest>& requests) const override {
        // The request gives position 480 << 16 | 32, the row and x that attribute(32, 480)
        // encodes, then the guest address to sample and the row's two palettes.
        requests.push_back({480u << 16 | 32, kRow, 2});
    }
};

TEST(RecordCluts, TwoStepsOfACycledRowCrossFadeOnce) {
    replaytest::SectionMachine machine;
    Core& core = machine.core();
    std::vector<std::uint16_t> step0(16, 0x001F);
    std::vector<std::uint16_t> step1(16, 0x03E0);
    for (std::uint32_t i = 0; i < 16; ++i) {
        core.mem_w16(OneRow::kRow + 2 * i, step0[i], psx::cpu::ExecutableWriteSource::debugger);
        // Step 1 starts 32 bytes on, right after step 0's 16 halfwords.
        core.mem_w16(OneRow::kRow + 32 + 2 * i, step1[i], psx::cpu::ExecutableWriteSource::debugger);
    }
    const OneRow cycles;
    CycledRows rows;
    // Sampling reads the requested row from guest memory; index below receives the result through
    // its fade arguments.
    rows.sample(core, &cycles);

    const std::uint16_t position = attribute(32, 480);
    FrameRecord earlier;
    DrawPrimitive before = texturedAt(position, 0);
    before.clut = earlier.appendClut(step0);
    earlier.append(before);
    FrameRecord later;
    DrawPrimitive after = texturedAt(position, 0);
    after.clut = later.appendClut(step1);
    later.append(after);

    FrameRecord out;
    out.assignPools(later);
    RecordCluts cluts;
    // index gets the earlier record, blend position 0.5 and the sampled rows, so a palette that
    // changed between the records inside a cycled row is faded.
    cluts.index(later, {earlier, 0.5f, &rows});
    DrawPrimitive a = texturedAt(position, 0);
    DrawPrimitive b = a;
    ASSERT_TRUE(cluts.resolve(out, a, numberedVram()));
    ASSERT_TRUE(cluts.resolve(out, b, numberedVram()));
    EXPECT_EQ(a.clut, b.clut);
    // The count is later's 16 halfwords plus one faded palette of 16, which is made once and
    // shared by a and b.
    EXPECT_EQ(out.cluts.size(), 32u);
    // Entry 5 is red 31 faded halfway to green 31, giving 0x0210 as in the rounding cases above.
    EXPECT_EQ(out.clut(a)[5], 0x0210);

    // With no sampled rows the same palette change is not treated as a cycle, so c takes later's
    // palette unchanged.
    CycledRows none;
    RecordCluts plain;
    FrameRecord untouched;
    untouched.assignPools(later);
    plain.index(later, {earlier, 0.5f, &none});
    DrawPrimitive c = texturedAt(position, 0);
    ASSERT_TRUE(plain.resolve(untouched, c, numberedVram()));
    EXPECT_EQ(c.clut, after.clut) << "a palette change outside a cycled row is not faded";
}

}  // namespace
