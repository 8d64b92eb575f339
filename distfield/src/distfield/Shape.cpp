/*
 * Whole-shape queries built by folding over every contour. Bounds grow contour by contour from an
 * empty start, and winding numbers are summed, so two overlapping contours of the same direction
 * give 2.
 */
#include "distfield/Shape.h"

namespace distfield {

void Shape::normalize() {
    for (Contour& contour : contours) {
        // Contours of two or more edges, and empty ones, are left as they are.
        if (contour.edges.size() == 1) {
            const auto parts = contour.edges.front().splitInThirds();
            contour.edges.assign(parts.begin(), parts.end());
        }
    }
}

Bounds Shape::getBounds() const {
    Bounds bounds;
    for (const Contour& contour : contours) {
        contour.extendBounds(bounds);
    }
    return bounds;
}

int Shape::windingAt(Vector2 point) const {
    int winding = 0;
    for (const Contour& contour : contours) {
        winding += contour.windingAt(point);
    }
    return winding;
}

}  // namespace distfield
