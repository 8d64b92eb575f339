/*
 * Tests the blending of GTE control registers between two frames. Rotation matrices are turned
 * along the shorter arc rather than averaged element by element. Singular matrices and zero rows
 * fall back to blending halfwords. View translations are worked out so the camera's position moves
 * in a straight line. In the full 32-register blend, registers 8 through 31 always come from the
 * later frame. The last two tests check that writing the control registers leaves register 31, the
 * flag, as it was, and that GteGuard restores the GTE when its scope ends.
 */
#include <gtest/gtest.h>

#include <cstdint>

#include "psx/core/Core.h"
#include "psx/present/motion/GteControlBlend.h"
#include "psx/present/redraw/GteGuard.h"
#include "support/null_runtime.h"

namespace {

using psx::present::GteControl;
using psx::present::RotationWords;
using psx::present::Translation;
using psx::present::ViewTransform;

// Packs nine 1.3.12 elements, row by row, the GTE's way.
RotationWords matrix(std::int16_t r11, std::int16_t r12, std::int16_t r13, std::int16_t r21, std::int16_t r22,
                     std::int16_t r23, std::int16_t r31, std::int16_t r32, std::int16_t r33) {
    // Casting through uint16 first stops a negative element from sign-extending into the high
    // half: low -1 gives 0x0000FFFF, not 0xFFFFFFFF.
    const auto pair = [](std::int16_t low, std::int16_t high) {
        return static_cast<std::uint32_t>(static_cast<std::uint16_t>(high)) << 16 | static_cast<std::uint16_t>(low);
    };
    // Only five words: r33 sits alone in word 4 and is sign-extended through int32, so r33 = -4096
    // would give 0xFFFFF000.
    return {pair(r11, r12), pair(r13, r21), pair(r22, r23), pair(r31, r32),
            static_cast<std::uint32_t>(static_cast<std::int32_t>(r33))};
}

// 4096 is 1.0 with 12 fraction bits.
constexpr std::int16_t kOne = 4096;
const RotationWords kIdentity = matrix(kOne, 0, 0, 0, kOne, 0, 0, 0, kOne);
const RotationWords kQuarterZ = matrix(0, -kOne, 0, kOne, 0, 0, 0, 0, kOne);        // 90 degrees about z
const RotationWords kThreeQuartersZ = matrix(0, kOne, 0, -kOne, 0, 0, 0, 0, kOne);  // 270 degrees about z
// 4096·cos 45° ≈ 2896.3, so this is a 45-degree turn about z: the exact halfway point between
// kIdentity and kQuarterZ.
const RotationWords kEighthZ = matrix(2896, -2896, 0, 2896, 2896, 0, 0, 0, kOne);
const RotationWords kZero{};

TEST(GteControlBlend, BlendsRotationsAsRotations) {
    struct Case {
        const char* name;
        RotationWords a;
        RotationWords b;
        float t;
        RotationWords expected;
    };
    // Not a rotation at all, so the endpoint cases show that a and b come back word for word
    // instead of being rebuilt from a rotation.
    const RotationWords sheared = matrix(5000, 300, -7, 12, 100, 0, 1, 2, 3);
    // The 270-degree case expects -45 degrees (row one is 2896, 2896), not +135, because it takes
    // the shorter arc. The zero matrix has no rotation to extract, so halfway is the element mean:
    // 4096/2 = 2048 on the diagonal.
    const Case cases[] = {
        {"a quarter turn halfway is an eighth, not a shrunk matrix", kIdentity, kQuarterZ, 0.5f, kEighthZ},
        {"three quarters the other way takes the shorter arc", kIdentity, kThreeQuartersZ, 0.5f,
         matrix(2896, 2896, 0, -2896, 2896, 0, 0, 0, kOne)},
        {"t 0 returns a non-rotation unchanged", sheared, kQuarterZ, 0.0f, sheared},
        {"t below 0 returns a", sheared, kQuarterZ, -1.0f, sheared},
        {"t 1 returns b", kIdentity, sheared, 1.0f, sheared},
        {"equal words return b", sheared, sheared, 0.5f, sheared},
        {"a singular matrix falls back to elements", kZero, kIdentity, 0.5f,
         matrix(2048, 0, 0, 0, 2048, 0, 0, 0, 2048)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx::present::rotationBetween(c.a, c.b, c.t), c.expected);
    }
}

TEST(GteControlBlend, ElementsBlendEveryHalfwordRoundingHalvesToEven) {
    // The unused high half of word 4 blends too; 1.5 rounds to 2, 2.5 to 2, -0.5 to 0.
    const RotationWords a{0x00010002, 0, 0, 0, 0x0003FFFF};
    // Word 0 blends its low halves 2→3 (2.5→2) and its high halves 1→2 (1.5→2). Word 4's low half
    // 0xFFFF is read as -1, so -1→0 gives -0.5→0, while its high halves 3→2 give 2.5→2.
    const RotationWords b{0x00020003, 0, 0, 0, 0x00020000};
    EXPECT_EQ(psx::present::elementsBetween(a, b, 0.5f), (RotationWords{0x00020002, 0, 0, 0, 0x00020000}));
}

TEST(GteControlBlend, ScaledRowsTurnTheDirectionsAndKeepTheLaterScale) {
    struct Case {
        const char* name;
        RotationWords a;
        RotationWords b;
        RotationWords expected;
    };
    const RotationWords doubled = matrix(2 * kOne, 0, 0, 0, 2 * kOne, 0, 0, 0, 2 * kOne);
    const RotationWords tripledQuarter = matrix(0, -3 * kOne, 0, 3 * kOne, 0, 0, 0, 0, 3 * kOne);
    const RotationWords zeroRow = matrix(kOne, 0, 0, 0, 0, 0, 0, 0, kOne);
    // Each row is taken as a length times a direction. The directions turn and the lengths come
    // from b: a 45-degree row of length 3 is 12288·0.7071 ≈ 8689. A zero row has no direction, so
    // the blend falls back to elements, and only r22 changes: (0+4096)/2 = 2048.
    const Case cases[] = {
        {"rows of scale 2 to a quarter turn of scale 3", doubled, tripledQuarter,
         matrix(8689, -8689, 0, 8689, 8689, 0, 0, 0, 3 * kOne)},
        {"a zero row in a falls back to elements", zeroRow, kIdentity, matrix(kOne, 0, 0, 0, 2048, 0, 0, 0, kOne)},
        {"a zero row in b falls back to elements", kIdentity, zeroRow, matrix(kOne, 0, 0, 0, 2048, 0, 0, 0, kOne)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(psx::present::scaledRowsBetween(c.a, c.b, 0.5f), c.expected);
    }
    // The endpoints return the inputs exactly, with no rounding through the row decomposition.
    EXPECT_EQ(psx::present::scaledRowsBetween(doubled, tripledQuarter, 0.0f), doubled);
    EXPECT_EQ(psx::present::scaledRowsBetween(doubled, tripledQuarter, 1.0f), tripledQuarter);
}

TEST(GteControlBlend, ViewTranslationsMoveTheCameraOnAStraightLine) {
    struct Case {
        const char* name;
        ViewTransform a;
        ViewTransform b;
        float t;
        Translation expected;
    };
    // A translation is T = -R·C for a camera at C. In the turning case a gives C = (1000, 0, 0),
    // and b's quarter turn maps C to (0, 1000, 0), hence T = (0, -1000, 0). Halfway, the 45-degree
    // rows map C to (707, 707, 0).
    const Case cases[] = {
        {"one rotation moves the translation linearly",
         {kIdentity, {0, 0, 1000}},
         {kIdentity, {0, 0, 2000}},
         0.5f,
         {0, 0, 1500}},
        {"one turned rotation too", {kQuarterZ, {0, 0, 1000}}, {kQuarterZ, {0, 0, 2000}}, 0.5f, {0, 0, 1500}},
        // A camera standing at (1000, 0, 0) while it turns stays there: -R(t)·C, not the lerp (-500, -500, 0).
        {"a turning camera keeps its place",
         {kIdentity, {-1000, 0, 0}},
         {kQuarterZ, {0, -1000, 0}},
         0.5f,
         {-707, -707, 0}},
        {"t 0 gives a's", {kIdentity, {1, 2, 3}}, {kQuarterZ, {4, 5, 6}}, 0.0f, {1, 2, 3}},
        {"t 1 gives b's", {kIdentity, {1, 2, 3}}, {kQuarterZ, {4, 5, 6}}, 1.0f, {4, 5, 6}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The translation is computed against a given blended rotation, so the test feeds it the
        // rotation that rotationBetween yields for the same t.
        const RotationWords r = psx::present::rotationBetween(c.a.rotation, c.b.rotation, c.t);
        EXPECT_EQ(psx::present::viewTranslationBetween(c.a, c.b, r, c.t), c.expected);
    }
}

TEST(GteControlBlend, BlendsRotationAndTranslationAndKeepsTheLaterRest) {
    GteControl a{};
    GteControl b{};
    std::copy(kIdentity.begin(), kIdentity.end(), a.begin());
    std::copy(kQuarterZ.begin(), kQuarterZ.end(), b.begin());
    // Register 5 is read as signed, so -100→100 halfway gives 0.
    a[5] = static_cast<std::uint32_t>(-100);
    b[5] = 100;
    a[7] = 10;
    b[7] = 21;
    // Every register from 8 to 31 differs between a and b, so any value taken from a shows up.
    for (unsigned r = 8; r < 32; ++r) {
        a[r] = r;
        b[r] = 0x1000 + r;
    }
    // Even at t = 0 these registers come from b, not a.
    for (const float t : {0.0f, 0.5f, 1.0f}) {
        SCOPED_TRACE(t);
        const GteControl out = psx::present::blendGteControl(a, b, t);
        for (unsigned r = 8; r < 32; ++r) {
            EXPECT_EQ(out[r], b[r]) << "register " << r;
        }
    }
    const GteControl half = psx::present::blendGteControl(a, b, 0.5f);
    EXPECT_EQ((RotationWords{half[0], half[1], half[2], half[3], half[4]}), kEighthZ);
    EXPECT_EQ(half[5], 0u);
    // Register 7 blends 10→21 to 15.5, which rounds to the even 16.
    EXPECT_EQ(half[7], 16u);  // 15.5 rounds to even
}

TEST(GteControlBlend, WritingTheControlRegistersLeavesTheFlagAlone) {
    const auto core = testsupport::makeCore();
    core->gte.writeControl(31, 0x00001000);
    // The expected flag is read back rather than assumed to be 0x1000, so the test doesn't depend
    // on how the GTE stores a written flag.
    const std::uint32_t flag = psx::present::readGteControl(core->gte)[31];
    GteControl control{};
    for (unsigned r = 0; r < 32; ++r) {
        control[r] = 0x100 + r;
    }
    // Register 31 is given a different value, so if writeGteControl copied it, the check against
    // the saved flag would fail.
    control[31] = 0x7FFFF000;
    psx::present::writeGteControl(core->gte, control);
    const GteControl read = psx::present::readGteControl(core->gte);
    EXPECT_EQ(read[31], flag);
    EXPECT_EQ(core->gte.saveRaw().flag, flag);
    EXPECT_EQ(read[0], control[0]);
    EXPECT_EQ(read[13], control[13]);
}

// The guard captures the GTE when it is built and puts it back when it is destroyed, so the write
// of 99 inside the block doesn't outlast it.
TEST(GteControlBlend, TheGuardPutsTheGteBack) {
    const auto core = testsupport::makeCore();
    core->gte.writeControl(5, 1234);
    {
        psx::present::GteGuard guard(core->gte);
        core->gte.writeControl(5, 99);
        EXPECT_EQ(psx::present::readGteControl(core->gte)[5], 99u);
    }
    EXPECT_EQ(psx::present::readGteControl(core->gte)[5], 1234u);
}

}  // namespace
