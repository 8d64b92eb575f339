// The record shaders run by the record rasterizer on the host GPU, held
// against the planner's CPU executor: the planner's scenes and console
// captures, planned and drawn over the VRAM they began with, must leave the
// same plane texel for texel; and the rasterizer's own edges (empty plans,
// depth targets, captures, empty copies).
#include "psx/render/RecordRasterizer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <numeric>
#include <vector>

#include "gpu/ConsoleCapture.h"
#include "plan_executor/PlanExecutor.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "psx/render/RenderDevice.h"
#include "record_plan/Scenes.h"
#include "support/reference_data.h"

namespace {

using psx::gpu::RecordOp;
using psx::gpu::RecordOpKind;
using psx::gpu::RecordRasterPlan;
using psx::gpu::RecordRect;
using psx::gpu::testing::PlanExecutor;
using psx::render::RecordRasterizer;
using psx::render::RenderDevice;
using record_plan_test::Scene;
namespace op_bits = psx::gpu::op_bits;
namespace op_words = psx::gpu::op_words;

constexpr int kWidth = 1024;
constexpr int kHeight = 512;
constexpr RecordRect kVram{0, 0, kWidth, kHeight};

// The first texel where two planes differ, or none.
::testing::AssertionResult samePlane(const std::vector<std::uint16_t>& gpu, const std::vector<std::uint16_t>& cpu,
                                     int width) {
    if (gpu.size() != cpu.size()) {
        return ::testing::AssertionFailure() << "plane sizes " << gpu.size() << " and " << cpu.size();
    }
    const auto [drawn, expected] = std::mismatch(gpu.begin(), gpu.end(), cpu.begin());
    if (drawn == gpu.end()) {
        return ::testing::AssertionSuccess();
    }
    const auto at = drawn - gpu.begin();
    const auto differing =
        std::inner_product(gpu.begin(), gpu.end(), cpu.begin(), std::size_t{0}, std::plus<>(), std::not_equal_to<>());
    return ::testing::AssertionFailure() << differing << " texels differ; first at (" << at % width << ", "
                                         << at / width << "): shaders " << std::hex << *drawn << ", executor "
                                         << *expected;
}

// One device and rasterizer for the whole binary: bringing them up is the
// slow part.
class RecordRasterizerTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        device = new RenderDevice;
        device->bringUp();
        rasterizer = new RecordRasterizer(*device);
    }
    static void TearDownTestSuite() {
        delete rasterizer;
        delete device;
    }

    // Seeds the main plane at the scale from native VRAM, then runs the
    // plans, each in a command buffer of its own that the GPU finishes before
    // the next: storage then holds what the plan before left in it.
    void draw(std::span<const std::uint16_t> start, int scale, std::initializer_list<const RecordRasterPlan*> plans) {
        rasterizer->ensureImage(scale);
        run(seeder.planVramUpload(start, scale, {}));
        for (const RecordRasterPlan* plan : plans) {
            run(*plan);
        }
    }

    void run(const RecordRasterPlan& plan) {
        SDL_GPUCommandBuffer* commands = device->acquire();
        rasterizer->execute(commands, plan, false);
        ASSERT_TRUE(device->submitAndWait(commands, "record test"));
    }

    // The main plane's drawn texture, one halfword per texel.
    std::vector<std::uint16_t> mainPlane() {
        const RecordRasterizer::Plane& plane = rasterizer->plane(0);
        const psx::render::RecordPicture picture{plane.drawn, kVram, kVram, plane.scale};
        const psx::render::MappedTransfer mapped = rasterizer->download(picture);
        std::vector<std::uint16_t> texels(static_cast<std::size_t>(plane.textureSize().width) *
                                          plane.textureSize().height);
        if (!mapped) {
            ADD_FAILURE() << "the download failed";
            return texels;
        }
        std::memcpy(texels.data(), mapped.data(), texels.size() * sizeof(std::uint16_t));
        return texels;
    }

    // The plans drawn by the shaders and by the CPU executor over the same
    // start.
    ::testing::AssertionResult drawsAsTheExecutor(std::span<const std::uint16_t> start, int scale,
                                                  std::initializer_list<const RecordRasterPlan*> plans) {
        draw(start, scale, plans);
        PlanExecutor executor(scale, {});
        executor.load(start);
        for (const RecordRasterPlan* plan : plans) {
            executor.execute(*plan);
        }
        return samePlane(mainPlane(), executor.plane(0).drawn, kWidth * scale);
    }

    static RenderDevice* device;
    static RecordRasterizer* rasterizer;
    psx::gpu::RecordPlanner seeder;
    psx::gpu::RecordPlanner planner;
};

RenderDevice* RecordRasterizerTest::device = nullptr;
RecordRasterizer* RecordRasterizerTest::rasterizer = nullptr;

TEST_F(RecordRasterizerTest, ShadersDrawThePlannersScenesAsTheCpuExecutor) {
    for (const record_plan_test::NamedScene& named : record_plan_test::plannerScenes({1, 2, 3, 4, 5, 6, 7, 8})) {
        Scene scene;
        named.build(scene);
        const RecordRasterPlan& plan = planner.plan(scene.record, 1, {}, std::nullopt, false, nullptr);
        EXPECT_TRUE(drawsAsTheExecutor(scene.start, 1, {&plan})) << named.name;
    }
}

TEST_F(RecordRasterizerTest, ShadersDrawTheConsoleCapturesAsTheCpuExecutor) {
    ORVANTA_SKIP_WITHOUT_REFERENCE("gpu");
    for (const std::string& name : gpu_test::captureNames()) {
        const auto items = gpu_test::loadCapture(name);
        ASSERT_TRUE(items) << "cannot read the capture " << gpu_test::captureDirectory(name);
        psx::gpu::GpuDevice gpu;
        const std::vector<std::uint16_t> start(gpu.vram().begin(), gpu.vram().end());
        gpu_test::feedCapture(*items, {[&](std::uint32_t word) { gpu.gp0(word, {}); },
                                       [&](std::uint32_t word) { gpu.gp1(word, 0); }, [&] { return gpu.read(); }});
        const RecordRasterPlan& plan = planner.plan(gpu.tap().record(), 1, {}, std::nullopt, false, nullptr);
        EXPECT_TRUE(drawsAsTheExecutor(start, 1, {&plan})) << name;
    }
}

// At scale 2 the whole plane matches the executor, and the top-left texel of
// every native pixel of axis-aligned content is what scale 1 drew.
TEST_F(RecordRasterizerTest, ScaleTwoKeepsScaleOnesPixelsInEachTopLeftTexel) {
    Scene scene;
    record_plan_test::axisAlignedContent(scene);
    const RecordRasterPlan& plan1 = planner.plan(scene.record, 1, {}, std::nullopt, false, nullptr);
    draw(scene.start, 1, {&plan1});
    const std::vector<std::uint16_t> native = mainPlane();
    const RecordRasterPlan& plan2 = planner.plan(scene.record, 2, {}, std::nullopt, false, nullptr);
    ASSERT_TRUE(drawsAsTheExecutor(scene.start, 2, {&plan2}));
    const std::vector<std::uint16_t> scaled = mainPlane();
    std::vector<std::uint16_t> topLeft(native.size());
    for (int y = 0; y < kHeight; ++y) {
        for (int x = 0; x < kWidth; ++x) {
            topLeft[y * kWidth + x] = scaled[(2 * y) * (2 * kWidth) + 2 * x];
        }
    }
    EXPECT_TRUE(samePlane(topLeft, native, kWidth));
}

// A plan at scale 1 drawing each op with one quad over its rectangle, each in
// a batch of its own whose written box is that rectangle.
struct Step {
    RecordOp op;
    RecordRect rect;
};

RecordRasterPlan planOf(std::span<const Step> steps) {
    RecordRasterPlan plan;
    for (const Step& step : steps) {
        const auto op = static_cast<std::uint32_t>(plan.ops.size());
        plan.ops.push_back(step.op);
        psx::gpu::RecordQuad quad;
        quad.rect = step.rect;
        quad.op = op;
        psx::gpu::RecordBatch batch;
        const auto quadIndex = static_cast<std::uint32_t>(plan.quads[0].size());
        batch.targets[0] = {quadIndex, quadIndex + 1, step.rect};
        plan.quads[0].push_back(quad);
        plan.batches.push_back(batch);
    }
    return plan;
}

RecordOp fillOp(std::uint16_t colour, std::uint32_t flags = 0) {
    RecordOp op{};
    op[0] = static_cast<std::uint32_t>(RecordOpKind::fill) | flags;
    op[op_words::kColour] = colour;
    return op;
}

// A textured sprite at native (x, y) reading texels from u, v = 0 of a page at
// (512, 0) through the CLUT at `clutBase`.
RecordOp clutSprite(std::uint32_t depth, int x, int y, std::uint32_t clutBase) {
    RecordOp op{};
    op[0] = static_cast<std::uint32_t>(RecordOpKind::sprite) | op_bits::kTextured | depth << op_bits::kDepthShift;
    op[op_words::kUMask] = 0xFF;
    op[op_words::kUAddend] = 512u << (2 - depth);
    op[op_words::kVMask] = 0xFF;
    op[op_words::kClutBase] = clutBase;
    op[op_words::kOriginX] = static_cast<std::uint32_t>(x);
    op[op_words::kOriginY] = static_cast<std::uint32_t>(y);
    return op;
}

// A 4-bit sprite at native (x, y) showing the read-back capture from its
// first texel, through palette indices made from the captured colours:
// red·255 + green·3, which runs far past 16.
RecordOp readBackSprite(int x, int y) {
    RecordOp op = clutSprite(0, x, y, 0);
    op[0] |= op_bits::kReadBack;
    op[op_words::kReadBackX] = static_cast<std::uint32_t>(-x);
    op[op_words::kReadBackY] = static_cast<std::uint32_t>(-y);
    op[op_words::kWeights] = 255u | 3u << 8;
    return op;
}

std::vector<std::uint16_t> patternedVram() {
    std::vector<std::uint16_t> vram(kWidth * kHeight);
    for (std::size_t i = 0; i < vram.size(); ++i) {
        vram[i] = static_cast<std::uint16_t>((i * 2654435761u) >> 13);
    }
    return vram;
}

std::vector<std::uint16_t> palette(std::size_t entries) {
    std::vector<std::uint16_t> cluts(entries);
    for (std::size_t i = 0; i < entries; ++i) {
        cluts[i] = static_cast<std::uint16_t>(0x8000 | (i * 40503u + 1));
    }
    return cluts;
}

// Palette indices never leave the plan's CLUT pool: a texel whose entry lies
// past the pool's end reads 0 (transparent) whatever the storage held from
// an earlier, larger pool, and read-back indices keep to the 16 entries of a
// 4-bit palette.
TEST_F(RecordRasterizerTest, ClutReadsStayInThePool) {
    const std::vector<std::uint16_t> start = patternedVram();
    const std::vector<std::uint16_t> large(4096, 0x7FFF);
    const std::vector<std::uint16_t> small = palette(5);
    const std::vector<std::uint16_t> full = palette(256);
    const std::array<Step, 1> earlier{{{clutSprite(1, 20, 20, 0), {20, 20, 84, 36}}}};
    RecordRasterPlan large8 = planOf(earlier);
    large8.cluts = large;
    // Base 2 of 5 entries: only indices 0 to 2 land in the pool.
    const std::array<Step, 2> pastTheEnd{
        {{clutSprite(1, 100, 20, 2), {100, 20, 164, 36}}, {clutSprite(0, 200, 20, 2), {200, 20, 264, 36}}}};
    RecordRasterPlan small8 = planOf(pastTheEnd);
    small8.cluts = small;
    const RecordRect captured{300, 300, 332, 316};
    const std::array<Step, 1> readBack{{{readBackSprite(400, 300), {400, 300, 432, 316}}}};
    RecordRasterPlan masked = planOf(readBack);
    masked.cluts = full;
    masked.capture = psx::gpu::RecordCapture{0, 0, captured};
    EXPECT_TRUE(drawsAsTheExecutor(start, 1, {&large8, &small8, &masked}));
}

// A capture at batch 0 is taken before any drawing; one at the number of
// batches after all of it, and a later plan still reads it.
TEST_F(RecordRasterizerTest, CapturesBeforeTheFirstAndAfterTheLastBatch) {
    const std::vector<std::uint16_t> start = patternedVram();
    const std::vector<std::uint16_t> cluts = palette(256);
    const RecordRect captured{0, 0, 16, 16};
    const std::array<Step, 2> before{{{fillOp(0x1234), captured}, {readBackSprite(100, 100), {100, 100, 116, 116}}}};
    RecordRasterPlan first = planOf(before);
    first.cluts = cluts;
    first.capture = psx::gpu::RecordCapture{0, 0, captured};
    const std::array<Step, 1> fill{{{fillOp(0x4321), captured}}};
    RecordRasterPlan second = planOf(fill);
    second.capture = psx::gpu::RecordCapture{1, 0, captured};
    const std::array<Step, 1> reader{{{readBackSprite(200, 100), {200, 100, 216, 116}}}};
    RecordRasterPlan third = planOf(reader);
    third.cluts = cluts;
    ASSERT_TRUE(drawsAsTheExecutor(start, 1, {&first, &second, &third}));
    const std::vector<std::uint16_t> drawn = mainPlane();
    EXPECT_NE(drawn[100 * kWidth + 100], drawn[100 * kWidth + 200]) << "the two captures hold different pictures";
}

struct WorkCase {
    const char* name;
    std::vector<Step> steps;
    psx::render::GpuWork expected;
};

// What an execute asks of the GPU: nothing for a plan without batches, no
// copy for a batch whose written box is empty.
TEST_F(RecordRasterizerTest, WorkFollowsTheBatches) {
    const std::vector<WorkCase> cases{
        {"no batches", {}, {}},
        {"an empty written box",
         {{fillOp(0x7FFF), {8, 8, 8, 16}}},
         {.draws = 1, .binds = 2, .passes = 1, .triangles = 2, .uploadBytes = 32 + 160 + 16 + 16}},
        {"a written box",
         {{fillOp(0x7FFF), {8, 8, 16, 16}}},
         {.draws = 1,
          .binds = 2,
          .passes = 1,
          .copies = 1,
          .triangles = 2,
          .copyPixels = 64,
          .uploadBytes = 32 + 160 + 16 + 16}},
    };
    rasterizer->ensureImage(1);
    for (const WorkCase& test : cases) {
        const RecordRasterPlan plan = planOf(test.steps);
        const psx::render::GpuWork before = rasterizer->work();
        run(plan);
        const psx::render::GpuWork& after = rasterizer->work();
        EXPECT_EQ(after.draws - before.draws, test.expected.draws) << test.name;
        EXPECT_EQ(after.binds - before.binds, test.expected.binds) << test.name;
        EXPECT_EQ(after.passes - before.passes, test.expected.passes) << test.name;
        EXPECT_EQ(after.copies - before.copies, test.expected.copies) << test.name;
        EXPECT_EQ(after.triangles - before.triangles, test.expected.triangles) << test.name;
        EXPECT_EQ(after.copyPixels - before.copyPixels, test.expected.copyPixels) << test.name;
        EXPECT_EQ(after.uploadBytes - before.uploadBytes, test.expected.uploadBytes) << test.name;
    }
}

// A depth-tested fill followed by its depth record at depth z (in native
// units; 1 is the nearest).
std::array<Step, 2> depthTestedFill(std::uint16_t colour, float z, const RecordRect& rect) {
    RecordOp depth{};
    depth[0] = static_cast<std::uint32_t>(RecordOpKind::depth);
    depth[1] = std::bit_cast<std::uint32_t>(1.0f / z);
    return {Step{fillOp(colour, op_bits::kDepthTested), rect}, Step{depth, {0, 0, 0, 0}}};
}

// Only an op with depth bits gives a plane its depth-stencil texture, and
// every execute starts from cleared depth: a far fill is drawn over the
// place where an earlier execute left a near depth.
TEST_F(RecordRasterizerTest, DepthTargetsComeWithDepthOpsAndStartClearedInEachExecute) {
    rasterizer->releaseImage();
    const std::vector<std::uint16_t> start(kWidth * kHeight, 0);
    const RecordRect rect{40, 40, 48, 48};
    const std::array<Step, 1> plain{{{fillOp(0x0101), rect}}};
    const RecordRasterPlan flat = planOf(plain);
    draw(start, 1, {&flat});
    EXPECT_EQ(rasterizer->plane(0).depthStencil, nullptr);

    // The depth record is an op of its own; its quad covers nothing.
    const RecordRasterPlan nearFill = planOf(depthTestedFill(0x1111, 1.0f, rect));
    const RecordRasterPlan farFill = planOf(depthTestedFill(0x2222, 256.0f, rect));
    draw(start, 1, {&nearFill, &farFill});
    EXPECT_NE(rasterizer->plane(0).depthStencil, nullptr);
    EXPECT_EQ(mainPlane()[44 * kWidth + 44], 0x2222);
}

// Outline text: each bitmap texel of a font's place looks up its index-map
// marker and field. A texel inside the glyph takes the fill index, one
// inside the outline the outline index, both kept to the 16 entries of a
// 4-bit palette; a texel without a marker keeps its bitmap texel, and a
// button glyph's face colour replaces the palette's colour.
TEST_F(RecordRasterizerTest, OutlineTextReadsTheAtlasInsideThePalette) {
    constexpr int kFieldSide = 8;
    psx::present::OutlineAtlas atlas;
    atlas.generation = 1;
    atlas.indexWidth = 4;
    atlas.indexHeight = 1;
    atlas.fieldWidth = kFieldSide;
    atlas.fieldHeight = kFieldSide;
    // Four texels from u = 0 of the sprite's 4-bit page at (512, 0).
    atlas.places[0] = {.x = 512 * 4, .y = 0, .width = 4, .height = 1, .rowOffset = 0};
    // Left half of the field inside the glyph, right half in its outline.
    for (int y = 0; y < kFieldSide; ++y) {
        for (int x = 0; x < kFieldSide; ++x) {
            const std::uint8_t inside = x < kFieldSide / 2 ? 255 : 0;
            atlas.fieldPixels.insert(atlas.fieldPixels.end(), {inside, inside, inside, 255});
        }
    }
    // Per texel: marker (fill, outline, button slot, present), field place.
    atlas.indexPixels = {
        0xF3, 0x07, 0, 255, 0, 0, 0, 0,  // fill index 0xF3 is entry 3
        0x01, 0xE7, 0, 255, 4, 0, 0, 0,  // outline index 0xE7 is entry 7
        0x05, 0x05, 0, 0,   0, 0, 0, 0,  // no marker: the bitmap texel
        0x21, 0x00, 1, 255, 0, 0, 0, 0,  // a button glyph's face
    };
    constexpr std::uint16_t kFace = 0x1234;
    rasterizer->useOutline(&atlas, {kFace, 0, 0, 0});

    const std::vector<std::uint16_t> start = patternedVram();
    const std::vector<std::uint16_t> cluts = palette(256);
    RecordOp glyph = clutSprite(0, 100, 200, 0);
    glyph[0] |= op_bits::kOutlineText;
    const std::array<Step, 1> steps{{{glyph, {100, 200, 104, 201}}}};
    RecordRasterPlan plan = planOf(steps);
    plan.cluts = cluts;
    draw(start, 1, {&plan});
    const std::vector<std::uint16_t> drawn = mainPlane();
    const auto at = [&](int x) { return drawn[200 * kWidth + x]; };
    EXPECT_EQ(at(100), cluts[3]);
    EXPECT_EQ(at(101), cluts[7]);
    EXPECT_EQ(at(102), cluts[(start[512] >> 8) & 15]);
    EXPECT_EQ(at(103), (cluts[1] & 0x8000) | kFace);
}

}  // namespace
