/*
 * Tests three kinds of blending. MotionSet::blendedWord blends single words by their Motion kind.
 * RingRule blends halfword counters modulo a period, which is either per half or carried in a
 * paired periods word. TransformRule blends an eight-word rotation-plus-translation record. Each
 * rule blends from/to sample vectors at fraction t into an output span.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <vector>

#include "psx/present/motion/MotionSet.h"
#include "psx/present/motion/RingRule.h"
#include "psx/present/motion/TransformRule.h"

namespace {

using psx::present::Halfword;
using psx::present::Motion;
using psx::present::MotionRule;
using psx::present::MotionSet;
using psx::present::RingRule;
using psx::present::TransformRule;

TEST(MotionRules, BlendsOneWordByItsMotion) {
    struct Case {
        const char* name;
        std::uint32_t motion;
        std::uint32_t from;
        std::uint32_t to;
        float t;
        std::uint32_t expected;
    };
    // Traces: -10→30 at 0.25 gives 0. Motion 1 blends each half: low 0x10→0x20 gives 0x18, high
    // -10→10 gives 0. Falling 20→10 at 0.25 gives 17.5→18. 12-bit 0xFFF→0x001 steps +2, so halfway
    // is 0x1000, left unwrapped. For the 8-bit bytes, 0xFA→0x04 steps +10, giving 0xFF, and
    // 0x10→0xF0 steps -0x20, giving 0x00.
    const Case cases[] = {
        {"linear signed", 0, static_cast<std::uint32_t>(-10), 30, 0.25f, 0},
        {"linear rounds half to even", 0, 0, 5, 0.5f, 2},
        {"halves each signed", 1, 0xFFF6'0010, 0x000A'0020, 0.5f, 0x0000'0018},
        {"low half linear, high from the later word", 2, 0x1111'0010, 0x2222'0020, 0.5f, 0x2222'0018},
        {"a falling word that rises is taken at once", 3, 10, 20, 0.25f, 20},
        {"a falling word blends, 17.5 to the even 18", 3, 20, 10, 0.25f, 18},
        {"12-bit angles the short way through a full turn", 4, 0x0FFF'0FFF, 0x0001'0001, 0.5f, 0x1000'1000},
        {"12-bit angles the short way backwards", 4, 0x0001'0010, 0x0FFF'0020, 0.5f, 0x0000'0018},
        {"low 12-bit angle, high from the later word", 5, 0x7777'0FFF, 0x3333'0001, 0.5f, 0x3333'1000},
        {"8-bit angles wrap in their byte, the top byte is the later one", 6, 0x1110'20FA, 0x22F0'1004, 0.5f,
         0x2200'18FF},
        {"an unknown motion takes the later word", 99, 1, 2, 0.5f, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(MotionSet::blendedWord(static_cast<Motion>(c.motion), c.from, c.to, c.t), c.expected);
    }
}

// Every sample set uses the same record address; only the from/to words differ.
MotionRule::Samples samples(const std::vector<std::uint32_t>& from, const std::vector<std::uint32_t>& to) {
    return {0x80010000, from, to};
}

TEST(MotionRules, RingsBlendForwardTheShortWayRound) {
    struct Case {
        const char* name;
        RingRule rule;
        std::vector<std::uint32_t> from;
        std::vector<std::uint32_t> to;
        float t;
        std::vector<std::uint32_t> expected;
    };
    // With period 24, 23→1 steps +2, so halfway is 24 mod 24 = 0. Going 1→23 steps -2, so at 0.25
    // it is 0.5, which rounds to the even 0. 25→27 reduce to 1→3, giving 2. A high period of 8
    // takes 7→1 through 8≡0 while the low half, with no period, takes the later 4. Unpaired, the
    // second word supplies the periods and is copied from the later sample.
    const Case cases[] = {
        {"period 24 from 23 to 1 passes 0", RingRule(24, true), {23}, {1}, 0.5f, {0}},
        {"period 24 from 1 to 23 goes back through 0", RingRule(24, true), {1}, {23}, 0.25f, {0}},
        {"values beyond the period are taken modulo it", RingRule(24, true), {25}, {27}, 0.5f, {2}},
        {"no period takes the later half", RingRule(0, true), {5}, {9}, 0.5f, {9}},
        {"the high half has its own period",
         RingRule(8 << 16 | 0, true),
         {0x0007'0003},
         {0x0001'0004},
         0.5f,
         {0x0000'0004}},
        {"pairs carry the later periods word",
         RingRule(0, false),
         {23, 24},
         {1, 24 | 10 << 16},
         0.5f,
         {0, 24 | 10 << 16}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::uint32_t> out(c.expected.size());
        c.rule.blend(samples(c.from, c.to), c.t, out);
        EXPECT_EQ(out, c.expected);
    }
}

// The low half 23→1 at 0.25 gives 23.5, left unrounded. The high half with period 10 takes 9→1 by
// +2, so halfway is 10≡0. A zero high period gives no value.
TEST(MotionRules, ExactRingHalvesAreNotRounded) {
    const RingRule rule(24 | 10 << 16, true);
    const std::vector<std::uint32_t> from{23 | 9 << 16};
    const std::vector<std::uint32_t> to{1 | 1 << 16};
    EXPECT_DOUBLE_EQ(*rule.exactHalf(samples(from, to), 0, Halfword::low, 0.25f), 23.5);
    EXPECT_DOUBLE_EQ(*rule.exactHalf(samples(from, to), 0, Halfword::high, 0.5f), 0.0);
    EXPECT_FALSE(RingRule(24, true).exactHalf(samples(from, to), 0, Halfword::high, 0.5f));
    const std::vector<std::uint32_t> paired{3, 0};
    // The periods come from the later sample's paired word, here 7.
    EXPECT_EQ(RingRule(0, false).periodsOf(samples(paired, {3, 7}), 0), 7u);
}

TEST(MotionRules, TransformsBlendTheRotationAndTheTranslation) {
    // Identity to a quarter turn about z; the translation from (0, 0, 1000) to (0, 0, 2000).
    const std::vector<std::uint32_t> from{0x0000'1000, 0, 0x0000'1000, 0, 0x1000, 0, 0, 1000};
    const std::vector<std::uint32_t> to{0xF000'0000, 0x1000'0000, 0, 0, 0x1000, 0, 0, 2000};
    // 0x0B50 = 2896 and 0xF4B0 = -2896, the 45-degree rotation. The rotation only turns about z
    // and the translation only changes z, so reading it as a view translation also gives 1500.
    const std::array<std::uint32_t, 8> expected{0xF4B0'0B50, 0x0B50'0000, 0x0000'0B50, 0, 0x1000, 0, 0, 1500};
    for (const bool view : {false, true}) {
        SCOPED_TRACE(view);
        std::array<std::uint32_t, 8> out{};
        TransformRule(false, view).blend(samples(from, to), 0.5f, out);
        EXPECT_EQ(out, expected);
    }
}

}  // namespace
