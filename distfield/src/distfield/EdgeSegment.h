#pragma once

#include <array>

#include "distfield/EdgeColor.h"
#include "distfield/SignedDistance.h"
#include "distfield/Vector2.h"

namespace distfield {

// Axis-aligned bounds; an empty box has left > right.
struct Bounds {
    double left = 1;
    double bottom = 1;
    double right = -1;
    double top = -1;

    bool empty() const { return left > right; }
    void include(Vector2 p);
};

// One piece of a contour: a line, a quadratic or a cubic Bézier curve.
class EdgeSegment {
public:
    enum class Kind : unsigned char {
        linear,
        quadratic,
        cubic
    };

    static EdgeSegment line(Vector2 p0, Vector2 p1, EdgeColor color = EdgeColor::white);
    static EdgeSegment quadratic(Vector2 p0, Vector2 p1, Vector2 p2, EdgeColor color = EdgeColor::white);
    static EdgeSegment cubic(Vector2 p0, Vector2 p1, Vector2 p2, Vector2 p3, EdgeColor color = EdgeColor::white);

    Kind kind() const { return kind_; }
    EdgeColor color = EdgeColor::white;

    Vector2 point(double t) const;
    // The derivative at t; at an end whose control point coincides with it,
    // the direction towards the next distinct point instead of zero.
    Vector2 direction(double t) const;
    Vector2 start() const { return p_[0]; }
    Vector2 end() const { return p_[controlCount()]; }

    // The true distance from `origin` to the segment, signed positive when
    // origin lies left of the segment's direction; `param` receives the
    // parameter of the nearest point (0 or 1 when it is an end).
    SignedDistance signedDistance(Vector2 origin, double& param) const;
    // Past an end, measures from the line that continues the segment along
    // its end direction, when that is nearer than the true distance; the
    // channels use this so that corners stay sharp.
    void toPseudoDistance(SignedDistance& distance, Vector2 origin, double param) const;

    // Exact bounds of the curve, not of its control points.
    void extendBounds(Bounds& bounds) const;
    // The parameters in [0, 1) where the segment crosses the horizontal line
    // at y, with the sign of dy/dt there (+1 upwards); returns the count.
    int scanlineCrossings(double y, double xs[3], int dirs[3]) const;

    void reverse();
    // The segment cut into three consecutive pieces, same color.
    std::array<EdgeSegment, 3> splitInThirds() const;
    // The piece of the segment between parameters t0 and t1.
    EdgeSegment piece(double t0, double t1) const;

private:
    // The last control point's index: 1, 2 or 3.
    int controlCount() const { return static_cast<int>(kind_) + 1; }

    EdgeSegment(Kind kind, std::array<Vector2, 4> points, EdgeColor edgeColor);
    // The distance to the nearer end point, its parameter in `param`.
    SignedDistance nearerEnd(Vector2 origin, double& param) const;

    Kind kind_;
    std::array<Vector2, 4> p_;
};

}  // namespace distfield
