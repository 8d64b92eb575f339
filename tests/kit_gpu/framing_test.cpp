// GP0 framing, GP1 and the probes the device reads after every access.
#include <vector>

#include "gpu_fixture.h"

namespace gpu_test {
namespace {

class FramingTest : public GpuTest {};

GPU_DrawRegisters registers() {
    GPU_DrawRegisters out{};
    GPU_GetDrawRegisters(&out);
    return out;
}

TEST_F(FramingTest, PowerAndResetLeaveTheSameStatus) {
    // Display off, not interlaced (bit 13 set), ready for commands, VRAM reads and DMA.
    constexpr std::uint32_t kPowerOn = 0x1C802000;
    EXPECT_EQ(gpuStat(), kPowerOn);
    gp1(0x08000027);
    gp1(0x03000000);
    gp1(0x04000002);
    gp0({0xE100063F, 0xE6000003, 0xE5000123, 0x01000000, 0x2C000000});
    EXPECT_EQ(gpuStat(), 0x5E4E1E3Fu);
    gp1(0x00000000);
    EXPECT_EQ(gpuStat(), kPowerOn);
    EXPECT_EQ(GPU_GetCommandState(), 0u);
    EXPECT_EQ(orvanta_gpu_fifo_depth(), 0u);
    EXPECT_EQ(GPU_GetClutTag(), 0xFFFFFFFFu);
    EXPECT_EQ(registers().offset_x, 0);
}

TEST_F(FramingTest, Gp1InfoPutsDrawRegistersOnGpuRead) {
    gp0({0xE2012345, 0xE3000000 | 20 << 10 | 10, 0xE4000000 | 200 << 10 | 300, 0xE5000000 | 0x7FF << 11 | 5});
    const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {{0x10000002, 0x12345},
                                                                           {0x10000003, 20 << 10 | 10},
                                                                           {0x10000004, 200 << 10 | 300},
                                                                           {0x10000005, 0x7FF << 11 | 5},
                                                                           {0x10000007, 2},
                                                                           {0x10000000, 2}};
    for (const auto& [command, value] : expected) {
        gp1(command);
        EXPECT_EQ(gpuRead(), value) << std::hex << command;
    }
}

TEST_F(FramingTest, Gp1CommandResetDropsTheCommandUploadOrReadBackInProgress) {
    gp0({0x2C000000, 0, 0});
    EXPECT_EQ(orvanta_gpu_fifo_depth(), 3u);
    gp1(0x01000000);
    EXPECT_EQ(orvanta_gpu_fifo_depth(), 0u);
    gp0({0xA0000000, 0, 0x00010001});
    EXPECT_EQ(GPU_GetCommandState(), GPU_COMMAND_UPLOAD);
    gp1(0x01000000);
    EXPECT_EQ(GPU_GetCommandState(), 0u);
    gp0({0xE5000007});
    EXPECT_EQ(registers().offset_x, 7);  // a command again, not pixel data
    gp0({0xC0000000, 0, 0x00010001});
    gp1(0x01000000);
    EXPECT_EQ(GPU_GetCommandState(), 0u);
}

TEST_F(FramingTest, PolyLineEndsOnlyOnAPointsFirstWord) {
    const std::uint64_t before = orvanta_gpu_census[GPU_CENSUS_DISPATCHED];
    gp0({0x58000000, 0, 0, 0x00100010});
    gp0({0x00000000, 0x55555555});  // a position with the end pattern is a point
    EXPECT_EQ(GPU_GetCommandState(), GPU_COMMAND_POLYLINE);
    gp0({0x50005000});
    EXPECT_EQ(GPU_GetCommandState(), 0u);
    EXPECT_EQ(orvanta_gpu_census[GPU_CENSUS_DISPATCHED] - before, 2u);
}

TEST_F(FramingTest, TexturedPolygonsSetTheTexturePageAndTheClutTag) {
    // Page attribute 0x1F9: x 9, y 256, blend 3, mode 3 (held as 2).
    gp0({0x24000000, 0, 0x12340000, 10, 0x01F90000, 10 << 16, 0});
    const GPU_DrawRegisters drawn = registers();
    EXPECT_EQ(drawn.tex_page_x, 9 * 64);
    EXPECT_EQ(drawn.tex_page_y, 256);
    EXPECT_EQ(drawn.blend_mode, 3);
    EXPECT_EQ(drawn.texture_depth, 2);
    EXPECT_EQ(GPU_GetClutTag(), 0xFFFFFFFFu);  // 15-bit: no CLUT
    gp0({0x24000000, 0, 0x92340000, 10, 0x00890000, 10 << 16, 0});
    EXPECT_EQ(GPU_GetClutTag(), 1u << 16 | 0x1234);
    gp0({0x01000000});
    EXPECT_EQ(GPU_GetClutTag(), 0xFFFFFFFFu);
}

TEST_F(FramingTest, TextureDisableCountsOnlyWhileGp1AllowsIt) {
    gp0({0xE1000800});
    EXPECT_EQ(registers().tex_disable, 0);
    gp1(0x09000001);
    gp0({0xE1000800});
    EXPECT_EQ(registers().tex_disable, 1);
    EXPECT_EQ(gpuStat() & 1u << 15, 1u << 15);
}

TEST_F(FramingTest, EveryCompleteCommandDispatchesOnce) {
    struct Case {
        std::vector<std::uint32_t> words;
        std::uint64_t dispatches;
    };
    const std::vector<Case> cases = {
        {{0x00000000}, 1},
        {{0x01000000}, 1},
        {{0xE6000000}, 1},
        {{0x1F000000}, 1},
        {{0x02000000, 0, 0}, 1},
        {{0x80000000, 0, 0, 0x00010001}, 1},
        {{0x60000000, 0, 0x00010001}, 1},
        {{0x7C000000, 0, 0}, 1},
        {{0x28000000, 0, 0, 0, 0}, 2},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = orvanta_gpu_census[GPU_CENSUS_DISPATCHED];
        for (std::uint32_t word : c.words) {
            gp0({word});
        }
        EXPECT_EQ(orvanta_gpu_census[GPU_CENSUS_DISPATCHED] - before, c.dispatches) << std::hex << c.words[0];
        EXPECT_EQ(orvanta_gpu_fifo_depth(), 0u);
    }
}

// A reader keeps its copy of the draw registers while this counter stays, so
// every path that can change them must move it; words that cannot change
// them, or that rewrite the values the registers hold, should not.
TEST_F(FramingTest, DrawRegisterChangesAreCountedWhereverTheyMayHappen) {
    struct Case {
        std::vector<std::uint32_t> gp0Words;
        std::uint32_t gp1Word;  // after the GP0 words; 0x03000001 changes no draw register
        std::uint64_t changes;
    };
    const std::vector<std::uint32_t> setEach = {
        0xE1000208, 0xE2000001, 0xE3000000 | 20 << 10 | 10, 0xE4000000 | 200 << 10 | 300, 0xE5000000 | 5, 0xE6000003};
    const std::vector<Case> cases = {
        {setEach, 0x03000001, 6},
        {setEach, 0x03000001, 0},
        {{0x24000000, 0, 0x12340000, 10, 0x00090000, 10 << 16, 0}, 0x03000001, 1},  // textured: its page
        {{0x24000000, 0, 0x12340000, 10, 0x00090000, 10 << 16, 0}, 0x03000001, 0},  // the same page again
        {{0x20000000, 0, 0, 0}, 0x03000001, 0},
        {{0x64000000, 0, 0, 0x00010001}, 0x03000001, 0},  // a sprite leaves the page alone
        {{0x00000000, 0x01000000, 0x02000000, 0, 0, 0xE0000000, 0xE7000000}, 0x03000001, 0},
        {{}, 0x09000001, 1},
        {{}, 0x09000001, 0},
        {{}, 0x00000000, 1},
    };
    for (const Case& c : cases) {
        const std::uint64_t before = orvanta_gpu_census[GPU_CENSUS_REGISTER_WRITES];
        for (std::uint32_t word : c.gp0Words) {
            gp0({word});
        }
        gp1(c.gp1Word);
        EXPECT_EQ(orvanta_gpu_census[GPU_CENSUS_REGISTER_WRITES] - before, c.changes) << "case " << &c - cases.data();
    }
}

TEST_F(FramingTest, FieldsEndAfter263Or314LinesOfVideoClocks) {
    struct Case {
        std::uint32_t mode;
        std::int32_t ticksPerField;  // rounded up
    };
    // NTSC 263 x 3,413 and PAL 314 x 3,406 video clocks, against the CPU's 33,868,800 Hz.
    for (const Case& c : {Case{0x08000000, 566'204}, Case{0x08000008, 680'824}}) {
        GPU_Power();
        gp1(c.mode);
        fieldEnds = 0;
        GPU_ResetTS();
        GPU_Update(c.ticksPerField - 1);
        EXPECT_EQ(fieldEnds, 0u);
        GPU_Update(c.ticksPerField);
        EXPECT_EQ(fieldEnds, 1u);
        EXPECT_EQ(GPU_GetInterlaceField(), 1u);
    }
}

}  // namespace
}  // namespace gpu_test
