/*
 * Interpolates between two invertible 3x3 matrices by splitting each into an orthogonal rotation
 * and a symmetric stretch (a polar decomposition), then blending the parts separately: rotations
 * along the shortest quaternion arc, stretches linearly. between runs the steps in a fixed order:
 * decompose both matrices, refuse a pair where only one rotation mirrors, flip any mirroring pair
 * into proper rotations, then interpolate and multiply the parts back together.
 */
#include "keplin/rotation.h"

#include <algorithm>
#include <cmath>

namespace keplin::rotation {
namespace {

// Holds the factors of m = rotation * stretch.
struct Polar {
    Matrix rotation;  // orthogonal
    Matrix stretch;   // symmetric
};

struct Quaternion {
    double w, x, y, z;
};

double determinant(const Matrix& m) {
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

// The cyclic row and column indices give each cofactor its sign without a (-1)^(i+j) term, so c /
// det is the inverse transpose.
Matrix cofactors(const Matrix& m) {
    Matrix c;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            const int r0 = (i + 1) % 3, r1 = (i + 2) % 3, c0 = (j + 1) % 3, c1 = (j + 2) % 3;
            c[i][j] = m[r0][c0] * m[r1][c1] - m[r0][c1] * m[r1][c0];
        }
    }
    return c;
}

Matrix transpose(const Matrix& m) {
    Matrix t;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            t[i][j] = m[j][i];
        }
    }
    return t;
}

Matrix multiply(const Matrix& a, const Matrix& b) {
    Matrix p{};
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            for (int k = 0; k < 3; ++k) {
                p[i][j] += a[i][k] * b[k][j];
            }
        }
    }
    return p;
}

Matrix negated(const Matrix& m) {
    Matrix n;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            n[i][j] = -m[i][j];
        }
    }
    return n;
}

// Newton iteration X' = (X + X^-T) / 2 converges to the orthogonal factor.
std::optional<Polar> polar(const Matrix& m) {
    // A singular matrix has no unique orthogonal factor, and the iteration below divides by the
    // determinant.
    if (std::abs(determinant(m)) < 1e-9) {
        return std::nullopt;
    }
    Matrix x = m;
    // Capped at 24 steps; it stops earlier once no entry moves by 1e-12 or more.
    for (int step = 0; step < 24; ++step) {
        const Matrix c = cofactors(x);
        const double det = determinant(x);
        Matrix next;
        double change = 0;
        for (int i = 0; i < 3; ++i) {
            for (int j = 0; j < 3; ++j) {
                next[i][j] = 0.5 * (x[i][j] + c[i][j] / det);
                change = std::max(change, std::abs(next[i][j] - x[i][j]));
            }
        }
        x = next;
        if (change < 1e-12) {
            break;
        }
    }
    // Since x is orthogonal, x * (x^T m) gives m back.
    return Polar{x, multiply(transpose(x), m)};
}

Quaternion quaternion_of(const Matrix& r) {
    const double trace = r[0][0] + r[1][1] + r[2][2];
    // Each branch divides by the largest available square root, so s stays away from zero. For the
    // identity, the trace is 3, s = 4, and the result is w = 1, x = y = z = 0.
    if (trace > 0) {
        const double s = 2 * std::sqrt(trace + 1);
        return {s / 4, (r[2][1] - r[1][2]) / s, (r[0][2] - r[2][0]) / s, (r[1][0] - r[0][1]) / s};
    }
    if (r[0][0] > r[1][1] && r[0][0] > r[2][2]) {
        const double s = 2 * std::sqrt(1 + r[0][0] - r[1][1] - r[2][2]);
        return {(r[2][1] - r[1][2]) / s, s / 4, (r[0][1] + r[1][0]) / s, (r[0][2] + r[2][0]) / s};
    }
    if (r[1][1] > r[2][2]) {
        const double s = 2 * std::sqrt(1 + r[1][1] - r[0][0] - r[2][2]);
        return {(r[0][2] - r[2][0]) / s, (r[0][1] + r[1][0]) / s, s / 4, (r[1][2] + r[2][1]) / s};
    }
    const double s = 2 * std::sqrt(1 + r[2][2] - r[0][0] - r[1][1]);
    return {(r[1][0] - r[0][1]) / s, (r[0][2] + r[2][0]) / s, (r[1][2] + r[2][1]) / s, s / 4};
}

Matrix rotation_of(const Quaternion& q) {
    const auto [w, x, y, z] = q;
    return {{{1 - 2 * (y * y + z * z), 2 * (x * y - w * z), 2 * (x * z + w * y)},
             {2 * (x * y + w * z), 1 - 2 * (x * x + z * z), 2 * (y * z - w * x)},
             {2 * (x * z - w * y), 2 * (y * z + w * x), 1 - 2 * (x * x + y * y)}}};
}

Quaternion slerp(const Quaternion& qa, Quaternion qb, double t) {
    const double d = qa.w * qb.w + qa.x * qb.x + qa.y * qb.y + qa.z * qb.z;
    // q and -q give the same rotation; flipping one makes the blend take the shorter arc.
    if (d < 0) {
        qb = {-qb.w, -qb.x, -qb.y, -qb.z};
    }
    double wa = 1 - t, wb = t;
    // Nearly equal quaternions take linear weights: the sine below vanishes.
    if (std::abs(d) < 0.9995) {
        const double theta = std::acos(std::min(1.0, std::abs(d)));
        wa = std::sin((1 - t) * theta) / std::sin(theta);
        wb = std::sin(t * theta) / std::sin(theta);
    }
    Quaternion q{wa * qa.w + wb * qb.w, wa * qa.x + wb * qb.x, wa * qa.y + wb * qb.y, wa * qa.z + wb * qb.z};
    const double length = std::sqrt(q.w * q.w + q.x * q.x + q.y * q.y + q.z * q.z);
    // Linear weights do not keep unit length, so the result is renormalised in every case.
    return {q.w / length, q.x / length, q.y / length, q.z / length};
}

// A mirroring factor becomes a proper rotation; the product is unchanged.
void make_proper(Polar& p) {
    // Negating a 3x3 matrix flips the sign of its determinant, and (-R)(-S) = RS.
    if (determinant(p.rotation) < 0) {
        p.rotation = negated(p.rotation);
        p.stretch = negated(p.stretch);
    }
}

}  // namespace

std::optional<Matrix> between(const Matrix& a, const Matrix& b, double t) {
    std::optional<Polar> pa = polar(a);
    std::optional<Polar> pb = polar(b);
    if (!pa || !pb) {
        return std::nullopt;
    }
    // A mirroring rotation cannot be blended smoothly into a proper one, so such a pair is
    // refused.
    if ((determinant(pa->rotation) < 0) != (determinant(pb->rotation) < 0)) {
        return std::nullopt;
    }
    make_proper(*pa);
    make_proper(*pb);

    Matrix stretch;
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            // t = 0 gives a's stretch and t = 1 gives b's; t = 0.5 gives their entrywise mean.
            stretch[i][j] = pa->stretch[i][j] + (pb->stretch[i][j] - pa->stretch[i][j]) * t;
        }
    }
    const Quaternion q = slerp(quaternion_of(pa->rotation), quaternion_of(pb->rotation), t);
    // At t = 0 the slerp returns qa's rotation, so the product gives back a, up to rounding.
    return multiply(rotation_of(q), stretch);
}

}  // namespace keplin::rotation
