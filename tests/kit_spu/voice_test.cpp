#include <algorithm>

#include "kit/spu/gaussian_table.h"
#include "spu_fixture.h"

namespace spu_test {
namespace {

constexpr std::uint32_t kSampleAddress = 0x1000;

std::int32_t scale(std::int32_t a, std::int32_t b) { return (a * b) >> 15; }

// What one voice set up by setUpVoice should put out at frame n: the
// decoded samples s walked at `pitch` through the four-tap kernel, times the
// envelope (attack +0x3800 per frame from 0, then held at 0x7FFF), times
// voice and main volumes of 0x7FFE. The envelope is dropped to 0 from the
// frame after the last sample of a sample that ends without repeating.
std::vector<std::int16_t> expectedOutput(const std::vector<std::int16_t>& s, std::uint16_t pitch, int frames,
                                         bool endsSilent) {
    const auto& g = kit::spu::kGaussianTable;
    const auto at = [&s](std::int64_t k) { return k < 0 || k >= std::int64_t(s.size()) ? 0 : s[k]; };
    std::vector<std::int16_t> out;
    for (int n = 0; n < frames; ++n) {
        const std::int64_t position = std::int64_t{n} * pitch;
        const std::int64_t k = position >> 12;
        const unsigned i = (position >> 4) & 0xFF;
        const bool silent = endsSilent && k >= std::int64_t(s.size());
        const std::int32_t interpolated =
            std::clamp((g[255 - i] * at(k - 3) + g[511 - i] * at(k - 2) + g[256 + i] * at(k - 1) + g[i] * at(k)) >> 15,
                       -32768, 32767);
        const std::int32_t envelope = silent ? 0 : std::min(n * 0x3800, 0x7FFF);
        const std::int32_t sample = scale(scale(scale(interpolated, envelope), 0x7FFE), 0x7FFE);
        out.push_back(static_cast<std::int16_t>(sample));
        out.push_back(static_cast<std::int16_t>(sample));
    }
    return out;
}

struct PlaybackCase {
    const char* name;
    unsigned voice;
    std::uint16_t pitch;
    bool loops;
};

// Test listings and failure messages show the case by its name, not its bytes.
void PrintTo(const PlaybackCase& c, std::ostream* os) { *os << c.name; }

class Playback : public SpuTest, public ::testing::WithParamInterface<PlaybackCase> {};

// Six blocks; a looping sample repeats blocks 1-5 (start flag on block 1,
// end and repeat on block 5), a plain one ends on block 5.
TEST_P(Playback, RendersTheDecodedSampleThroughTheKernelAndEnvelope) {
    const PlaybackCase& c = GetParam();
    std::vector<Block> blocks = makeBlocks(6, 0x5EED + c.voice);
    if (c.loops) {
        blocks[1].flags = 0x04;
        blocks[5].flags = 0x03;
    } else {
        blocks[5].flags = 0x01;
    }
    upload(kSampleAddress, encode(blocks));
    setUpVoice(c.voice, kSampleAddress, c.pitch);
    keyOn(1u << c.voice);

    std::vector<Block> order(blocks.begin(), blocks.end());
    for (int pass = 0; c.loops && pass < 3; ++pass) {
        order.insert(order.end(), blocks.begin() + 1, blocks.end());
    }
    const std::vector<std::int16_t> samples = decode(order);
    // A plain sample is followed 40 frames past its end, to see it silent.
    const int frames = static_cast<int>((std::int64_t(samples.size()) << 12) / c.pitch) + (c.loops ? 0 : 40);
    const int firstPassFrames = static_cast<int>((std::int64_t{6 * 28} << 12) / c.pitch);
    const std::vector<std::int16_t> expected = expectedOutput(samples, c.pitch, frames, !c.loops);

    const std::vector<std::int16_t> before = play(firstPassFrames - 1);
    const std::uint32_t endx = 1u << c.voice;
    EXPECT_EQ(read(0x19C) | read(0x19E) << 16, 0u) << "ENDX before the loop end was passed";
    std::vector<std::int16_t> rendered = before;
    const std::vector<std::int16_t> after = play(frames - (firstPassFrames - 1));
    rendered.insert(rendered.end(), after.begin(), after.end());
    EXPECT_EQ(read(0x19C) | read(0x19E) << 16, endx) << "ENDX once the loop end was passed";

    EXPECT_EQ(rendered, expected);
    if (!c.loops) {
        EXPECT_EQ(read(c.voice * 0x10 + 0xC), 0) << "a sample that ends without repeat drops its envelope";
    }

    keyOn(1u << c.voice);
    const std::vector<std::int16_t> again = play(2 * 28);
    EXPECT_EQ(read(0x19C) | read(0x19E) << 16, 0u) << "key-on clears the voice's ENDX bit";
    EXPECT_EQ(again, std::vector<std::int16_t>(expected.begin(), expected.begin() + std::ptrdiff_t(again.size())))
        << "a second key-on starts the sample afresh";
}

INSTANTIATE_TEST_SUITE_P(Voices, Playback,
                         ::testing::Values(PlaybackCase{"OneSamplePerFrame", 0, 0x1000, false},
                                           PlaybackCase{"HalfSpeed", 7, 0x0800, false},
                                           PlaybackCase{"LoopingAtOneSamplePerFrame", 16, 0x1000, true},
                                           PlaybackCase{"LoopingAtOneAndAHalf", 23, 0x1800, true}),
                         [](const auto& info) { return std::string(info.param.name); });

// Voice 1's sample is one block that ends: how soon it sets its ENDX bit
// shows how fast it ran while voice 0 modulated its pitch.
TEST_F(SpuTest, PitchModulationScalesTheStepByThePreviousVoicesOutput) {
    constexpr int kNever = 1000;
    struct Case {
        const char* name;
        std::uint8_t modulatorNibble;
        bool modulated;
        int minFrames;
        int maxFrames;
    };
    const Case cases[] = {
        {"unmodulated", 7, false, 28, 28},
        {"positive modulator nearly doubles the step", 7, true, 14, 18},
        {"full negative modulator stops the voice", 8, true, kNever, kNever},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SPU_Init();
        SPU_Power();
        write(0x1AA, kRunning);
        Block modulator;
        modulator.flags = 0x07;
        modulator.nibbles.fill(c.modulatorNibble);
        Block modulated;
        modulated.flags = 0x01;
        upload(0x2000, encode({modulator}));
        upload(0x3000, encode({modulated}));
        setUpVoice(0, 0x2000, 0x1000);
        setUpVoice(1, 0x3000, 0x1000);
        write(0x190, c.modulated ? 0x0002 : 0x0000);
        keyOn(0b11);
        int frames = 0;
        while (!(read(0x19C) & 0b10) && frames < kNever) {
            run(1);
            ++frames;
        }
        EXPECT_GE(frames, c.minFrames);
        EXPECT_LE(frames, c.maxFrames);
    }
}

}  // namespace
}  // namespace spu_test
