// The record planner's bookkeeping: ops, quads per target, batch breaks,
// depth groups, transfers, read-backs and the triangle, sprite and line
// paths at scale 1 and above.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <span>
#include <utility>
#include <vector>

#include "plan_executor/PlanExecutor.h"
#include "psx/gpu/plan/PlanMath.h"
#include "psx/gpu/plan/RecordPlanBuilder.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "psx/present/record/DepthTest.h"
#include "record_plan/Scene.h"
#include "support/log_capture.h"

namespace {

using psx::gpu::RecordCanvas;
using psx::gpu::RecordPlanner;
using psx::gpu::RecordRasterPlan;
using psx::gpu::RecordRect;
using record_plan_test::Corner;
using record_plan_test::Look;
using record_plan_test::Scene;
namespace op_bits = psx::gpu::op_bits;
namespace op_words = psx::gpu::op_words;

// Compares the four edges one by one, so two rectangles match only when every bound is equal,
// including empty or reversed ones.
bool sameRect(const RecordRect& a, const RecordRect& b) {
    return a.x0 == b.x0 && a.y0 == b.y0 && a.x1 == b.x1 && a.y1 == b.y1;
}

// Plans the scene's record with no prior read-back and the boolean argument false. Only the scale,
// the canvases and the depth test change between callers; the read-back test near the end calls
// plan directly, because it needs that argument true.
const RecordRasterPlan& planOf(RecordPlanner& planner, const Scene& scene, int scale = 1,
                               std::span<const RecordCanvas> canvases = {},
                               const psx::present::DepthTest* depth = nullptr) {
    return planner.plan(scene.record, scale, canvases, std::nullopt, false, depth);
}

// Corners in the order top-left, top-right, bottom-left, bottom-right, each the same grey in all
// three channels. Given to polygon, this makes the quad that the Gouraud case below expects as two
// triangles.
std::array<Corner, 4> rectangle(int x0, int y0, int x1, int y1, std::uint8_t grey = 128) {
    return {Corner{x0, y0, grey, grey, grey}, Corner{x1, y0, grey, grey, grey}, Corner{x0, y1, grey, grey, grey},
            Corner{x1, y1, grey, grey, grey}};
}

// Puts the same margin in the general field and in both side fields, so neither side of the canvas
// differs from the other.
RecordCanvas plainCanvas(RecordRect area, int margin) {
    RecordCanvas canvas{};
    canvas.area = area;
    canvas.margin = margin;
    canvas.leftMargin = margin;
    canvas.rightMargin = margin;
    return canvas;
}

// Target 1 is the first canvas's plane and target 0 is VRAM. A flat sprite or a fill as wide as
// the 320-column area is expected to gain two margin strips, giving 3 quads. One column narrower,
// or Gouraud shaded, it gets none.
TEST(RecordPlanner, FlatFullWidthRectanglesAndFillsSpillIntoAPlainCanvasMargins) {
    const RecordCanvas canvases[1] = {plainCanvas({0, 0, 320, 240}, 32)};
    const auto canvasQuads = [&](const Scene& scene) {
        RecordPlanner planner;
        return planOf(planner, scene, 1, canvases).quads[1].size();
    };
    const auto buffer = [](Scene& scene) {
        // The draw area's right and bottom bounds are inclusive, so 319 and 239 make it 320 by
        // 240, matching the canvas area.
        scene.state.drawAreaX1 = 319;
        scene.state.drawAreaY1 = 239;
    };
    Scene full;
    buffer(full);
    // Corner fields are x, y, then red, green and blue: a 320 by 20 sprite at row 100, coloured
    // (200, 100, 0).
    full.sprite({0, 100, 200, 100, 0}, 320, 20, {});
    EXPECT_EQ(canvasQuads(full), 3u);
    Scene narrower;
    buffer(narrower);
    narrower.sprite({0, 100, 200, 100, 0}, 319, 20, {});
    EXPECT_EQ(canvasQuads(narrower), 1u);
    Scene gouraud;
    buffer(gouraud);
    gouraud.polygon(rectangle(0, 100, 320, 120), {.gouraud = true});
    EXPECT_EQ(canvasQuads(gouraud), 2u);  // its two triangles, no strips
    Scene fill;
    fill.fill(0, 0, 320, 240, 0x001F);
    EXPECT_EQ(canvasQuads(fill), 3u);

    // Drawn, the strips carry the rectangle's colour into both margins.
    RecordPlanner planner;
    psx::gpu::testing::PlanExecutor executor(1, canvases);
    executor.load(full.start);
    executor.execute(planOf(planner, full, 1, canvases));
    const psx::gpu::testing::PlanExecutor::Plane& canvas = executor.plane(1);
    // 15-bit packing with red in bits 0 to 4 and green in bits 5 to 9: 200 >> 3 = 25 and (100 >>
    // 3) << 5 = 384, so the colour is 409.
    const std::uint16_t colour = 200 >> 3 | (100 >> 3) << 5;
    // With a 32-column margin, columns 0 and 31 are the left strip, 32 and 351 are the area's
    // first and last columns, and 383 is the last column of the right strip (32 + 320 + 32 − 1).
    for (const int x : {0, 31, 32, 351, 383}) {
        EXPECT_EQ(canvas.drawn[110 * canvas.pixelWidth() + x], colour) << "plane column " << x;
    }
}

// The draw area spans 100 to 200 and the quad spans 10 to 40, so nothing survives clipping. The
// log line on the record_plan channel still names record 7 and reports all-zero counts.
TEST(RecordPlanner, ARecordDrawnOutsideEveryDrawAreaPlansNothingAndSaysSo) {
    Scene scene;
    scene.record.number = 7;
    scene.state.drawAreaX0 = 100;
    scene.state.drawAreaY0 = 100;
    scene.state.drawAreaX1 = 200;
    scene.state.drawAreaY1 = 200;
    scene.polygon(rectangle(10, 10, 40, 40), {});
    RecordPlanner planner;
    const std::vector<std::string> lines = testsupport::captureLines("record_plan", [&] { planOf(planner, scene); });
    EXPECT_TRUE(testsupport::anyLineContains(lines,
                                             "record 7 scale 1: 0 ops, 0 quads, 0 batches, 0 depth groups, 0 "
                                             "lines"));
}

// Targets 1 and 2 only exist for canvases. Without any, every batch is expected to hold empty quad
// ranges and an all-zero written box for both of them.
TEST(RecordPlanner, WithoutCanvasesOnlyTheVramPlaneGetsQuads) {
    Scene scene;
    scene.polygon(rectangle(10, 10, 40, 40), {});
    scene.fill(0, 0, 64, 64, 0x1234);
    RecordPlanner planner;
    const RecordRasterPlan& plan = planOf(planner, scene);
    EXPECT_FALSE(plan.quads[0].empty());
    EXPECT_TRUE(plan.quads[1].empty());
    EXPECT_TRUE(plan.quads[2].empty());
    for (const psx::gpu::RecordBatch& batch : plan.batches) {
        for (int t = 1; t < 3; ++t) {
            EXPECT_EQ(batch.targets[t].quadBegin, 0u);
            EXPECT_EQ(batch.targets[t].quadEnd, 0u);
            EXPECT_TRUE(sameRect(batch.targets[t].writtenBox, {}));
        }
    }
}

// The two opaque sprites overlap but read nothing back, so they share one batch. The planner is
// reused and the growing record is planned again from its start. The third, semi-transparent
// sprite reads the pixels the batch wrote, so a second batch opens.
TEST(RecordPlanner, BatchesCloseOnlyWhereAnEntryReadsWhatItsBatchWrote) {
    Scene scene;
    scene.sprite({10, 10, 200, 0, 0}, 40, 40, {});
    scene.sprite({30, 30, 0, 200, 0}, 40, 40, {});
    RecordPlanner planner;
    EXPECT_EQ(planOf(planner, scene).batches.size(), 1u);

    scene.sprite({20, 20, 0, 0, 200}, 40, 40, {.semiTransparent = true});
    EXPECT_EQ(planOf(planner, scene).batches.size(), 2u);

    // A texture read of VRAM no entry of the batch wrote keeps the batch; a
    // read of the pixels just drawn closes it.
    Scene textures;
    // Corner fields after the colour are u and v. At texture page x 512 the texels lie far from
    // the red sprite's columns 10 to 50. At page 0 with u, v = 10, 10 they fall inside them.
    textures.state.textureDepth = psx::present::TextureDepth::bits15;
    textures.sprite({10, 10, 200, 0, 0}, 40, 40, {});
    textures.state.texPageX = 512;
    textures.sprite({100, 100, 128, 128, 128}, 16, 16, {.textured = true});
    EXPECT_EQ(planOf(planner, textures).batches.size(), 1u);
    textures.state.texPageX = 0;
    textures.sprite({200, 100, 128, 128, 128, 10, 10}, 16, 16, {.textured = true});
    EXPECT_EQ(planOf(planner, textures).batches.size(), 2u);
}

// Each triangle carries the placing site that the depth test lists and a depth of 100 on every
// vertex, so every one of them is depth-tested.
TEST(RecordPlanner, DepthTestedTrianglesShareAGroupUntilOneCoversItsPixels) {
    Scene scene;
    const auto tested = [&](std::array<Corner, 3> corners) {
        scene.polygon(corners, {});
        auto& primitive = std::get<psx::present::DrawPrimitive>(scene.record.entries.back());
        primitive.placingSite = 0x80010000;
        for (auto& vertex : primitive.vertices) {
            vertex.depth = 100.0f;
        }
    };
    tested({Corner{10, 10}, Corner{40, 10}, Corner{10, 40}});
    tested({Corner{40, 10}, Corner{70, 10}, Corner{40, 40}});  // abuts the first
    tested({Corner{20, 15}, Corner{50, 15}, Corner{20, 45}});  // covers the first's pixels
    psx::present::DepthTest depth;
    // The cast turns 0x80010000 into a signed value with the same bits as the site stamped on the
    // primitives.
    depth.entries.push_back({static_cast<std::int32_t>(0x80010000), psx::present::DepthTest::Mode::plain, 0.5f});
    RecordPlanner planner;
    const RecordRasterPlan& plan = planOf(planner, scene, 1, {}, &depth);
    ASSERT_EQ(plan.ops.size(), 6u);  // each triangle is followed by its depth record
    // The parity bit flips at each new depth group. Ops 0, 2 and 4 are the three triangles and ops
    // 1, 3 and 5 their depth records.
    const auto parity = [&](int op) { return plan.ops[op][0] & op_bits::kDepthGroupParity; };
    EXPECT_NE(plan.ops[0][0] & op_bits::kDepthTested, 0u);
    EXPECT_EQ(plan.ops[1][0] & op_bits::kKindMask, static_cast<std::uint32_t>(psx::gpu::RecordOpKind::depth));
    EXPECT_EQ(parity(0), parity(2));
    EXPECT_NE(parity(2), parity(4));
}

// The map covers 1024 columns by 512 rows, and rectangles are half-open. {0, 5, 1024, 6} is
// therefore row 5 alone, and the query starting at row 6 misses it.
TEST(WrittenMap, RectanglesPastTheMapAreCutToIt) {
    psx::gpu::WrittenMap map;
    map.mark({-10, 5, 1030, 6});  // a UI-plane rectangle left of 0 and a wide canvas's right of 1,023
    EXPECT_TRUE(sameRect(map.box(), {0, 5, 1024, 6}));
    EXPECT_TRUE(map.any({-5, 0, 1, 10}));
    EXPECT_TRUE(map.any({1023, 5, 2000, 6}));
    EXPECT_FALSE(map.any({0, 6, 1024, 600}));
    // Rows 600 to 700 lie wholly below row 512, so this mark is cut to nothing and the box stays
    // as it was.
    map.mark({0, 600, 10, 700});
    EXPECT_TRUE(sameRect(map.box(), {0, 5, 1024, 6}));
    map.clear();
    EXPECT_TRUE(map.empty());
    EXPECT_FALSE(map.any({0, 0, 1024, 512}));
}

// A RowSpan is a row with half-open columns x0 to x1. Rows −1 and 512 are dropped; −20..3 is cut
// to 0..3 and 1020..1100 to 1020..1024. The span 5..5 on row 9 is empty, so the box ends at row 9
// and does not include it.
TEST(WrittenMap, RowSpansPastTheMapAreCutToIt) {
    using psx::gpu::RowSpan;
    psx::gpu::WrittenMap map;
    const RowSpan marked[] = {{-1, 0, 10}, {512, 0, 10}, {7, -20, 3}, {8, 1020, 1100}, {9, 5, 5}};
    map.mark(marked);
    EXPECT_TRUE(sameRect(map.box(), {0, 7, 1024, 9}));
    // Each question is asked both as a one-row span and as the rectangle span.rect() gives. The
    // misses sit just past the marked columns: row 7 is marked only through column 2, and row 8
    // only from column 1020.
    const std::pair<RowSpan, bool> asked[] = {
        {{7, -5, 1}, true},    {{8, 1023, 2000}, true}, {{7, 3, 1020}, false},
        {{8, 0, 1020}, false}, {{9, 0, 1024}, false},   {{-1, 0, 1024}, false},
    };
    for (const auto& [span, hit] : asked) {
        EXPECT_EQ(map.any(std::span<const RowSpan>(&span, 1)), hit) << span.row << ": " << span.x0 << "-" << span.x1;
        EXPECT_EQ(map.any(span.rect()), hit) << "as a rectangle";
    }
}

// The reversed span 100..50 on row 40 is empty. The box therefore stays at rows 20 and 21, and row
// 40 answers false.
TEST(WrittenMap, AnEmptySpanAmongSpansInsideTheMapGrowsNothing) {
    using psx::gpu::RowSpan;
    psx::gpu::WrittenMap map;
    const RowSpan marked[] = {{20, 10, 30}, {21, 12, 28}, {40, 100, 50}};
    map.mark(marked);
    EXPECT_TRUE(sameRect(map.box(), {10, 20, 30, 22}));
    // Column 29 lies in row 20's span 10..30. Row 21's span 12..28 stops before column 28, so the
    // next query misses.
    EXPECT_TRUE(map.any(RecordRect{29, 20, 40, 21}));
    EXPECT_FALSE(map.any(RecordRect{28, 21, 40, 22}));
    EXPECT_FALSE(map.any(RecordRect{0, 22, 1024, 512}));
}

// The two corner marks make the next box span the whole map. Every cleared pixel inside it must
// still answer false, while a whole-map query answers true through the corners.
TEST(WrittenMap, ClearingForgetsEveryPixelInsideTheNextBox) {
    psx::gpu::WrittenMap map;
    map.mark({100, 100, 300, 101});
    map.mark({200, 300, 201, 400});
    map.clear();
    // Marks at two far corners make a box spanning what was cleared.
    map.mark({0, 0, 1, 1});
    map.mark({1023, 511, 1024, 512});
    EXPECT_FALSE(map.any({100, 100, 300, 101}));
    EXPECT_FALSE(map.any({200, 300, 201, 400}));
    EXPECT_TRUE(map.any({0, 0, 1024, 512}));
}

// Rows between edges are kept and set only when asked about: the map must
// answer as if each row's span had been marked at once, box included.
TEST(WrittenMap, RowsBetweenEdgesAnswerAsTheirSpansMarkedOneByOne) {
    using psx::gpu::EdgeRows;
    using psx::gpu::RowSpan;
    using psx::gpu::WrittenMap;
    // Converts a column count to 32.32 fixed point by multiplying by 2^32. The value goes through
    // int64 first so that negative steps wrap to their two's-complement bits in uint64.
    const auto fixed = [](double columns) {
        return static_cast<std::uint64_t>(static_cast<std::int64_t>(columns * 4294967296.0));
    };
    // EdgeRows fields in order: top and bottom rows (bottom exclusive), the clip's first and end
    // columns, the left and right edge columns at the top row, and each edge's step per row, all
    // in that fixed point. In the first case the 50-column gap closes by 2.5 a row, so rows 120 to
    // 139 are empty.
    struct Case {
        const char* name;
        EdgeRows rows;
    };
    const Case cases[] = {
        {"edges meeting above the last rows", {100, 140, 0, 1024, fixed(40), fixed(90), fixed(1.5), fixed(-1.0)}},
        {"edges crossed in the first rows", {200, 230, 0, 1024, fixed(60), fixed(55), fixed(-2), fixed(1)}},
        {"cut to the clip's columns", {0, 20, 130, 150, fixed(100), fixed(400), fixed(0.25), fixed(-0.25)}},
        {"over many tiles", {10, 60, 0, 1024, fixed(30.5), fixed(200.75), fixed(-0.5), fixed(0.5)}},
        {"left and right edges both leaning right", {480, 512, 0, 1024, fixed(900), fixed(990), fixed(1), fixed(1)}},
        {"nothing between the edges", {300, 310, 0, 1024, fixed(500), fixed(400), fixed(1), fixed(-1)}},
    };
    for (const Case& c : cases) {
        // kept receives the edges whole, while spans receives each row that at() yields, one mark
        // at a time. Their boxes, emptiness and every answer must agree.
        WrittenMap kept;
        WrittenMap spans;
        kept.markEdges(c.rows);
        for (std::int32_t row = c.rows.top; row < c.rows.bottom; ++row) {
            const RowSpan span = c.rows.at(row);
            spans.mark(std::span<const RowSpan>(&span, 1));
        }
        EXPECT_TRUE(sameRect(kept.box(), spans.box())) << c.name;
        EXPECT_EQ(kept.empty(), spans.empty()) << c.name;
        // Small questions first, so that most reach rows still kept; then
        // every row whole.
        for (std::int32_t y = c.rows.top; y < c.rows.bottom; y += 3) {
            for (std::int32_t x = 0; x < 1024; x += 5) {
                const RecordRect asked{x, y, x + 2, y + 2};
                ASSERT_EQ(kept.any(asked), spans.any(asked)) << c.name << " at " << x << "," << y;
            }
        }
        // Whole rows across the full map height also cover rows above top and below bottom, where
        // neither map may report a hit.
        for (std::int32_t y = 0; y < 512; ++y) {
            ASSERT_EQ(kept.any(RecordRect{0, y, 1024, y + 1}), spans.any(RecordRect{0, y, 1024, y + 1}))
                << c.name << " row " << y;
        }
    }
}

TEST(WrittenMap, ClearingForgetsRowsStillKept) {
    using psx::gpu::EdgeRows;
    psx::gpu::WrittenMap map;
    // One column in 32.32 fixed point. With both steps zero the edges stay at columns 10 and 300
    // on every row.
    const std::uint64_t column = std::uint64_t{1} << 32;
    map.markEdges(EdgeRows{100, 120, 0, 1024, 10 * column, 300 * column, 0, 0});
    map.clear();
    map.mark({0, 0, 1, 1});
    map.mark({1023, 511, 1024, 512});
    // Rows kept from markEdges and never asked about before the clear must also be forgotten. The
    // corner marks make the box cover them.
    EXPECT_FALSE(map.any({10, 100, 300, 120}));
    EXPECT_TRUE(map.any({0, 0, 1024, 512}));
    // Rows kept after a clear share tiles with the forgotten ones and are
    // found alone.
    map.clear();
    map.markEdges(EdgeRows{110, 112, 0, 1024, 200 * column, 210 * column, 0, 0});
    // The new rows 110 and 111 run from column 200 to 210, so columns below 200 miss. Row 112 is
    // the exclusive bottom and misses too.
    EXPECT_FALSE(map.any({10, 100, 200, 120}));
    EXPECT_TRUE(map.any({205, 111, 206, 112}));
    EXPECT_FALSE(map.any({205, 112, 206, 120}));
}

TEST(PlanMath, FloorToIntIsTheFloorOfEverySubPixelOffset) {
    // Negative fractions, exact integers, the last fractional floats and
    // whole floats near the 32-bit limits.
    const float values[] = {-2.5f,        -1.0f,         -0.75f,         -0.0f,       0.0f,       0.25f,
                            0.999999f,    1.0f,          3.5f,           -8388607.5f, 8388607.5f, 16777217.0f,
                            -16777217.0f, 2147483520.0f, -2147483648.0f, 1e-30f,      -1e-30f};
    // std::floor cast to int32 is the reference. Every value here floors inside the int32 range,
    // since −2147483648.0f is exactly INT32_MIN and 2147483520.0f is the largest float below 2^31.
    for (const float value : values) {
        EXPECT_EQ(psx::gpu::plan_math::floorToInt(value), static_cast<std::int32_t>(std::floor(value))) << value;
    }
}

// Four lanes at a time must give each lane's scalar floor, in its own
// place: negative and positive fractions, zeros of both signs, whole values,
// the last fractional floats, and products at both ends of the 32-bit range.
TEST(PlanMath, ScaledFloorsAreEachLanesFloor) {
    using psx::gpu::plan_math::floorToInt;
    using psx::gpu::plan_math::scaledFloors;
    // The last quartet reaches both ends of int32 at scale 8: −268435456 × 8 = −2^31 and 268435424
    // × 8 = 2147483392.
    const std::array<float, 4> quartets[] = {
        {-0.375f, 0.5f, -0.0f, 0.125f},
        {-1.0f, 1.0f, -0.999999f, 0.999999f},
        {-1e-30f, 1e-30f, -3.75f, 4.25f},
        {-8388607.5f, 8388607.5f, -1.5f, 2.5f},
        {-268435456.0f, 268435424.0f, 0.0f, -0.5f},
    };
    for (const std::int32_t scale : {2, 3, 4, 8}) {
        for (const std::array<float, 4>& offsets : quartets) {
            const std::array<std::int32_t, 4> floors = scaledFloors(scale, offsets);
            for (int lane = 0; lane < 4; ++lane) {
                // The reference multiplies in float first and floors that product, so each lane
                // must match the rounding of scale * offset, not an exact product.
                EXPECT_EQ(floors[lane], floorToInt(scale * offsets[lane]))
                    << "scale " << scale << ", lane " << lane << ": " << offsets[lane];
            }
        }
    }
}

// The rectangle is built as {low, high, high, low}, so bounds that are reversed as well as ordered
// get tested. The lower bounds must floor and the upper bounds ceil: at scale 8, −9 gives −2 and 9
// gives 2. The reference divides in double because integer division truncates toward zero.
TEST(PlanMath, NativeCoverIsTheFloorAndCeilingAtEveryScale) {
    using psx::gpu::plan_math::nativeCover;
    const std::int32_t edges[] = {-2049, -9, -8, -7, -1, 0, 1, 7, 8, 9, 4095, 4096, 4097};
    for (const std::int32_t scale : {2, 3, 4, 5, 8}) {
        for (const std::int32_t low : edges) {
            for (const std::int32_t high : edges) {
                const RecordRect cover = nativeCover({low, high, high, low}, scale);
                const auto floorOf = [scale](std::int32_t v) {
                    return static_cast<std::int32_t>(std::floor(static_cast<double>(v) / scale));
                };
                const auto ceilOf = [scale](std::int32_t v) {
                    return static_cast<std::int32_t>(std::ceil(static_cast<double>(v) / scale));
                };
                EXPECT_TRUE(sameRect(cover, {floorOf(low), floorOf(high), ceilOf(high), ceilOf(low)}))
                    << scale << ": " << low << ", " << high;
            }
        }
    }
}

// Tags 3, 6, …, 381 are expected to get ids 1 to 127 in order. The 128th distinct tag, 384, wraps
// to id 1, and asking for tag 3 again also gives 1.
TEST(RecordPlanner, ModelStampsRepeatAfter127DistinctTags) {
    RecordPlanner::Builder builder;
    for (std::uint32_t tag = 1; tag <= 127; ++tag) {
        EXPECT_EQ(builder.modelId(tag * 3), tag);
    }
    EXPECT_EQ(builder.modelId(128 * 3), 1u);
    EXPECT_EQ(builder.modelId(3), 1u);
}

// A fill from column 1008 that is 32 wide would end at 1040. It is expected to split at 1024 into
// 1008..1024 and 0..16. A fill of height 0 yields no ops at all.
TEST(RecordPlanner, AFillPastTheRightEdgeWrapsToColumnZero) {
    Scene scene;
    scene.fill(1008, 0, 32, 8, 0x7FFF);
    RecordPlanner planner;
    const RecordRasterPlan& plan = planOf(planner, scene);
    ASSERT_EQ(plan.quads[0].size(), 2u);
    EXPECT_TRUE(sameRect(plan.quads[0][0].rect, {1008, 0, 1024, 8}));
    EXPECT_TRUE(sameRect(plan.quads[0][1].rect, {0, 0, 16, 8}));

    Scene empty;
    empty.fill(0, 0, 16, 0, 0x7FFF);
    EXPECT_TRUE(planOf(planner, empty).ops.empty());
}

// The destination sits one row below the source, so each of the 4 rows becomes its own op. A
// 300-wide row is cut into pieces starting at columns 0, 128 and 256, giving 12 ops. Moved to
// column 512 the areas no longer overlap, and a single op is expected.
TEST(RecordPlanner, AnOverlappingCopyIsPlannedInRowPiecesAndADisjointOneWhole) {
    Scene scene;
    scene.copy(0, 0, 0, 1, 300, 4);
    RecordPlanner planner;
    const RecordRasterPlan& plan = planOf(planner, scene);
    ASSERT_EQ(plan.ops.size(), 4u * 3u);
    for (std::size_t i = 0; i < plan.ops.size(); ++i) {
        EXPECT_EQ(plan.ops[i][op_words::kSourceY], i / 3);
        EXPECT_EQ(plan.ops[i][op_words::kOriginX], (i % 3) * 128);
    }
    Scene disjoint;
    disjoint.copy(0, 0, 512, 0, 300, 4);
    EXPECT_EQ(planOf(planner, disjoint).ops.size(), 1u);
}

// The upload of all 1024 × 512 halfwords is expected to give one quad on each of the three
// targets. On the crop canvas's target it is of scene kind. A 16 by 16 upload reaches that target
// only as a UI-kind quad.
TEST(RecordPlanner, WholeVramUploadsReachEveryTargetAndSmallOnesTheUiPlanes) {
    // The crop canvas showing the middle three quarters of a 320x240 area.
    RecordCanvas crop{};
    crop.area = {0, 30, 320, 210};
    crop.cropScale = 4;
    crop.uiScale = 3;
    crop.uiArea = {0, 0, 320, 240};
    crop.uiOriginX = -160;
    const RecordCanvas canvases[2] = {plainCanvas({0, 0, 320, 240}, 32), crop};
    std::vector<std::uint16_t> pixels(1024 * 512, 0x1111);
    RecordPlanner planner;
    const RecordRasterPlan& whole = planner.planVramUpload(pixels, 2, canvases);
    for (int t = 0; t < 3; ++t) {
        ASSERT_EQ(whole.quads[t].size(), 1u) << "target " << t;
    }
    EXPECT_EQ(whole.quads[2][0].planeKind, static_cast<std::uint32_t>(psx::gpu::RecordPlaneKind::scene));

    Scene scene;
    std::vector<std::uint16_t> small(16 * 16, 0x2222);
    scene.upload(100, 100, 16, 16, small);
    const RecordRasterPlan& plan = planOf(planner, scene, 2, canvases);
    ASSERT_EQ(plan.quads[2].size(), 1u);
    EXPECT_EQ(plan.quads[2][0].planeKind, static_cast<std::uint32_t>(psx::gpu::RecordPlaneKind::ui));
}

// Drawn at x 0, the read-back touches the canvas's left edge. The capture on target 1 is expected
// to start 40 columns left, at −40, and span rows 10 to 42. Texel column 640 and width 16 appear
// as 2560 and 64, four times over, while rows 256 to 288 stay as given.
TEST(RecordPlanner, AReadBackTouchingACanvasLeftEdgeCapturesTheLeftMargin) {
    const RecordCanvas canvases[1] = {plainCanvas({0, 0, 320, 240}, 40)};
    const auto readBack = [](int x, int depth) {
        psx::present::ReadBackTexture entry{};
        entry.x = x;
        entry.y = 10;
        entry.width = 64;
        entry.height = 32;
        entry.texelX = 640;
        entry.texelY = 256;
        entry.texelWidth = 16;
        entry.texelHeight = 32;
        entry.textureDepth = static_cast<psx::present::TextureDepth>(depth);
        return entry;
    };
    Scene scene;
    scene.record.entries.push_back(readBack(0, 0));
    RecordPlanner planner;
    const RecordRasterPlan& plan = planner.plan(scene.record, 1, canvases, std::nullopt, true, nullptr);
    ASSERT_TRUE(plan.capture.has_value());
    EXPECT_EQ(plan.capture->target, 1u);
    EXPECT_TRUE(sameRect(plan.capture->rect, {-40, 10, 64, 42}));
    ASSERT_TRUE(plan.readBack.has_value());
    EXPECT_TRUE(sameRect(plan.readBack->texels, {2560, 256, 2624, 288}));

    // Neither a read-back at x 300, away from the left edge, nor one with texture depth 3 is
    // expected to request a capture.
    for (const psx::present::ReadBackTexture& ignored : {readBack(300, 0), readBack(10, 3)}) {
        Scene other;
        other.record.entries.push_back(ignored);
        EXPECT_FALSE(planner.plan(other.record, 1, canvases, std::nullopt, true, nullptr).capture.has_value());
    }
}

// Corners at rows 0 and 512 span 513 rows and give no op. Ending at row 511 the triangle is drawn,
// at scale 3 as well.
TEST(RecordPlanner, TrianglesSpanningTooManyRowsAreNotDrawn) {
    RecordPlanner planner;
    Scene tall;
    tall.polygon(std::array<Corner, 3>{Corner{10, 0}, Corner{20, 0}, Corner{15, 512}}, {});
    EXPECT_TRUE(planOf(planner, tall).ops.empty());
    Scene fits;
    fits.polygon(std::array<Corner, 3>{Corner{10, 0}, Corner{20, 0}, Corner{15, 511}}, {});
    EXPECT_EQ(planOf(planner, fits).ops.size(), 1u);
    EXPECT_EQ(planOf(planner, fits, 3).ops.size(), 1u);
}

// The three corners lie on row 10, and moving only the middle one half a row down gives a sliver
// that covers pixels at scale 4. At scale 1 only the sprite's op remains.
TEST(RecordPlanner, ASliverSeenOnlyAtScale4ReachesPixelsWithoutWritingThem) {
    Scene scene;
    scene.polygon(std::array<Corner, 3>{Corner{10, 10}, Corner{20, 10}, Corner{30, 10}}, {});
    std::get<psx::present::DrawPrimitive>(scene.record.entries.back()).vertices[1].subY = 0.5f;
    // A semi-transparent sprite over it reads the target; with nothing
    // written there it stays in the sliver's batch.
    scene.sprite({10, 10, 200, 0, 0}, 20, 2, {.semiTransparent = true});
    RecordPlanner planner;
    EXPECT_EQ(planOf(planner, scene, 1).ops.size(), 1u);
    const RecordRasterPlan& plan = planOf(planner, scene, 4);
    EXPECT_EQ(plan.ops.size(), 2u);
    EXPECT_EQ(plan.batches.size(), 1u);

    // The reached pixels still retire a read-back texture lying there.
    Scene sliver;
    sliver.polygon(std::array<Corner, 3>{Corner{10, 10}, Corner{20, 10}, Corner{30, 10}}, {});
    std::get<psx::present::DrawPrimitive>(sliver.record.entries.back()).vertices[1].subY = 0.5f;
    // The prior read-back texture covers the single pixel (15, 10). At scale 4 the sliver reaches
    // it and the plan drops the read-back; at scale 1 it stays.
    psx::gpu::RecordReadBack prior{};
    prior.texture = {15, 10, 16, 11};
    EXPECT_FALSE(planner.plan(sliver.record, 4, {}, prior, false, nullptr).readBack.has_value());
    EXPECT_TRUE(planner.plan(sliver.record, 1, {}, prior, false, nullptr).readBack.has_value());
}

// The u channel is read from word 3 of bases and steps and evaluated at the first vertex, scaled
// to (20, 20). With u in the top 8 bits, 20 << 24 is u 20. The expected fraction is 0x400000, a
// quarter, when u rises left to right. It is 0xC00000, three quarters, when u falls.
TEST(RecordPlanner, AQuadTexturedRightToLeftFlipsItsUBaseAtScale2) {
    const auto uAtCore = [](std::uint8_t leftU, std::uint8_t rightU) {
        Scene scene;
        scene.state.textureDepth = psx::present::TextureDepth::bits15;
        scene.polygon(
            std::array<Corner, 3>{Corner{10, 10, 128, 128, 128, leftU, 0}, Corner{26, 10, 128, 128, 128, rightU, 0},
                                  Corner{10, 26, 128, 128, 128, leftU, 16}},
            {.textured = true});
        RecordPlanner planner;
        const RecordRasterPlan& plan = planOf(planner, scene, 2);
        const psx::gpu::RecordOp& op = plan.ops.at(0);
        // The core vertex is the first, at scaled (20, 20).
        return op[op_words::kBases + 3] + 20 * op[op_words::kStepsX + 3] + 20 * op[op_words::kStepsY + 3];
    };
    EXPECT_EQ(uAtCore(20, 36), (20u << 24) + 0x400000u);
    EXPECT_EQ(uAtCore(20, 4), (20u << 24) + 0xC00000u);
}

// A line whose ends coincide still plots one point. From (3, 7) to (40, 22), x changes by 37 and y
// by 15, so one quad for each of the 38 columns is expected. Sorting the rectangles with their
// param makes the comparison ignore order.
TEST(RecordPlanner, LinesPlotTheSamePointsWhicheverEndComesFirst) {
    RecordPlanner planner;
    Scene point;
    point.line({10, 10, 255, 0, 0}, {10, 10, 0, 255, 0}, {.gouraud = true});
    EXPECT_EQ(planOf(planner, point).quads[0].size(), 1u);

    const auto quadsOf = [&](Corner from, Corner to) {
        Scene scene;
        scene.line(from, to, {.gouraud = true});
        std::vector<std::array<std::int32_t, 5>> out;
        for (const psx::gpu::RecordQuad& quad : planOf(planner, scene).quads[0]) {
            out.push_back(
                {quad.rect.x0, quad.rect.y0, quad.rect.x1, quad.rect.y1, static_cast<std::int32_t>(quad.param)});
        }
        std::sort(out.begin(), out.end());
        return out;
    };
    const Corner left{3, 7, 255, 10, 0};
    const Corner right{40, 22, 0, 100, 200};
    EXPECT_EQ(quadsOf(left, right), quadsOf(right, left));
    EXPECT_EQ(quadsOf(left, right).size(), 38u);
}

}  // namespace
