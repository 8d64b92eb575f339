#pragma once

#include <vector>

#include "distfield/Contour.h"

namespace distfield {

// A glyph's outline: contours filled by the non-zero rule.
class Shape {
public:
    std::vector<Contour> contours;

    // Readies the shape for edge coloring: a contour of one edge is cut into
    // three, so that it can carry three colors.
    void normalize();
    // The exact bounds of all edges; empty for a shape without edges.
    Bounds getBounds() const;
    // The sum of all contours' winding numbers around a point.
    int windingAt(Vector2 point) const;
};

}  // namespace distfield
