#pragma once

#include <cstdint>

#include "distfield/Shape.h"

namespace distfield {

// Colors the edges so that the two sides of every corner share exactly one
// channel: corners are where the direction turns by more than
// `angleThreshold` radians (or by 90 degrees or more). A contour without
// corners is white; the seed picks among equally good colorings, the same
// seed always the same one.
void edgeColoringSimple(Shape& shape, double angleThreshold, std::uint64_t seed);

}  // namespace distfield
