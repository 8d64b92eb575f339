#include "distfield/Contour.h"

#include <algorithm>

namespace distfield {

namespace {

// Points per edge of the polygon that stands in for a curve's area.
constexpr int kAreaSamples = 8;

}  // namespace

void Contour::extendBounds(Bounds& bounds) const {
    for (const EdgeSegment& edge : edges) {
        edge.extendBounds(bounds);
    }
}

int Contour::orientation() const {
    double twiceArea = 0;
    for (const EdgeSegment& edge : edges) {
        Vector2 previous = edge.start();
        const int samples = edge.kind() == EdgeSegment::Kind::linear ? 1 : kAreaSamples;
        for (int i = 1; i <= samples; ++i) {
            const Vector2 next = edge.point(static_cast<double>(i) / samples);
            twiceArea += cross(previous, next);
            previous = next;
        }
    }
    return twiceArea > 0 ? 1 : twiceArea < 0 ? -1 : 0;
}

int Contour::windingAt(Vector2 point) const {
    int winding = 0;
    for (const EdgeSegment& edge : edges) {
        double xs[3];
        int dirs[3];
        const int count = edge.scanlineCrossings(point.y, xs, dirs);
        for (int i = 0; i < count; ++i) {
            if (xs[i] > point.x) {
                winding += dirs[i];
            }
        }
    }
    // A loop turning counter-clockwise around the point crosses the ray to
    // its right going upwards.
    return winding;
}

void Contour::reverse() {
    std::reverse(edges.begin(), edges.end());
    for (EdgeSegment& edge : edges) {
        edge.reverse();
    }
}

}  // namespace distfield
