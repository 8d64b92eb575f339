/*
 * Tests of host audio output. A Stream reopened at the rate it already has prints no new log line,
 * while a new rate replaces the old one. A SpuAudio session opens its stream only after it is
 * claimed, and then only if the window is shown and presentation is on. Each session test moves
 * guest time on by one NTSC field's clocks and calls frame(), so a field of 737 stereo frames is
 * rendered whether a stream opens or not.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_machine.h"
#include "config/knob_testing.h"
#include "psx/audio/HostAudioOutput.h"
#include "psx/audio/SpuAudio.h"

// Runs with SDL's dummy audio driver. A session paced in real time is measured
// by bench/audio/host_audio_bench, not here: on a busy machine its timing is
// the machine's.
namespace audiotest {
namespace {

// rfind starting at position 0 can only match at the start, so this is a prefix test.
bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

// Counts log lines by prefix, so a test can check that a message appeared exactly once.
std::size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return startsWith(line, prefix); }));
}

TEST(HostAudio, AStreamOpenAtTheAskedRateStaysAsItIs) {
    psx::audio::HostAudioOutput::Stream stream;
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        ASSERT_TRUE(stream.open(44'100));
        // A second open at the same rate must leave the stream as it is; the count of one at the
        // check below proves it printed nothing.
        ASSERT_TRUE(stream.open(44'100));
        EXPECT_EQ(stream.rate(), 44'100);
        ASSERT_TRUE(stream.open(22'050));
        EXPECT_EQ(stream.rate(), 22'050);
    });
    EXPECT_EQ(countStarting(lines, "[audio] 44100 Hz stream"), 1u);
    EXPECT_EQ(countStarting(lines, "[audio] 22050 Hz stream"), 1u);
    // Reopening at a new rate leaves nothing queued.
    EXPECT_EQ(stream.queuedBytes(), 0);
    stream.close();
    EXPECT_FALSE(stream.isOpen());
    // A closed stream reports rate 0.
    EXPECT_EQ(stream.rate(), 0);
}

TEST(HostAudio, AnUnclaimedSessionOpensItsStreamOnceItIsClaimed) {
    // The window is marked shown, so the claim is the only thing missing.
    knobtesting::RuntimeValue shown("ORVANTA_SHOW_WINDOW", "1");
    auto game = makeBoundGame();
    SpuAudio& audio = game->spuAudio;
    audio.init();
    game->timing.advanceGuestInstructionTicks(kNtscFieldClocks);
    audio.frame();
    EXPECT_FALSE(audio.stream().isOpen());
    // Unclaimed is not refused: the host state stays enabled and only the stream waits.
    EXPECT_EQ(audio.hostState(), SpuAudio::kHostEnabled);

    audio.output().setClaimed(true);
    game->timing.advanceGuestInstructionTicks(kNtscFieldClocks);
    audio.frame();
    EXPECT_TRUE(audio.stream().isOpen());
    // 737 frames of two 16-bit channels is 737 × 4 = 2,948 bytes, exactly one field.
    EXPECT_EQ(audio.stream().queuedBytes(), 737 * 4) << "the field went to the stream";
}

// The window is asked of the session's render device, which says shown
// before its first picture brings it up, and hidden once presentation is off.
TEST(HostAudio, AClaimedSessionOpensItsStreamOnlyWithItsWindowShown) {
    struct Case {
        const char* showWindow;
        bool presenting;
        bool open;
    };
    // Only the shown, presenting case may open the stream; a hidden window or presentation
    // switched off both give kHostDisabled.
    for (const Case c : {Case{"1", true, true}, Case{"0", true, false}, Case{"1", false, false}}) {
        SCOPED_TRACE(::testing::Message() << "ORVANTA_SHOW_WINDOW=" << c.showWindow << " presenting=" << c.presenting);
        knobtesting::RuntimeValue shown("ORVANTA_SHOW_WINDOW", c.showWindow);
        auto game = makeBoundGame();
        if (!c.presenting) {
            game->disablePresentation();
        }
        SpuAudio& audio = game->spuAudio;
        audio.output().setClaimed(true);
        audio.init();
        game->timing.advanceGuestInstructionTicks(kNtscFieldClocks);
        audio.frame();
        EXPECT_EQ(audio.stream().isOpen(), c.open);
        EXPECT_EQ(audio.hostState(), c.open ? SpuAudio::kHostEnabled : SpuAudio::kHostDisabled);
        EXPECT_EQ(audio.summary().frames, 737u) << "the field is rendered either way";
    }
}

}  // namespace
}  // namespace audiotest
