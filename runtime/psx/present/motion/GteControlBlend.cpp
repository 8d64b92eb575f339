/*
 * Blends GTE control-register views between two samples. readGteControl takes the control
 * registers from a saved GTE state, and writeGteControl writes registers 0-30 back. decode and
 * encode convert the five packed rotation words to and from a double matrix with 4096 as 1.0.
 * rotationBetween and scaledRowsBetween return an endpoint outright when t is outside (0, 1) or
 * the inputs are equal, try keplin::rotation::between, and fall back to a halfword-by-halfword
 * lerp when it yields nothing. blendGteControl combines that rotation with a linear translation.
 */
#include "psx/present/motion/GteControlBlend.h"

#include <algorithm>
#include <cmath>

#include "psx/cpu/Gte.h"

namespace psx::present {
namespace {

using keplin::rotation::Matrix;

constexpr double kOne = 4096.0;  // 1.0 in the GTE's 1.3.12 elements
constexpr unsigned kFlagRegister = 31;
constexpr unsigned kRotationRegisters = 5;
constexpr unsigned kTranslationRegister = 5;

// The nine elements' (word, shift) in the packed layout, row by row.
struct Slot {
    unsigned word;
    unsigned shift;
};
// R21 (row 1, column 0), for example, is the high half of word 1.
constexpr Slot kSlots[3][3] = {{{0, 0}, {0, 16}, {1, 0}}, {{1, 16}, {2, 0}, {2, 16}}, {{3, 0}, {3, 16}, {4, 0}}};

// The cast keeps 16 bits and reads them as signed, so a 0xFFFF half gives -1.
std::int16_t halfAt(const RotationWords& words, unsigned word, unsigned shift) {
    return static_cast<std::int16_t>(words[word] >> shift);
}

double lerp(double a, double b, double t) { return a + (b - a) * t; }

// std::nearbyint follows the current rounding mode; in the default nearest mode, ties go to even
// (2.5 gives 2), unlike encode's std::round.
std::int32_t rounded(double value) { return static_cast<std::int32_t>(std::nearbyint(value)); }

Matrix scaledRows(const Matrix& m, const std::array<double, 3>& scales) {
    Matrix out = m;
    for (int i = 0; i < 3; ++i) {
        for (double& element : out[i]) {
            element *= scales[i];
        }
    }
    return out;
}

}  // namespace

// In the raw register array the control registers follow the 32 data registers.
GteControl readGteControl(const psx::cpu::Gte& gte) {
    const psx::cpu::GteRawState raw = gte.saveRaw();
    GteControl control{};
    std::copy_n(raw.registers.begin() + 32, control.size(), control.begin());
    return control;
}

void writeGteControl(psx::cpu::Gte& gte, const GteControl& control) {
    for (unsigned r = 0; r < kFlagRegister; ++r) {
        gte.writeControl(r, control[r]);
    }
}

// 0x1000 decodes to 1.0 and 0xF800 to -0.5.
Matrix decode(const RotationWords& words) {
    Matrix m{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            m[i][j] = halfAt(words, kSlots[i][j].word, kSlots[i][j].shift) / kOne;
        }
    }
    return m;
}

RotationWords encode(const Matrix& m) {
    RotationWords words{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // 1.0 encodes as 4096. 8.0 would be 32768, which is clamped to 32767.
            const double element = std::clamp(std::round(m[i][j] * kOne), -32768.0, 32767.0);
            const auto half = static_cast<std::int32_t>(element);
            const Slot slot = kSlots[i][j];
            words[slot.word] |= (static_cast<std::uint32_t>(half) & 0xFFFF) << slot.shift;
        }
    }
    // R33 stands alone in word 4, sign-extended as the GTE reads it back.
    words[4] = static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<std::int16_t>(words[4])));
    return words;
}

RotationWords elementsBetween(const RotationWords& a, const RotationWords& b, float t) {
    RotationWords words{};
    for (std::size_t w = 0; w < words.size(); ++w) {
        // Each half is lerped on its own. A low half going from 100 to 200 at t = 0.25 gives 125.
        // Multiplying the high half by 65536 wraps a negative value into the top bits, so -1
        // becomes 0xFFFF0000.
        const std::int32_t low = rounded(lerp(halfAt(a, w, 0), halfAt(b, w, 0), t));
        const std::int32_t high = rounded(lerp(halfAt(a, w, 16), halfAt(b, w, 16), t));
        words[w] = static_cast<std::uint32_t>(high) * 65536u | (static_cast<std::uint32_t>(low) & 0xFFFF);
    }
    return words;
}

RotationWords rotationBetween(const RotationWords& a, const RotationWords& b, float t) {
    if (t <= 0) {
        return a;
    }
    // Equal inputs return b unchanged, skipping the decode/encode round trip and its rounding.
    if (t >= 1 || a == b) {
        return b;
    }
    if (const auto m = keplin::rotation::between(decode(a), decode(b), t)) {
        return encode(*m);
    }
    return elementsBetween(a, b, t);
}

RotationWords scaledRowsBetween(const RotationWords& a, const RotationWords& b, float t) {
    if (t <= 0) {
        return a;
    }
    if (t >= 1 || a == b) {
        return b;
    }
    Matrix ma = decode(a);
    Matrix mb = decode(b);
    std::array<double, 3> lengthsB{};
    // Each row is scaled to unit length before turning. A zero-length row cannot be, so the whole
    // blend falls back to elements.
    for (int i = 0; i < 3; ++i) {
        const double lengthA = std::hypot(ma[i][0], ma[i][1], ma[i][2]);
        lengthsB[i] = std::hypot(mb[i][0], mb[i][1], mb[i][2]);
        if (lengthA == 0 || lengthsB[i] == 0) {
            return elementsBetween(a, b, t);
        }
        for (int j = 0; j < 3; ++j) {
            ma[i][j] /= lengthA;
            mb[i][j] /= lengthsB[i];
        }
    }
    const auto m = keplin::rotation::between(ma, mb, t);
    if (!m) {
        return elementsBetween(a, b, t);
    }
    // The turned unit rows get b's row lengths back.
    return encode(scaledRows(*m, lengthsB));
}

Translation viewTranslationBetween(const ViewTransform& a, const ViewTransform& b, const RotationWords& r, float t) {
    if (t <= 0) {
        return a.translation;
    }
    if (t >= 1) {
        return b.translation;
    }
    const double s = t;
    const Matrix ra = decode(a.rotation);
    const Matrix rb = decode(b.rotation);
    const Matrix blended = decode(r);
    // The view origin carried back through each view's rotation.
    std::array<double, 3> pa{};
    std::array<double, 3> pb{};
    for (int k = 0; k < 3; ++k) {
        for (int i = 0; i < 3; ++i) {
            pa[k] += ra[i][k] * a.translation[i];
            pb[k] += rb[i][k] * b.translation[i];
        }
    }
    Translation out{};
    // For exact rotations this reduces to blended * lerp(pa, pb). With identity rotations, Ta =
    // (0,0,100), Tb = (0,0,200) and t = 0.5, z comes out as 150 + 150 - 150 = 150.
    for (int k = 0; k < 3; ++k) {
        double moved = 0;
        double rowA = 0;
        double rowB = 0;
        for (int j = 0; j < 3; ++j) {
            moved += blended[k][j] * lerp(pa[j], pb[j], s);
            rowA += ra[k][j] * pa[j];
            rowB += rb[k][j] * pb[j];
        }
        // For exact rotations the first and last terms cancel; keeping them
        // makes the ends exact for matrices that are not quite orthonormal.
        out[k] = rounded(lerp(a.translation[k], b.translation[k], s) + moved - lerp(rowA, rowB, s));
    }
    return out;
}

GteControl blendGteControl(const GteControl& a, const GteControl& b, float t) {
    // Starting from b leaves every register but rotation and translation as b's.
    GteControl out = b;
    RotationWords ra{};
    RotationWords rb{};
    std::copy_n(a.begin(), kRotationRegisters, ra.begin());
    std::copy_n(b.begin(), kRotationRegisters, rb.begin());
    const RotationWords r = rotationBetween(ra, rb, t);
    std::copy(r.begin(), r.end(), out.begin());
    for (unsigned k = kTranslationRegister; k < kTranslationRegister + 3; ++k) {
        // The translations are read as signed before the lerp, so -100 to 100 at t = 0.5 gives 0
        // rather than a value near 2^31.
        const auto from = static_cast<std::int32_t>(a[k]);
        const auto to = static_cast<std::int32_t>(b[k]);
        out[k] = static_cast<std::uint32_t>(rounded(lerp(from, to, t)));
    }
    return out;
}

}  // namespace psx::present
