#include "distfield/RowCrossings.h"

#include <algorithm>

namespace distfield {

RowCrossings::RowCrossings(const Shape& shape, double y) {
    for (std::size_t c = 0; c < shape.contours.size(); ++c) {
        for (const EdgeSegment& edge : shape.contours[c].edges) {
            double xs[3];
            int dirs[3];
            const int count = edge.scanlineCrossings(y, xs, dirs);
            for (int i = 0; i < count; ++i) {
                crossings_.push_back({xs[i], dirs[i], static_cast<int>(c)});
            }
        }
    }
    std::sort(crossings_.begin(), crossings_.end(), [](const Crossing& a, const Crossing& b) { return a.x < b.x; });
}

RowWalk::RowWalk(const RowCrossings& row, std::size_t contourCount)
    : crossings_(row.crossings()), contourWindings_(contourCount, 0) {
    // Windings are counted from the right, as a ray to the right sees them,
    // so that an unclosed stray edge cannot leave the far left filled.
    for (const RowCrossings::Crossing& crossing : crossings_) {
        winding_ += crossing.direction;
        contourWindings_[crossing.contour] += crossing.direction;
    }
}

void RowWalk::advanceTo(double x) {
    while (next_ < crossings_.size() && crossings_[next_].x < x) {
        const RowCrossings::Crossing& crossing = crossings_[next_++];
        winding_ -= crossing.direction;
        contourWindings_[crossing.contour] -= crossing.direction;
    }
}

}  // namespace distfield
