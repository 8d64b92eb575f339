#pragma once

#include <array>
#include <optional>

// Blends two 3x3 linear transforms so that the rotation turns along the
// shorter arc at constant angular speed while scale and shear change
// linearly. A plain element-wise blend would shrink an object mid-turn.
namespace keplin::rotation {

using Matrix = std::array<std::array<double, 3>, 3>;  // rows first

// t = 0 gives a, t = 1 gives b; t outside [0, 1] extrapolates. Empty when
// either input is nearly singular or only one of them mirrors: the caller
// then falls back to an element-wise blend.
std::optional<Matrix> between(const Matrix& a, const Matrix& b, double t);

}  // namespace keplin::rotation
