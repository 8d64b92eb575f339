/*
 * Finds the real roots of quadratic and cubic polynomials and writes them into a caller's array,
 * returning how many it wrote. solveCubic moves the cubic to depressed form and picks Cardano's
 * formula or the cosine rule by the sign of its discriminant. When a leading factor is negligible,
 * it hands the lower-degree factors to solveQuadratic. solveQuadratic drops to a linear solve in
 * the same way.
 */
#include "distfield/Equations.h"

#include <algorithm>
#include <cmath>

namespace distfield {

namespace {

// Below this, relative to the next factor, a leading factor counts as zero.
constexpr double kNegligible = 1e-12;

}  // namespace

int solveQuadratic(double roots[2], double a, double b, double c) {
    // The leading factor counts as zero when it is below 1e-12 of b. For example, a = 1e-13 with b
    // = 1 is solved as the linear b·x + c = 0.
    if (a == 0 || std::fabs(b) > std::fabs(a) / kNegligible) {
        if (b == 0) {
            // With a and b both zero, c = 0 holds for every x, so the result is -1.
            return c == 0 ? -1 : 0;
        }
        roots[0] = -c / b;
        return 1;
    }
    double discriminant = b * b - 4 * a * c;
    if (discriminant > 0) {
        discriminant = std::sqrt(discriminant);
        // The form that avoids cancelling b against the root.
        const double q = -0.5 * (b + std::copysign(discriminant, b));
        roots[0] = q / a;
        // The product of the roots is c/a, so the second root is c/q.
        roots[1] = q != 0 ? c / q : -roots[0];
        return 2;
    }
    if (discriminant == 0) {
        roots[0] = -0.5 * b / a;
        return 1;
    }
    return 0;
}

int solveCubic(double roots[3], double a, double b, double c, double d) {
    if (a != 0) {
        const double bn = b / a;
        // A huge b/a means the cubic term is negligible next to the quadratic one, so the code
        // falls through to the quadratic solve.
        if (std::fabs(bn) < 1 / kNegligible) {
            // Depressed form x = t - bn/3, solved by Cardano or the cosine rule.
            const double cn = c / a;
            const double dn = d / a;
            const double shift = bn / 3;
            const double p = cn / 3 - shift * shift;
            const double q = shift * shift * shift - shift * cn / 2 + dn / 2;
            const double discriminant = q * q + p * p * p;
            if (discriminant < 0) {
                const double r = std::sqrt(-p);
                // The clamp keeps rounding from pushing the cosine argument outside acos's domain
                // of [-1, 1].
                const double phi = std::acos(std::clamp(-q / (r * r * r), -1.0, 1.0)) / 3;
                constexpr double kThird = 2.0943951023931957;  // 2π/3
                roots[0] = 2 * r * std::cos(phi) - shift;
                roots[1] = 2 * r * std::cos(phi + kThird) - shift;
                roots[2] = 2 * r * std::cos(phi - kThird) - shift;
                return 3;
            }
            const double s = std::cbrt(-q + std::sqrt(discriminant));
            const double t = std::cbrt(-q - std::sqrt(discriminant));
            roots[0] = s + t - shift;
            // When s and t are equal or nearly so, the complex pair collapses to a double real
            // root at -(s+t)/2.
            if (discriminant == 0 || std::fabs(s - t) < 1e-14 * std::fabs(s + t)) {
                roots[1] = -0.5 * (s + t) - shift;
                return 2;
            }
            return 1;
        }
    }
    return solveQuadratic(roots, b, c, d);
}

}  // namespace distfield
