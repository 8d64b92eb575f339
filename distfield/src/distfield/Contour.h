#pragma once

#include <vector>

#include "distfield/EdgeSegment.h"

namespace distfield {

// A closed loop of edges, each starting where the previous one ends.
class Contour {
public:
    std::vector<EdgeSegment> edges;

    void extendBounds(Bounds& bounds) const;
    // +1 when the loop runs counter-clockwise (y up), -1 clockwise, 0 when it
    // encloses no area.
    int orientation() const;
    // The loop's winding number around a point: the signed count of its
    // crossings of the horizontal ray from the point to the right.
    int windingAt(Vector2 point) const;
    void reverse();
};

}  // namespace distfield
