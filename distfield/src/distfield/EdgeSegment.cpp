/*
 * Geometry of one edge, a line or a quadratic or cubic Bézier held as up to four control points.
 * It evaluates points and tangents, bounds the edge, counts scanline crossings, and reverses or
 * splits it. signedDistance finds the nearest point to an origin and reports its parameter through
 * `param`. When that parameter is an end, toPseudoDistance can replace the result with the
 * distance to the tangent extended past that end. Distances are positive when the origin lies to
 * the left of the edge's direction.
 */
#include "distfield/EdgeSegment.h"

#include <cmath>

#include "distfield/Equations.h"

namespace distfield {

namespace {

// Starting points and Newton steps of the nearest-point search on cubics.
constexpr int kCubicSearchStarts = 4;
constexpr int kCubicSearchSteps = 4;

// Zero maps to -1, so an origin exactly on the tangent line counts as negative.
double signOf(double value) { return value > 0 ? 1 : -1; }

// The distance to an end point, with the edge's direction there for the
// side and the tie-breaking cosine.
SignedDistance endDistance(Vector2 endPoint, Vector2 direction, Vector2 origin) {
    // Direction (1,0), end (0,0), origin (3,4): the cross product is 4, so the distance is +5 and
    // the cosine is 3/5 = 0.6.
    const Vector2 toOrigin = origin - endPoint;
    return {signOf(cross(direction, toOrigin)) * toOrigin.length(),
            std::fabs(dot(direction.normalized(), toOrigin.normalized()))};
}

}  // namespace

void Bounds::include(Vector2 p) {
    // On an empty box the point becomes the whole box instead of being compared with unset sides.
    if (empty()) {
        left = right = p.x;
        bottom = top = p.y;
        return;
    }
    left = std::min(left, p.x);
    right = std::max(right, p.x);
    bottom = std::min(bottom, p.y);
    top = std::max(top, p.y);
}

// Control points a kind does not use stay default vectors.
EdgeSegment::EdgeSegment(Kind kind, std::array<Vector2, 4> points, EdgeColor edgeColor)
    : color(edgeColor), kind_(kind), p_(points) {}

EdgeSegment EdgeSegment::line(Vector2 p0, Vector2 p1, EdgeColor color) {
    return EdgeSegment(Kind::linear, {p0, p1, {}, {}}, color);
}

EdgeSegment EdgeSegment::quadratic(Vector2 p0, Vector2 p1, Vector2 p2, EdgeColor color) {
    return EdgeSegment(Kind::quadratic, {p0, p1, p2, {}}, color);
}

EdgeSegment EdgeSegment::cubic(Vector2 p0, Vector2 p1, Vector2 p2, Vector2 p3, EdgeColor color) {
    return EdgeSegment(Kind::cubic, {p0, p1, p2, p3}, color);
}

Vector2 EdgeSegment::point(double t) const {
    switch (kind_) {
        case Kind::linear:
            return lerp(p_[0], p_[1], t);
        case Kind::quadratic:
            // De Casteljau evaluation: repeated linear interpolation between the control points.
            return lerp(lerp(p_[0], p_[1], t), lerp(p_[1], p_[2], t), t);
        case Kind::cubic: {
            const Vector2 mid = lerp(p_[1], p_[2], t);
            return lerp(lerp(lerp(p_[0], p_[1], t), mid, t), lerp(mid, lerp(p_[2], p_[3], t), t), t);
        }
    }
    return {};
}

Vector2 EdgeSegment::direction(double t) const {
    switch (kind_) {
        case Kind::linear:
            return p_[1] - p_[0];
        case Kind::quadratic: {
            const Vector2 d = lerp(p_[1] - p_[0], p_[2] - p_[1], t);
            // The derivative vanishes only where control points coincide, e.g. p1 == p0 at t = 0.
            // The chord p2 - p0 then gives the tangent there.
            return d == Vector2{} ? p_[2] - p_[0] : d;
        }
        case Kind::cubic: {
            const Vector2 d = lerp(lerp(p_[1] - p_[0], p_[2] - p_[1], t), lerp(p_[2] - p_[1], p_[3] - p_[2], t), t);
            // Only the ends get a fallback: p2 - p0 at t = 0 when p1 == p0, and p3 - p1 at t = 1
            // when p3 == p2. A zero derivative inside the curve is returned as is.
            if (d == Vector2{}) {
                if (t == 0) {
                    return p_[2] - p_[0];
                }
                if (t == 1) {
                    return p_[3] - p_[1];
                }
            }
            return d;
        }
    }
    return {};
}

SignedDistance EdgeSegment::signedDistance(Vector2 origin, double& param) const {
    switch (kind_) {
        case Kind::linear: {
            const Vector2 ab = p_[1] - p_[0];
            const Vector2 aq = origin - p_[0];
            const double lengthSquared = dot(ab, ab);
            // Projection onto the line as a fraction of its length; a zero-length line gives 0.
            // Example: a=(0,0), b=(4,0), origin (1,2) gives param 4/16 = 0.25, ortho = 8/4 = 2 and
            // a nearer-end distance of √5, so the result is 2.
            param = lengthSquared > 0 ? dot(aq, ab) / lengthSquared : 0;
            if (param > 0 && param < 1) {
                const double ortho = cross(ab, aq) / std::sqrt(lengthSquared);
                const double toNearerEnd = (origin - (param > 0.5 ? p_[1] : p_[0])).length();
                if (std::fabs(ortho) <= toNearerEnd) {
                    return {ortho, 0};
                }
            }
            // Outside the open interval the parameter snaps to the nearer end: -0.5 becomes 0 and
            // 1.3 becomes 1.
            param = param > 0.5 ? 1 : 0;
            return endDistance(param == 1 ? p_[1] : p_[0], ab, origin);
        }
        case Kind::quadratic: {
            // Nearest points: roots of (B(t) - origin) · B'(t) = 0.
            const Vector2 qa = p_[0] - origin;
            const Vector2 ab = p_[1] - p_[0];
            const Vector2 br = p_[2] - p_[1] - ab;
            double roots[3];
            const int count =
                solveCubic(roots, dot(br, br), 3 * dot(ab, br), 2 * dot(ab, ab) + dot(qa, br), dot(qa, ab));
            // Starting from the nearer end covers curves whose nearest point is an end or that
            // have no root inside (0,1).
            SignedDistance best = nearerEnd(origin, param);
            for (int i = 0; i < count; ++i) {
                const double t = roots[i];
                if (t > 0 && t < 1) {
                    const Vector2 toOrigin = origin - point(t);
                    const double distance = toOrigin.length();
                    // An interior point as near as the current best replaces it and carries cosine
                    // 0.
                    if (distance <= std::fabs(best.distance)) {
                        best = {signOf(cross(direction(t), toOrigin)) * distance, 0};
                        param = t;
                    }
                }
            }
            return best;
        }
        case Kind::cubic: {
            SignedDistance best = nearerEnd(origin, param);
            // Newton's method on (B(t) - origin) · B'(t) from several starts.
            const Vector2 ab = p_[1] - p_[0];
            const Vector2 br = p_[2] - p_[1] - ab;
            // These give the power form B(t) = p0 + 3t·ab + 3t²·br + t³·as used for qe below.
            const Vector2 as = (p_[3] - p_[2]) - (p_[2] - p_[1]) - br;
            // Five starts, at t = 0, 0.25, 0.5, 0.75 and 1.
            for (int start = 0; start <= kCubicSearchStarts; ++start) {
                double t = static_cast<double>(start) / kCubicSearchStarts;
                for (int step = 0; step < kCubicSearchSteps; ++step) {
                    const Vector2 qe = p_[0] + 3 * t * ab + 3 * t * t * br + t * t * t * as - origin;
                    const Vector2 d1 = 3 * ab + 6 * t * br + 3 * t * t * as;
                    const Vector2 d2 = 6 * br + 6 * t * as;
                    // The derivative of qe·d1, so the next line is a Newton step towards a root of
                    // qe·d1.
                    const double slope = dot(d1, d1) + dot(qe, d2);
                    if (slope == 0) {
                        break;
                    }
                    t -= dot(qe, d1) / slope;
                    // A start is abandoned once it leaves (0,1); the ends are already covered by
                    // nearerEnd.
                    if (!(t > 0 && t < 1)) {
                        break;
                    }
                    const Vector2 toOrigin = origin - point(t);
                    const double distance = toOrigin.length();
                    if (distance < std::fabs(best.distance)) {
                        best = {signOf(cross(direction(t), toOrigin)) * distance, 0};
                        param = t;
                    }
                }
            }
            return best;
        }
    }
    return {};
}

SignedDistance EdgeSegment::nearerEnd(Vector2 origin, double& param) const {
    const Vector2 toStart = origin - start();
    const Vector2 toEnd = origin - end();
    // The end wins only when strictly nearer; an origin equidistant from both ends gets the start.
    param = dot(toEnd, toEnd) < dot(toStart, toStart) ? 1 : 0;
    return endDistance(param == 1 ? end() : start(), direction(param), origin);
}

void EdgeSegment::toPseudoDistance(SignedDistance& distance, Vector2 origin, double param) const {
    // A parameter at or below 0 means the start and one at or above 1 means the end. Anything
    // between returns without change.
    const bool atStart = param <= 0;
    if (!atStart && param < 1) {
        return;
    }
    const Vector2 endPoint = atStart ? start() : end();
    const Vector2 dir = direction(atStart ? 0 : 1).normalized();
    const Vector2 toOrigin = origin - endPoint;
    const double along = dot(toOrigin, dir);
    // Only an origin beyond the end along its tangent is affected. Line (0,0)–(1,0), origin
    // (-2,1), param 0: along = -2 and pseudo = 1, which replaces the true √5.
    if (atStart ? along < 0 : along > 0) {
        const double pseudo = cross(dir, toOrigin);
        if (std::fabs(pseudo) <= std::fabs(distance.distance)) {
            distance = {pseudo, 0};
        }
    }
}

void EdgeSegment::extendBounds(Bounds& bounds) const {
    bounds.include(start());
    bounds.include(end());
    // Interior extremes: roots of each axis's derivative.
    for (int axis = 0; axis < 2; ++axis) {
        auto c = [&](int i) { return axis == 0 ? p_[i].x : p_[i].y; };
        double roots[2];
        int count = 0;
        if (kind_ == Kind::quadratic) {
            const double denominator = c(0) - 2 * c(1) + c(2);
            if (denominator != 0) {
                roots[count++] = (c(0) - c(1)) / denominator;
            }
        } else if (kind_ == Kind::cubic) {
            const double a = -c(0) + 3 * c(1) - 3 * c(2) + c(3);
            const double b = 2 * (c(0) - 2 * c(1) + c(2));
            const double k = c(1) - c(0);
            // A negative result from solveQuadratic counts as no roots.
            count = std::max(solveQuadratic(roots, a, b, k), 0);
        }
        for (int i = 0; i < count; ++i) {
            if (roots[i] > 0 && roots[i] < 1) {
                bounds.include(point(roots[i]));
            }
        }
    }
}

int EdgeSegment::scanlineCrossings(double y, double xs[3], int dirs[3]) const {
    double roots[3];
    int count = 0;
    switch (kind_) {
        case Kind::linear:
            // The half-open test counts a line at its lower end but not its upper one, so a
            // scanline through a vertex shared by two edges crosses once. A horizontal line never
            // crosses.
            if ((p_[0].y <= y && y < p_[1].y) || (p_[1].y <= y && y < p_[0].y)) {
                roots[0] = (y - p_[0].y) / (p_[1].y - p_[0].y);
                count = 1;
            }
            break;
        case Kind::quadratic:
            // The roots of B_y(t) = y in power form.
            count = solveQuadratic(roots, p_[0].y - 2 * p_[1].y + p_[2].y, 2 * (p_[1].y - p_[0].y), p_[0].y - y);
            break;
        case Kind::cubic:
            count = solveCubic(roots, -p_[0].y + 3 * p_[1].y - 3 * p_[2].y + p_[3].y,
                               3 * (p_[0].y - 2 * p_[1].y + p_[2].y), 3 * (p_[1].y - p_[0].y), p_[0].y - y);
            break;
    }
    int found = 0;
    for (int i = 0; i < count; ++i) {
        const double t = roots[i];
        // Curves keep roots in [0,1), the same half-open rule as lines; the lines were already
        // filtered by the y test.
        if (kind_ != Kind::linear && !(t >= 0 && t < 1)) {
            continue;
        }
        const double dy = direction(t).y;
        if (dy == 0) {
            continue;  // touching the line without crossing it
        }
        xs[found] = point(t).x;
        // +1 for an upward crossing and -1 for a downward one, which windingAt sums.
        dirs[found] = dy > 0 ? 1 : -1;
        ++found;
    }
    return found;
}

void EdgeSegment::reverse() {
    const int last = controlCount();
    // Swaps p_[i] with p_[last - i] over the first half; with an odd count the middle point stays.
    for (int i = 0; i < (last + 1) / 2; ++i) {
        std::swap(p_[i], p_[last - i]);
    }
}

EdgeSegment EdgeSegment::piece(double t0, double t1) const {
    // The piece's inner control points lie along the exact derivative at its
    // ends, scaled to the piece's share of the parameter.
    const double span = t1 - t0;
    switch (kind_) {
        case Kind::linear:
            return line(point(t0), point(t1), color);
        case Kind::quadratic: {
            const Vector2 derivative = 2 * lerp(p_[1] - p_[0], p_[2] - p_[1], t0);
            return quadratic(point(t0), point(t0) + (span / 2) * derivative, point(t1), color);
        }
        case Kind::cubic: {
            auto derivative = [&](double t) {
                return 3 * lerp(lerp(p_[1] - p_[0], p_[2] - p_[1], t), lerp(p_[2] - p_[1], p_[3] - p_[2], t), t);
            };
            return cubic(point(t0), point(t0) + (span / 3) * derivative(t0), point(t1) - (span / 3) * derivative(t1),
                         point(t1), color);
        }
    }
    return *this;
}

std::array<EdgeSegment, 3> EdgeSegment::splitInThirds() const {
    // colorTeardrop splits every edge of a contour with fewer than three edges this way, so each
    // of its three color runs gets an edge.
    return {piece(0, 1.0 / 3), piece(1.0 / 3, 2.0 / 3), piece(2.0 / 3, 1)};
}

}  // namespace distfield
