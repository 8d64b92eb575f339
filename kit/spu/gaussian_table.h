#pragma once

#include <array>
#include <cstdint>

namespace kit::spu {

// The voices' 4-tap interpolation kernel, 512 entries in 1.15 fixed point.
// At phase i (0-255, the fraction between the second and third of four
// samples a, b, c, d) the output is
//   (t[255 - i] a + t[511 - i] b + t[256 + i] c + t[i] d) >> 15.
// The hardware's kernel is a Gaussian-shaped smoothing window that leans on
// the middle two samples and never quite passes through them; we take the
// cubic B-spline, the polynomial form of that bell, sampled at the middle of
// each of the 256 phases, so every phase's four weights sum to 1.0.
namespace detail {

constexpr double bspline(double distance) {
    const double t = distance < 0 ? -distance : distance;
    if (t < 1) {
        return (4 - 6 * t * t + 3 * t * t * t) / 6;
    }
    if (t < 2) {
        return (2 - t) * (2 - t) * (2 - t) / 6;
    }
    return 0;
}

constexpr std::array<std::int16_t, 512> makeGaussianTable() {
    std::array<std::int16_t, 512> table{};
    for (int j = 0; j < 512; ++j) {
        table[j] = static_cast<std::int16_t>(bspline((511.5 - j) / 256) * 32768 + 0.5);
    }
    return table;
}

}  // namespace detail

inline constexpr std::array<std::int16_t, 512> kGaussianTable = detail::makeGaussianTable();

}  // namespace kit::spu
