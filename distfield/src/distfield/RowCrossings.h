#pragma once

#include <vector>

#include "distfield/Shape.h"

namespace distfield {

// Where a shape's edges cross one horizontal line, left to right, so that a
// walk along the line knows every contour's winding number at each point.
class RowCrossings {
public:
    struct Crossing {
        double x;
        int direction;  // +1 where the edge runs upwards
        int contour;
    };

    RowCrossings(const Shape& shape, double y);

    const std::vector<Crossing>& crossings() const { return crossings_; }

private:
    std::vector<Crossing> crossings_;
};

// Walks a row from left to right: `advanceTo(x)` takes in every crossing left
// of x, after which `winding()` and `contourWinding(c)` hold for the point x.
class RowWalk {
public:
    RowWalk(const RowCrossings& row, std::size_t contourCount);

    void advanceTo(double x);
    int winding() const { return winding_; }
    int contourWinding(std::size_t contour) const { return contourWindings_[contour]; }

private:
    const std::vector<RowCrossings::Crossing>& crossings_;
    std::size_t next_ = 0;
    int winding_ = 0;
    std::vector<int> contourWindings_;
};

}  // namespace distfield
