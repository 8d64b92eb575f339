#include <algorithm>

#include "spu_fixture.h"

namespace spu_test {
namespace {

// Envelope levels worked out by hand from the console's envelope engine:
// a step of step << (11 - shift) every 2^(shift - 11) frames, rising steps
// +7..+4 and falling ones -8..-5, exponential rises four times slower above
// 0x6000, exponential falls scaled by level / 0x8000. The voice plays
// silence; only its envelope (register 0xC) is read.
struct EnvelopeCase {
    const char* name;
    std::uint16_t low;
    std::uint16_t high;
    int keyOffAt;  // frames before key-off, or -1 for none
    int frames;
    std::int16_t level;
};

// Test listings and failure messages show the case by its name, not its bytes.
void PrintTo(const EnvelopeCase& c, std::ostream* os) { *os << c.name; }

class Envelope : public SpuTest, public ::testing::WithParamInterface<EnvelopeCase> {};

TEST_P(Envelope, FollowsTheRatesOfItsPhases) {
    const EnvelopeCase& c = GetParam();
    writeVoice(3, 0x8, c.low);
    writeVoice(3, 0xA, c.high);
    keyOn(1u << 3);
    if (c.keyOffAt >= 0) {
        run(c.keyOffAt);
        keyOff(1u << 3);
    }
    run(c.frames - std::max(c.keyOffAt, 0));
    EXPECT_EQ(static_cast<std::int16_t>(read(3 * 0x10 + 0xC)), c.level);
}

INSTANTIATE_TEST_SUITE_P(Adsr, Envelope,
                         ::testing::Values(
                             // Attack rate 40 (shift 10, step +7): +14 each frame.
                             EnvelopeCase{"LinearAttack", 0x2800, 0x0000, -1, 100, 1400},
                             // Attack rate 43 (shift 10, step +4): +8 each frame.
                             EnvelopeCase{"LinearAttackSmallestStep", 0x2B00, 0x0000, -1, 100, 800},
                             // Attack rate 52 (shift 13): +7 every fourth frame.
                             EnvelopeCase{"SlowLinearAttack", 0x3400, 0x0000, -1, 400, 700},
                             // Exponential attack rate 44 (shift 11): +7 a frame to 24,577 (the
                             // first level past 0x6000, after 3,511 frames), then every fourth.
                             EnvelopeCase{"ExponentialAttackBelowTheKnee", 0xAC00, 0x0000, -1, 3511, 24577},
                             EnvelopeCase{"ExponentialAttackAboveTheKnee", 0xAC00, 0x0000, -1, 3511 + 400, 24577 + 700},
                             // Attack rate 0 reaches 0x7FFF in three frames; decay shift 0 halves
                             // it once (32,767 -> 16,383, below sustain level 7's 0x4000); then
                             // sustain falls linearly at rate 44: -8 a frame from frame 4.
                             EnvelopeCase{"DecayToSustainThenSustainFalls", 0x0007, 0x4B00, -1, 105, 16383 - 8 * 101},
                             // Held at 0x7FFF, then released linearly at shift 11: -8 a frame.
                             EnvelopeCase{"LinearRelease", 0x000F, 0x000B, 10, 110, 32767 - 800},
                             // Exponential release at shift 0 halves the level each frame.
                             EnvelopeCase{"ExponentialRelease", 0x000F, 0x0020, 10, 14, 2047},
                             // Release runs down to 0 and stays there.
                             EnvelopeCase{"ReleaseEndsAtZero", 0x000F, 0x0000, 10, 30, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

// Key words take effect at the start of the next frame, key-offs first, so
// a key-off and a key-on written together retrigger the voice.
TEST_F(SpuTest, KeyOffThenKeyOnInOneFrameRestartsTheAttack) {
    writeVoice(2, 0x8, 0x000F);
    writeVoice(2, 0xA, 0x0000);
    keyOn(1u << 2);
    run(10);
    ASSERT_EQ(read(2 * 0x10 + 0xC), 0x7FFF);
    keyOff(1u << 2);
    keyOn(1u << 2);
    run(1);
    EXPECT_EQ(read(2 * 0x10 + 0xC), 0x3800);
}

TEST_F(SpuTest, SweepingMainVolumeRisesLinearlyFromTheVolumeInForce) {
    write(0x180, 0x0100);              // fixed 0x200
    write(0x180, 0x8000 | (10 << 2));  // linear rise, shift 10: +14 a frame
    run(100);
    EXPECT_EQ(read(0x1B8), 0x200 + 1400);
    write(0x182, 0x8000 | 0x2000 | (11 << 2));  // linear fall from 0x7FFE: -8 a frame
    run(10);
    EXPECT_EQ(read(0x1BA), 0x7FFE - 80);
}

}  // namespace
}  // namespace spu_test
