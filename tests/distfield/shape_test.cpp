/*
 * Checks distance-field shapes in two ways. A quadratic hump and the same curve raised to a cubic
 * must give the same bounds and, once normalized and colored the same way, the same MSDF medians
 * texel by texel. Simple edge coloring must give every corner two colors that share exactly one
 * channel, give the same colors again for the same seed, and leave a loop with no corner white.
 * The second test depends on normalize cutting a one-edge contour into three edges before
 * coloring.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "distfield/EdgeColoring.h"
#include "distfield/Generator.h"

namespace {

using namespace distfield;

// The fixture's hump, one quadratic from (0, 0) over (0.3, 0.6) to (0.6, 0)
// closed by the baseline, either as that quadratic or as the same curve
// raised to a cubic.
Shape hump(bool asCubic) {
    const Vector2 p0{0, 0}, control{0.3, 0.6}, p2{0.6, 0};
    Contour contour;
    if (asCubic) {
        // Degree elevation puts the cubic's controls at p0 + 2/3(control - p0) = (0.2, 0.4) and p2
        // + 2/3(control - p2) = (0.4, 0.4), so it traces exactly the quadratic's curve.
        contour.edges.push_back(
            EdgeSegment::cubic(p0, p0 + (2.0 / 3) * (control - p0), p2 + (2.0 / 3) * (control - p2), p2));
    } else {
        contour.edges.push_back(EdgeSegment::quadratic(p0, control, p2));
    }
    contour.edges.push_back(EdgeSegment::line(p2, p0));
    Shape shape;
    shape.contours.push_back(contour);
    return shape;
}

TEST(Shape, CubicsMeasureLikeTheQuadraticTheyRaise) {
    Shape quadratic = hump(false);
    Shape cubic = hump(true);
    for (Shape* shape : {&quadratic, &cubic}) {
        const Bounds bounds = shape->getBounds();
        // At t = 0.5 the quadratic's height is 0.25·0 + 0.5·0.6 + 0.25·0 = 0.3; taking the control
        // point's 0.6 as the top would fail here.
        EXPECT_NEAR(bounds.top, 0.3, 1e-12) << "exact bounds: half the control point's height";
        EXPECT_NEAR(bounds.left, 0.0, 1e-12);
        EXPECT_NEAR(bounds.right, 0.6, 1e-12);
        // Both shapes are normalized and colored with the same angle threshold and seed, so their
        // channels line up and only the curve kind differs between them.
        shape->normalize();
        edgeColoringSimple(*shape, 3.0, 0);
    }
    const Projection projection({40, 40}, {0.1, 0.1});
    const Range range{-0.05, 0.05};
    MSDFGeneratorConfig config;
    // Error correction is off so that correction can neither hide nor create a difference between
    // the two fields.
    config.errorCorrection.mode = ErrorCorrectionConfig::Mode::disabled;
    MsdfBitmap a(32, 20), b(32, 20);
    ASSERT_TRUE(generateMSDF(a, quadratic, projection, range, config));
    ASSERT_TRUE(generateMSDF(b, cubic, projection, range, config));
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            // The 1e-3 tolerance allows the quadratic and the cubic distance solutions to round
            // differently.
            EXPECT_NEAR(median(a(x, y)), median(b(x, y)), 1e-3) << x << ", " << y;
        }
    }
}

// Two colors meet well at a corner when they differ and share one channel.
bool separates(EdgeColor before, EdgeColor after) {
    // Colors are treated as channel bit masks: shared & (shared - 1) clears the lowest set bit, so
    // it is zero only when exactly one channel is shared; 0b011 against 0b110 shares 0b010 and
    // passes, while 0b111 against 0b011 shares two channels and fails.
    const unsigned shared = static_cast<unsigned>(before) & static_cast<unsigned>(after);
    return before != after && shared != 0 && (shared & (shared - 1)) == 0;
}

TEST(Shape, EdgeColoringSeparatesCornersAndRepeatsPerSeed) {
    // The hump (two corners), a square (four), a teardrop (one edge, one
    // corner) and a circle of four quadratics (no corner).
    Contour square;
    const Vector2 corners[4] = {{0, 0}, {0, 1}, {1, 1}, {1, 0}};
    for (int i = 0; i < 4; ++i) {
        square.edges.push_back(EdgeSegment::line(corners[i], corners[(i + 1) % 4]));
    }
    Contour teardrop;
    // One cubic that starts and ends at (0, 0): it leaves toward (1, 1) and arrives from (-1, 1),
    // so the two directions differ and the joint is a corner.
    teardrop.edges.push_back(EdgeSegment::cubic({0, 0}, {1, 1}, {-1, 1}, {0, 0}));
    Contour circle;
    const Vector2 points[4] = {{1, 0}, {0, 1}, {-1, 0}, {0, -1}};
    for (int i = 0; i < 4; ++i) {
        const Vector2 from = points[i], to = points[(i + 1) % 4];
        // The control from + to makes the tangents meet smoothly: at (0, 1) the curve arrives
        // along (-1, 0) and the next quadratic leaves along (-1, 0), so this loop has no corner.
        circle.edges.push_back(EdgeSegment::quadratic(from, from + to, to));
    }
    Shape shape = hump(false);
    // Contour order after the insert: 0 hump, 1 square, 2 teardrop, 3 circle; the index checks
    // below rely on it.
    shape.contours.insert(shape.contours.end(), {square, teardrop, circle});
    shape.normalize();
    ASSERT_EQ(shape.contours[2].edges.size(), 3u) << "a one-edge loop is cut into three";

    // The copy is taken before either coloring, so both runs start from the same uncolored edges.
    Shape again = shape;
    edgeColoringSimple(shape, 3.0, 7);
    edgeColoringSimple(again, 3.0, 7);
    for (std::size_t c = 0; c < shape.contours.size(); ++c) {
        const std::vector<EdgeSegment>& edges = shape.contours[c].edges;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_EQ(edges[i].color, again.contours[c].edges[i].color) << "same seed, same colors";
        }
    }
    // Only the hump and the square have a corner at every joint; (i + size - 1) % size wraps
    // around, so on the square i = 0 compares edge 3 with edge 0.
    for (std::size_t c = 0; c < 2; ++c) {
        const std::vector<EdgeSegment>& edges = shape.contours[c].edges;
        for (std::size_t i = 0; i < edges.size(); ++i) {
            EXPECT_TRUE(separates(edges[(i + edges.size() - 1) % edges.size()].color, edges[i].color))
                << "contour " << c << ", corner " << i;
        }
    }
    const std::vector<EdgeSegment>& drop = shape.contours[2].edges;
    EXPECT_TRUE(separates(drop.back().color, drop.front().color)) << "the teardrop's corner";
    for (const EdgeSegment& edge : shape.contours[3].edges) {
        EXPECT_EQ(edge.color, EdgeColor::white) << "no corner, all channels";
    }
}

}  // namespace
