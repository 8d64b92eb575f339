#pragma once

#include <array>
#include <cstdint>

#include "keplin/rotation.h"

namespace psx::cpu {
class Gte;
}

// Views a fraction t of the way between two sampled GTE views: rotations
// turn as rotations (an element-wise blend would shrink and shear the matrix
// mid-turn) and a camera's position moves on a straight line.
namespace psx::present {

// R11|R12, R13|R21, R22|R23, R31|R32, R33 (low halfword first); each element
// a signed 1.3.12 fixed-point value.
using RotationWords = std::array<std::uint32_t, 5>;
using Translation = std::array<std::int32_t, 3>;
// Registers 0-4 the rotation, 5-7 the translation, 8-31 the rest in the
// GTE's order, 31 the flag register.
using GteControl = std::array<std::uint32_t, 32>;

struct ViewTransform {
    RotationWords rotation{};
    Translation translation{};
};

GteControl readGteControl(const psx::cpu::Gte& gte);
// Registers 0-30 in order; the flag register is left alone.
void writeGteControl(psx::cpu::Gte& gte, const GteControl& control);

RotationWords rotationBetween(const RotationWords& a, const RotationWords& b, float t);
// Each of the ten halfwords (the unused high half of word 4 too) linearly.
RotationWords elementsBetween(const RotationWords& a, const RotationWords& b, float t);
// For matrices whose rows carry a scale: the directions turn, the later
// matrix's row lengths are kept.
RotationWords scaledRowsBetween(const RotationWords& a, const RotationWords& b, float t);
// The translation of a camera whose position moves straight from a's to b's
// while its rotation is `r`.
Translation viewTranslationBetween(const ViewTransform& a, const ViewTransform& b, const RotationWords& r, float t);
// The rotation and translation blended; every other register is b's.
GteControl blendGteControl(const GteControl& a, const GteControl& b, float t);

keplin::rotation::Matrix decode(const RotationWords& words);
// Elements rounded half away from zero and clamped to 16 bits.
RotationWords encode(const keplin::rotation::Matrix& m);

}  // namespace psx::present
