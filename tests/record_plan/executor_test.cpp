// The CPU plan executor's pixel rules on hand-made plans: one op, one quad.
#include <gtest/gtest.h>

#include <vector>

#include "plan_executor/PlanExecutor.h"

namespace {

using psx::gpu::RecordOp;
using psx::gpu::RecordOpKind;
using psx::gpu::RecordRasterPlan;
using psx::gpu::RecordRect;
using psx::gpu::testing::PlanExecutor;
namespace op_bits = psx::gpu::op_bits;
namespace op_words = psx::gpu::op_words;

constexpr int kWidth = 1024;

// A plan of one op over `rect` on the VRAM plane, in one batch.
RecordRasterPlan singleOp(const RecordOp& op, RecordRect rect) {
    // Plane 0 gets one quad over rect, and a batch whose target covers quads [0, 1) with the same
    // bounds.
    RecordRasterPlan plan;
    plan.ops.push_back(op);
    psx::gpu::RecordQuad quad;
    quad.rect = rect;
    plan.quads[0].push_back(quad);
    psx::gpu::RecordBatch batch;
    batch.targets[0] = {0, 1, rect};
    plan.batches.push_back(batch);
    return plan;
}

// An untextured flat sprite of colour (r, g, b) at native (x, y).
RecordOp flatSprite(std::uint32_t flags, std::uint8_t r, std::uint8_t g, std::uint8_t b, int x, int y) {
    // Word 0 holds the kind ORed with the flags. The colour packs r, g and b into the low three
    // bytes, as 8-bit values.
    RecordOp op{};
    op[0] = static_cast<std::uint32_t>(RecordOpKind::sprite) | flags;
    op[op_words::kColour] = r | g << 8 | b << 16;
    op[op_words::kOriginX] = static_cast<std::uint32_t>(x);
    op[op_words::kOriginY] = static_cast<std::uint32_t>(y);
    return op;
}

// A raw textured sprite sampling a texture page at (0, 0) of the given depth.
RecordOp textureSprite(std::uint32_t depth, int x, int y, std::uint8_t u, std::uint8_t v) {
    RecordOp op{};
    // The U and V masks are all ones, so the texture window clears no coordinate bits.
    op[0] = static_cast<std::uint32_t>(RecordOpKind::sprite) | op_bits::kTextured | depth << op_bits::kDepthShift;
    op[op_words::kUMask] = ~0u;
    op[op_words::kVMask] = ~0u;
    op[op_words::kOriginX] = static_cast<std::uint32_t>(x);
    op[op_words::kOriginY] = static_cast<std::uint32_t>(y);
    op[op_words::kSourceX] = u;
    op[op_words::kSourceY] = v;
    return op;
}

// Five bits per channel: r in bits 0..4, g in 5..9 and b in 10..14, with bit 15 clear.
std::uint16_t rgb5(int r, int g, int b) { return static_cast<std::uint16_t>(r | g << 5 | b << 10); }

// VRAM is all zero apart from the one background pixel. The plan runs at scale 1 and the same
// pixel is read back.
std::uint16_t runOnePixel(const RecordRasterPlan& plan, std::uint16_t background, int x = 100, int y = 100) {
    std::vector<std::uint16_t> vram(kWidth * 512, 0);
    vram[y * kWidth + x] = background;
    PlanExecutor executor(1, {});
    executor.load(vram);
    executor.execute(plan);
    return executor.nativeVram()[y * kWidth + x];
}

struct BlendCase {
    int mode;
    std::uint16_t background;
    std::uint8_t red, green, blue;  // 8-bit foreground
    std::uint16_t expected;
};

// The 8-bit foreground is shifted right by 3 (128 → 16, 248 → 31, 80 → 10). Mode 0 averages (31 +
// 16) / 2 = 23, mode 1 adds and saturates (20 + 20 → 31), and mode 2 subtracts with a floor at 0
// (5 - 10 → 0). Mode 3 adds a quarter (10 + 20 / 4 = 15, 0 + 31 / 4 = 7).
TEST(PlanExecutorPixels, TheFourBlendModesWorkPerChannelAndSaturate) {
    const BlendCase cases[] = {
        {0, rgb5(31, 0, 10), 128, 248, 80, rgb5(23, 15, 10)},
        {1, rgb5(20, 31, 0), 160, 8, 0, rgb5(31, 31, 0)},
        {2, rgb5(5, 20, 31), 80, 80, 0, rgb5(0, 10, 31)},
        {3, rgb5(10, 30, 0), 160, 160, 248, rgb5(15, 31, 7)},
    };
    for (const BlendCase& c : cases) {
        const RecordOp op =
            flatSprite(op_bits::kSemiTransparent | c.mode << op_bits::kBlendShift, c.red, c.green, c.blue, 100, 100);
        EXPECT_EQ(runOnePixel(singleOp(op, {100, 100, 101, 101}), c.background), c.expected) << "mode " << c.mode;
    }
}

TEST(PlanExecutorPixels, MaskCheckKeepsMaskedPixelsForEveryKindButFill) {
    // With mask check, the sprite leaves the bit-15 pixel unchanged, but the fill overwrites it.
    // With mask set, bit 15 is added to the written red (248 → 31).
    const std::uint16_t masked = 0x8000 | rgb5(1, 2, 3);
    const RecordOp sprite = flatSprite(op_bits::kMaskCheck, 248, 0, 0, 100, 100);
    EXPECT_EQ(runOnePixel(singleOp(sprite, {100, 100, 101, 101}), masked), masked);

    RecordOp fill{};
    fill[0] = static_cast<std::uint32_t>(RecordOpKind::fill) | op_bits::kMaskCheck;
    fill[op_words::kColour] = rgb5(4, 5, 6);
    EXPECT_EQ(runOnePixel(singleOp(fill, {100, 100, 101, 101}), masked), rgb5(4, 5, 6));

    const RecordOp setting = flatSprite(op_bits::kMaskSet, 248, 0, 0, 100, 100);
    EXPECT_EQ(runOnePixel(singleOp(setting, {100, 100, 101, 101}), 0), 0x8000 | rgb5(31, 0, 0));
}

TEST(PlanExecutorPixels, UntexturedSemiTransparentAlwaysBlendsAndIsWrittenWithoutBit15) {
    // Foreground 8 → 1 per channel, added to background 1, gives 2, with no bit 15 written.
    const RecordOp op = flatSprite(op_bits::kSemiTransparent | 1u << op_bits::kBlendShift, 8, 8, 8, 100, 100);
    EXPECT_EQ(runOnePixel(singleOp(op, {100, 100, 101, 101}), rgb5(1, 1, 1)), rgb5(2, 2, 2));
}

TEST(PlanExecutorPixels, TexelZeroIsNeverDrawnAndBit15AloneDrawsBlack) {
    // A 15-bit texture at (0, 0): texel (0, 0) is 0, texel (1, 0) only bit 15.
    std::vector<std::uint16_t> vram(kWidth * 512, 0);
    vram[1] = 0x8000;
    vram[100 * kWidth + 100] = rgb5(9, 9, 9);
    vram[100 * kWidth + 101] = rgb5(9, 9, 9);
    // The rect is two pixels wide. x 100 samples texel u 0, which is 0, so the background stays. x
    // 101 samples u 1, 0x8000, which is written as is.
    RecordRasterPlan plan = singleOp(textureSprite(2, 100, 100, 0, 0), {100, 100, 102, 101});
    PlanExecutor executor(1, {});
    executor.load(vram);
    executor.execute(plan);
    const std::vector<std::uint16_t> out = executor.nativeVram();
    EXPECT_EQ(out[100 * kWidth + 100], rgb5(9, 9, 9));
    EXPECT_EQ(out[100 * kWidth + 101], 0x8000);
}

TEST(PlanExecutorPixels, FourAndEightBitTexelsGoThroughTheClutAndItsPoolBounds) {
    // 4-bit: halfword 0x3210 holds indices 0, 1, 2, 3 from the right.
    std::vector<std::uint16_t> vram(kWidth * 512, 0);
    vram[0] = 0x3210;
    vram[1] = 0x0201;  // 8-bit: indices 1 then 2
    const std::vector<std::uint16_t> pool{0, rgb5(1, 0, 0), rgb5(2, 0, 0), rgb5(3, 0, 0)};
    struct Case {
        std::uint32_t depth;
        std::uint8_t u;
        std::uint16_t expected;
    };
    // 8-bit texel u = 2 reads halfword 1's low byte (index 1); u = 3 its
    // high byte (index 2). A CLUT base past the pool reads 0, so nothing.
    const Case cases[] = {{0, 1, rgb5(1, 0, 0)}, {0, 3, rgb5(3, 0, 0)}, {1, 2, rgb5(1, 0, 0)}, {1, 3, rgb5(2, 0, 0)}};
    // The CLUT base stays 0, so an index reads pool[index]. For example, the 4-bit u 3 takes the
    // top nibble of 0x3210, which is 3, giving rgb5(3, 0, 0).
    for (const Case& c : cases) {
        RecordRasterPlan plan = singleOp(textureSprite(c.depth, 200, 200, c.u, 0), {200, 200, 201, 201});
        plan.cluts = pool;
        PlanExecutor executor(1, {});
        executor.load(vram);
        executor.execute(plan);
        EXPECT_EQ(executor.nativeVram()[200 * kWidth + 200], c.expected) << "depth " << c.depth << " u " << +c.u;
    }
    // With a CLUT base of 100 and a pool of 4 entries, the lookup gives 0, which is transparent,
    // so the background stays.
    RecordOp past = textureSprite(1, 200, 200, 2, 0);
    past[op_words::kClutBase] = 100;
    RecordRasterPlan plan = singleOp(past, {200, 200, 201, 201});
    plan.cluts = pool;
    EXPECT_EQ(runOnePixel(plan, rgb5(7, 7, 7), 200, 200), rgb5(7, 7, 7));
}

TEST(PlanExecutorPixels, ATextureWindowRepeatsTheWindowedTexels) {
    // Window mask 1 (8 texels) with offset 1: u 0..7 and 8..15 both read
    // columns 8..15 of the 15-bit page.
    std::vector<std::uint16_t> vram(kWidth * 512, 0);
    for (int x = 0; x < 16; ++x) {
        vram[x] = static_cast<std::uint16_t>(x + 1);
    }
    RecordOp op = textureSprite(2, 300, 300, 0, 0);
    // The mask clears bit 3 of u and the addend sets it, so u 0..15 all map to 8..15. For example,
    // u 2 reads column 10, which holds 11.
    op[op_words::kUMask] = ~(1u * 8);
    op[op_words::kUAddend] = (1u & 1u) * 8;
    RecordRasterPlan plan = singleOp(op, {300, 300, 316, 301});
    PlanExecutor executor(1, {});
    executor.load(vram);
    executor.execute(plan);
    const std::vector<std::uint16_t> out = executor.nativeVram();
    for (int x = 0; x < 16; ++x) {
        EXPECT_EQ(out[300 * kWidth + 300 + x], 8 + (x & 7) + 1) << "column " << x;
    }
}

TEST(PlanExecutorPixels, AMissingBatchBreakShowsAsADifference) {
    // Two semi-transparent additive sprites over one pixel: in one batch the
    // second reads the pixel as it was before the batch.
    const RecordOp op = flatSprite(op_bits::kSemiTransparent | 1u << op_bits::kBlendShift, 8, 0, 0, 100, 100);
    // Both quads are in one batch, so each reads the pixel as 0 and writes 0 + 1 = 1. With the
    // second quad split into its own batch, it reads 1 and writes 2.
    RecordRasterPlan plan = singleOp(op, {100, 100, 101, 101});
    plan.quads[0].push_back(plan.quads[0][0]);
    plan.batches[0].targets[0].quadEnd = 2;
    EXPECT_EQ(runOnePixel(plan, 0), rgb5(1, 0, 0));
    plan.batches[0].targets[0].quadEnd = 1;
    psx::gpu::RecordBatch second;
    second.targets[0] = {1, 2, {100, 100, 101, 101}};
    plan.batches.push_back(second);
    EXPECT_EQ(runOnePixel(plan, 0), rgb5(2, 0, 0));
}

TEST(PlanExecutorPixels, CopiesAndUploadsWrapAtTheVramEdges) {
    std::vector<std::uint16_t> vram(kWidth * 512, 0);
    vram[511 * kWidth + 1023] = 0x1234;
    RecordOp copy{};
    copy[0] = static_cast<std::uint32_t>(RecordOpKind::copy);
    copy[op_words::kOriginX] = 10;
    copy[op_words::kOriginY] = 10;
    copy[op_words::kSourceX] = 1023;
    copy[op_words::kSourceY] = 511;
    // Destination (10, 10) takes source (1023, 511). The other three pixels of the 2x2 rect wrap
    // to column 0 and row 0.
    RecordRasterPlan plan = singleOp(copy, {10, 10, 12, 12});
    PlanExecutor executor(1, {});
    executor.load(vram);
    executor.execute(plan);
    EXPECT_EQ(executor.nativeVram()[10 * kWidth + 10], 0x1234);

    // An upload at (1023, 0), two wide: its second column lands in column 0;
    // a pixel index past the pool gives 0.
    const std::vector<std::uint16_t> pool{0x0111, 0x0222};
    RecordOp upload{};
    upload[0] = static_cast<std::uint32_t>(RecordOpKind::upload);
    upload[op_words::kOriginX] = 1023;
    upload[op_words::kUploadRow] = 2;
    upload[op_words::kSourceY] = 2;
    RecordRasterPlan uploadPlan = singleOp(upload, {1023, 0, 1024, 2});
    // The wrapped column is a second quad at x 0. The batch target is widened to span both quads.
    uploadPlan.quads[0].push_back({{0, 0, 1, 2}, 0, 0, 0, 0});
    uploadPlan.batches[0].targets[0] = {0, 2, {0, 0, 1024, 2}};
    uploadPlan.pixels = pool;
    PlanExecutor uploads(1, {});
    uploads.load(std::vector<std::uint16_t>(kWidth * 512, 0x7777));
    uploads.execute(uploadPlan);
    const std::vector<std::uint16_t> out = uploads.nativeVram();
    // Pool index 0 goes to (1023, 0) and index 1 to (0, 0). Row 1 starts at index 2, past the
    // two-entry pool, so (1023, 1) is 0.
    EXPECT_EQ(out[1023], 0x0111);
    EXPECT_EQ(out[0], 0x0222);
    EXPECT_EQ(out[kWidth + 1023], 0);
}

}  // namespace
