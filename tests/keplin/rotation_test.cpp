/*
 * Checks that between blends two 3x3 linear transforms by a parameter t, turning along the shorter
 * arc and scaling linearly. It also checks that between returns an empty result when either input
 * is singular or the two inputs differ in handedness. Helpers build scaled z rotations, compare
 * all nine elements within 1e-9, and compute determinants so tests can check the handedness of a
 * result.
 */
#include "keplin/rotation.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

namespace {

using keplin::rotation::between;
using keplin::rotation::Matrix;

// Builds a counterclockwise turn about z scaled uniformly, so its determinant is scale cubed;
// about_z(90) is {{0,-1,0},{1,0,0},{0,0,1}}.
Matrix about_z(double degrees, double scale = 1) {
    const double r = degrees * std::numbers::pi / 180;
    return {
        {{scale * std::cos(r), -scale * std::sin(r), 0}, {scale * std::sin(r), scale * std::cos(r), 0}, {0, 0, scale}}};
}

void expect_near(const Matrix& actual, const Matrix& expected) {
    for (int i = 0; i < 3; ++i) {
        for (int j = 0; j < 3; ++j) {
            EXPECT_NEAR(actual[i][j], expected[i][j], 1e-9) << "element " << i << "," << j;
        }
    }
}

double determinant(const Matrix& m) {
    // Cofactor expansion along the first row: the mirror below gives -1 and flat gives 0.
    return m[0][0] * (m[1][1] * m[2][2] - m[1][2] * m[2][1]) - m[0][1] * (m[1][0] * m[2][2] - m[1][2] * m[2][0]) +
           m[0][2] * (m[1][0] * m[2][1] - m[1][1] * m[2][0]);
}

TEST(Rotation, SameTransformStaysPut) {
    const Matrix sheared = {{{1.5, 0.3, 0.1}, {-0.2, 0.9, 0.4}, {0.05, -0.3, 1.2}}};
    // A t of 1.5 lies past the far end, so identical inputs must stay fixed even when
    // extrapolating.
    for (double t : {0.0, 0.25, 1.0, 1.5}) {
        const auto m = between(sheared, sheared, t);
        ASSERT_TRUE(m);
        expect_near(*m, sheared);
    }
}

TEST(Rotation, EndpointsAndHalfway) {
    struct Case {
        Matrix a, b;
        double t;
        Matrix expected;
    };
    // A 270 degree target is the same turn as -90, so halfway lands on -45 rather than 135.
    const Case cases[] = {
        {about_z(0), about_z(90), 0.5, about_z(45)},
        {about_z(0), about_z(270), 0.5, about_z(-45)},  // the shorter arc
        {about_z(30), about_z(100), 0.0, about_z(30)},
        {about_z(30), about_z(100), 1.0, about_z(100)},
        {about_z(20, 2), about_z(20, 4), 0.5, about_z(20, 3)},  // scale blends linearly
        {about_z(0, 2), about_z(90, 4), 0.5, about_z(45, 3)},
    };
    for (const Case& c : cases) {
        const auto m = between(c.a, c.b, c.t);
        ASSERT_TRUE(m);
        expect_near(*m, c.expected);
    }
}

TEST(Rotation, RefusesSingularAndMixedHandedness) {
    const Matrix flat = {{{1, 0, 0}, {0, 1, 0}, {0, 0, 0}}};
    const Matrix mirror = {{{-1, 0, 0}, {0, 1, 0}, {0, 0, 1}}};
    EXPECT_FALSE(between(flat, about_z(10), 0.5));
    EXPECT_FALSE(between(about_z(10), flat, 0.5));
    EXPECT_FALSE(between(mirror, about_z(10), 0.5));

    const Matrix turned_mirror = {{{0, 1, 0}, {1, 0, 0}, {0, 0, 1}}};
    const auto both = between(mirror, turned_mirror, 0.5);
    ASSERT_TRUE(both);
    // Both inputs are mirrors with determinant -1, so they are accepted and the blend stays a
    // mirror.
    EXPECT_LT(determinant(*both), 0);
}

TEST(Rotation, NearlyEqualRotationsStayProper) {
    const auto m = between(about_z(10), about_z(10.01), 0.5);
    ASSERT_TRUE(m);
    expect_near(*m, about_z(10.005));
    EXPECT_NEAR(determinant(*m), 1, 1e-12);
}

}  // namespace
