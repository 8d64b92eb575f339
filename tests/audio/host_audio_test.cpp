#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "audio_machine.h"
#include "config/knob_testing.h"
#include "psx/audio/HostAudioOutput.h"
#include "psx/audio/SpuAudio.h"

// Runs with SDL's dummy audio driver, which consumes the stream in real time.
namespace audiotest {
namespace {

bool startsWith(const std::string& line, const std::string& prefix) { return line.rfind(prefix, 0) == 0; }

std::size_t countStarting(const std::vector<std::string>& lines, const std::string& prefix) {
    return static_cast<std::size_t>(
        std::count_if(lines.begin(), lines.end(), [&](const std::string& line) { return startsWith(line, prefix); }));
}

// A looping voice, so that every field carries sound.
void playSomething(Core& core) {
    std::vector<AdpcmBlock> blocks = makeBlocks(8, 0xD0D0);
    blocks[0].flags = 0x04;
    blocks[7].flags = 0x03;
    dmaToSoundRam(core, 0x1000, encode(blocks));
    spuWrite(core, kMainVolumeLeft, 0x3FFF);
    spuWrite(core, kMainVolumeRight, 0x3FFF);
    setUpVoice(core, 0, 0x1000, 0x0800);
    spuWrite(core, kKeyOnLow, 0x0001);
}

TEST(HostAudio, ASessionPacedInRealTimeKeepsItsStreamFedWithoutRepriming) {
    auto game = makeBoundGame();
    playSomething(game->core);
    SpuAudio& audio = game->spuAudio;
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        audio.output().setClaimed(true);
        audio.init();
        ASSERT_TRUE(audio.stream().isOpen());
        // The field grid of NTSC, kept by deadline so that a late wake-up catches up.
        const auto start = std::chrono::steady_clock::now();
        const std::chrono::duration<double> field(897'619.0 / 53'693'175.0);
        for (int n = 1; n <= 90; ++n) {
            game->timing.advanceGuestInstructionTicks(kNtscFieldClocks);
            audio.frame();
            std::this_thread::sleep_until(start + std::chrono::duration_cast<std::chrono::nanoseconds>(n * field));
        }
        audio.reportQueue();
    });
    EXPECT_EQ(countStarting(lines, "[audio] 44100 Hz stream on a "), 1u);
    EXPECT_TRUE(audio.rateControl().primed());
    EXPECT_EQ(lines.back(), "[playcheck] audio: reprimes=0 drops=0");
    EXPECT_GE(audio.stream().consumptionRatio(), 0.995);
    EXPECT_LE(audio.stream().consumptionRatio(), 1.005);
}

TEST(HostAudio, AStreamOpenAtTheAskedRateStaysAsItIs) {
    psx::audio::HostAudioOutput::Stream stream;
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        ASSERT_TRUE(stream.open(44'100));
        ASSERT_TRUE(stream.open(44'100));
        EXPECT_EQ(stream.rate(), 44'100);
        ASSERT_TRUE(stream.open(22'050));
        EXPECT_EQ(stream.rate(), 22'050);
    });
    EXPECT_EQ(countStarting(lines, "[audio] 44100 Hz stream"), 1u);
    EXPECT_EQ(countStarting(lines, "[audio] 22050 Hz stream"), 1u);
    EXPECT_EQ(stream.queuedBytes(), 0);
    stream.close();
    EXPECT_FALSE(stream.isOpen());
    EXPECT_EQ(stream.rate(), 0);
}

TEST(HostAudio, AnUnclaimedSessionOpensItsStreamOnceItIsClaimed) {
    auto game = makeBoundGame();
    SpuAudio& audio = game->spuAudio;
    audio.init();
    game->timing.advanceGuestInstructionTicks(kNtscFieldClocks);
    audio.frame();
    EXPECT_FALSE(audio.stream().isOpen());
    EXPECT_EQ(audio.hostState(), SpuAudio::kHostEnabled);

    audio.output().setClaimed(true);
    game->timing.advanceGuestInstructionTicks(kNtscFieldClocks);
    audio.frame();
    EXPECT_TRUE(audio.stream().isOpen());
    EXPECT_EQ(audio.stream().queuedBytes(), 737 * 4) << "the field went to the stream";
}

}  // namespace
}  // namespace audiotest
