/*
 * Tests the geometry helpers that turn record entries into VRAM rectangles: clamping to 1024 x
 * 512, overlap, texel and screen extents, detection of axis-aligned rectangles, the area each
 * entry writes, and the crop canvas. A RecordRect's x1 and y1 lie one past the last pixel, so the
 * inclusive draw-area corners and line endpoints below come out one larger.
 */
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <utility>

#include "psx/present/record/RecordGeometry.h"
#include "support/record_entries.h"

namespace {

using namespace psx::present;
using namespace testsupport;
using psx::gpu::RecordCanvas;
using psx::gpu::RecordRect;
using psx::gpu::VramRect;

TEST(RecordGeometry, ClampedVramRectCutsAtTheEdgesWithoutOverflow) {
    struct Case {
        VramRect in;
        RecordRect out;
    };
    // VramRect is x, y, width, height. {-10, 500, 30, 40} spans x -10..20 and y 500..540, which
    // are cut to 0..20 and 500..512. INT_MAX sizes must not overflow, and a negative width leaves
    // x1 equal to x0.
    const Case cases[] = {
        {{-10, 500, 30, 40}, {0, 500, 20, 512}},
        {{1100, 0, 10, 10}, {1024, 0, 1024, 10}},
        {{10, 20, INT_MAX, INT_MAX}, {10, 20, 1024, 512}},
        {{INT_MIN, INT_MIN, INT_MAX, INT_MAX}, {0, 0, 0, 0}},
        {{5, 5, -3, 4}, {5, 5, 5, 9}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx::gpu::clampedVramRect(c.in), c.out) << c.in.x << "," << c.in.y;
    }
}

TEST(RecordGeometry, OverlapIsDecidedByTheFourComparisonsAlone) {
    // Touching edges do not overlap, while a zero-width rect at x 5 inside another does, because
    // only the four strict comparisons decide.
    EXPECT_FALSE(psx::gpu::rectsOverlap({0, 0, 10, 10}, {10, 0, 20, 10}));
    EXPECT_FALSE(psx::gpu::rectsOverlap({0, 0, 10, 10}, {0, 10, 10, 20}));
    EXPECT_TRUE(psx::gpu::rectsOverlap({5, 0, 5, 10}, {0, 0, 10, 10}));
    EXPECT_TRUE(psx::gpu::rectsOverlap({9, 9, 11, 11}, {0, 0, 10, 10}));
}

TEST(RecordGeometry, ExtentsOfSpritesAndPolygons) {
    DrawPrimitive flipped = sprite(100, 50, 16, 16);
    flipped.flipU = true;
    flipped.vertices[0].u = 20;
    flipped.vertices[0].v = 30;
    // With flipU the texels run down 16 from u 20, so the box is 5..21; the screen bounds ignore
    // the flip.
    EXPECT_EQ(psx::gpu::texelBox(flipped), (RecordRect{5, 30, 21, 46}));
    EXPECT_EQ(psx::gpu::primitiveBounds(flipped), (RecordRect{100, 50, 116, 66}));

    DrawPrimitive polygon = triangle(10, 20);
    polygon.vertices[1].u = 255;
    polygon.vertices[2].v = 7;
    // A polygon's texel box runs from the smallest to one past the largest u and v: u up to 255
    // and v up to 7 give 256 and 8.
    EXPECT_EQ(psx::gpu::texelBox(polygon), (RecordRect{0, 0, 256, 8}));
    EXPECT_EQ(psx::gpu::primitiveBounds(polygon), (RecordRect{10, 20, 41, 61}));

    polygon.state.drawAreaX0 = 20;
    polygon.state.drawAreaY1 = 39;
    // drawBounds clips the bounds to the inclusive draw area, so drawAreaY1 39 ends at 40. A draw
    // area starting right of the shape leaves an empty rect, and a sprite at y -5 is also cut to
    // VRAM at 0 and at 1024.
    EXPECT_EQ(psx::gpu::drawBounds(polygon), (RecordRect{20, 20, 41, 40}));
    polygon.state.drawAreaX0 = 500;
    EXPECT_EQ(psx::gpu::drawBounds(polygon), (RecordRect{}));
    EXPECT_EQ(psx::gpu::drawBounds(sprite(1020, -5, 16, 16)), (RecordRect{1020, 0, 1024, 11}));
}

// Builds a four-vertex polygon from triangle(), setting only the corner positions, in the given
// order.
DrawPrimitive quad(std::array<std::pair<int, int>, 4> corners) {
    DrawPrimitive primitive = triangle();
    primitive.vertexCount = 4;
    for (std::size_t i = 0; i < 4; ++i) {
        primitive.vertices[i] = {.x = corners[i].first, .y = corners[i].second};
    }
    return primitive;
}

TEST(RecordGeometry, AQuadIsAnAxisRectangleInAnyVertexOrderUntilAnOffsetBreaksIt) {
    // The same corners in two orders give one rect, with the far corners 50 and 60 used directly
    // as x1 and y1.
    for (const auto& corners : {std::array<std::pair<int, int>, 4>{{{10, 20}, {50, 20}, {10, 60}, {50, 60}}},
                                std::array<std::pair<int, int>, 4>{{{50, 60}, {10, 20}, {50, 20}, {10, 60}}}}) {
        const auto found = psx::gpu::axisRectangle(quad(corners));
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->rect, (RecordRect{10, 20, 50, 60}));
    }

    DrawPrimitive shifted = quad({{{10, 20}, {50, 20}, {10, 60}, {50, 60}}});
    // A sub-pixel shift on one right vertex stops the shape from being a rectangle; shifting both
    // right vertices by 0.25 keeps it one and reports that as the right offset.
    shifted.vertices[1].subX = 0.25f;
    EXPECT_FALSE(psx::gpu::axisRectangle(shifted).has_value());
    shifted.vertices[3].subX = 0.25f;
    const auto offset = psx::gpu::axisRectangle(shifted);
    ASSERT_TRUE(offset.has_value());
    EXPECT_EQ(offset->rightOffset, 0.25f);
    EXPECT_EQ(offset->leftOffset, 0.0f);

    // Zero height, a corner out of line and a repeated corner are all refused.
    EXPECT_FALSE(psx::gpu::axisRectangle(quad({{{10, 20}, {50, 20}, {10, 20}, {50, 20}}})).has_value());
    EXPECT_FALSE(psx::gpu::axisRectangle(quad({{{10, 20}, {50, 20}, {10, 60}, {51, 60}}})).has_value());
    EXPECT_FALSE(psx::gpu::axisRectangle(quad({{{10, 20}, {50, 20}, {10, 60}, {10, 60}}})).has_value());
    EXPECT_FALSE(psx::gpu::axisRectangle(triangle()).has_value());
}

TEST(RecordGeometry, OnlyUnplacedStraightLinesAreAxisRectangles) {
    DrawPrimitive line = triangle();
    line.kind = PrimitiveKind::line;
    line.vertexCount = 2;
    line.vertices[0] = {.x = 30, .y = 40};
    line.vertices[1] = {.x = 10, .y = 40};
    // A horizontal line from x 30 to 10 covers both end pixels, so it becomes the one-pixel-high
    // rect 10..31 by 40..41. A sub-pixel offset or a one-row slope means it is not straight.
    EXPECT_EQ(psx::gpu::axisRectangle(line)->rect, (RecordRect{10, 40, 31, 41}));
    line.vertices[1].subY = 0.5f;
    EXPECT_FALSE(psx::gpu::axisRectangle(line).has_value());
    line.vertices[1] = {.x = 10, .y = 41};
    EXPECT_FALSE(psx::gpu::axisRectangle(line).has_value());
    EXPECT_EQ(psx::gpu::axisRectangle(sprite(3, 4, 5, 6))->rect, (RecordRect{3, 4, 8, 10}));
}

TEST(RecordGeometry, WhatEachEntryWrites) {
    VramCopy inPlace = copy();
    inPlace.dstX = inPlace.srcX;
    // A copy onto its own source writes nothing new, and a read-back writes nothing. An upload
    // running past x 1024 is cut at the edge rather than wrapped.
    EXPECT_FALSE(psx::gpu::entryWrittenRect(inPlace).has_value());
    EXPECT_EQ(psx::gpu::entryWrittenRect(copy()), (RecordRect{64, 0, 80, 16}));
    EXPECT_FALSE(psx::gpu::entryWrittenRect(ReadBackTexture{.width = 4, .height = 4}).has_value());
    EXPECT_EQ(psx::gpu::entryWrittenRect(VramUpload{.x = 1016, .y = 0, .width = 16, .height = 2}),
              (RecordRect{1016, 0, 1024, 2}));
    // fill() covers pixel 15,15 but stops before x 16.
    EXPECT_TRUE(psx::gpu::entryWritesRect(fill(), {15, 15, 16, 16}));
    EXPECT_FALSE(psx::gpu::entryWritesRect(fill(), {16, 0, 32, 16}));
}

TEST(RecordGeometry, TheDrawAreaSpansABufferOnlyEdgeToEdge) {
    const RecordDrawState state{.drawAreaX0 = 0, .drawAreaY0 = 240, .drawAreaX1 = 319, .drawAreaY1 = 479};
    // The draw-area corners are inclusive, so 0..319 by 240..479 spans exactly the buffer 0..320
    // by 240..480; a buffer one pixel wider or the other half of VRAM does not match.
    EXPECT_TRUE(psx::gpu::drawAreaSpansBuffer(state, {0, 240, 320, 480}));
    EXPECT_FALSE(psx::gpu::drawAreaSpansBuffer(state, {0, 240, 321, 480}));
    EXPECT_FALSE(psx::gpu::drawAreaSpansBuffer(state, {0, 0, 320, 240}));
    EXPECT_FALSE(psx::gpu::drawAreaSpansBuffer(state, {0, 480, 320, 720}));
}

TEST(RecordGeometry, ACropCanvasShowsTheCentredBand) {
    const RecordCanvas canvas = psx::gpu::cropCanvas({0, 0, 320, 240}, 3, 4, 2);
    // The band keeps the full width and 180 centred rows of the 240, cutting 30 from the top and
    // 30 from the bottom.
    EXPECT_EQ(canvas.area, (RecordRect{0, 30, 320, 210}));
    EXPECT_EQ(canvas.cropScale, 8);
    EXPECT_EQ(canvas.uiScale, 6);
    EXPECT_EQ(canvas.uiOriginX, -320);
    EXPECT_EQ(canvas.uiOriginY, 0);
    EXPECT_EQ(canvas.uiArea, (RecordRect{0, 0, 320, 240}));
    EXPECT_TRUE(canvas.isCrop());
    EXPECT_EQ(canvas.margin, 0);

    const RecordCanvas moved = psx::gpu::cropCanvas({320, 16, 640, 256}, 3, 4, 2);
    // The UI origin moves by uiScale times the area's offset: 6 * 320 - 320 and 6 * 16.
    EXPECT_EQ(moved.uiOriginX, 6 * 320 - 320);
    EXPECT_EQ(moved.uiOriginY, 6 * 16);

    RecordCanvas plain;
    plain.area = {0, 0, 320, 240};
    plain.margin = 40;
    // A plain canvas survives only when the width and margin given match its own; with a margin of
    // 0 it does not survive even then.
    EXPECT_TRUE(psx::gpu::canvasSurvives(plain, 320, 40));
    EXPECT_FALSE(psx::gpu::canvasSurvives(plain, 320, 32));
    EXPECT_FALSE(psx::gpu::canvasSurvives(plain, 256, 40));
    plain.margin = 0;
    EXPECT_FALSE(psx::gpu::canvasSurvives(plain, 320, 0));
}

}  // namespace
