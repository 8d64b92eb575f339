#pragma once

#include <cmath>
#include <limits>

namespace distfield {

// A distance to an edge, positive on the edge's left, with the absolute
// cosine between the edge's direction and the way to the point: of two equal
// distances (at a shared corner) the edge met more squarely is the nearer.
struct SignedDistance {
    double distance = -std::numeric_limits<double>::max();
    double dot = 1;

    friend bool operator<(const SignedDistance& a, const SignedDistance& b) {
        const double da = std::fabs(a.distance);
        const double db = std::fabs(b.distance);
        return da < db || (da == db && a.dot < b.dot);
    }
};

}  // namespace distfield
