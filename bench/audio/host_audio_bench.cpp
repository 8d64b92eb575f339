// A sound session paced in real time on SDL's dummy audio device, which
// consumes its stream at the device's rate: one looping voice, NTSC fields
// kept by deadline so that a late wake-up catches up, as a shown session
// feeds the host stream. Prints whether the stream stayed fed (re-primes,
// dropped fields), where the rate control settled, and how late the host
// woke for its fields. A busy machine shows here as late wake-ups and
// re-primes; the rate control's own rules are tested without a clock.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include "audio/audio_machine.h"
#include "psx/audio/SpuAudio.h"

namespace {

using namespace audiotest;

constexpr int kFields = 600;
constexpr double kNtscFieldSeconds = 897'619.0 / 53'693'175.0;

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

double percentile(std::vector<double> values, double p) {
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1))];
}

}  // namespace

int main() {
    // Measured on the device that consumes in real time without a sound
    // card, whatever driver the caller's environment names.
    setenv("SDL_AUDIO_DRIVER", "dummy", 1);
    auto game = makeBoundGame();
    playSomething(game->core);
    SpuAudio& audio = game->spuAudio;
    audio.output().setClaimed(true);
    audio.init();
    if (!audio.stream().isOpen()) {
        std::fprintf(stderr, "host audio bench: the dummy audio device did not open\n");
        return 1;
    }

    using Clock = std::chrono::steady_clock;
    const std::chrono::duration<double> field(kNtscFieldSeconds);
    std::vector<double> lateMs;
    lateMs.reserve(kFields);
    std::vector<int> queued;
    queued.reserve(kFields);
    const Clock::time_point start = Clock::now();
    for (int n = 1; n <= kFields; ++n) {
        game->timing.advanceGuestInstructionTicks(kNtscFieldClocks);
        audio.frame();
        queued.push_back(audio.stream().queuedBytes());
        const Clock::time_point due = start + std::chrono::duration_cast<Clock::duration>(n * field);
        std::this_thread::sleep_until(due);
        lateMs.push_back(std::chrono::duration<double, std::milli>(Clock::now() - due).count());
    }
    const double seconds = std::chrono::duration<double>(Clock::now() - start).count();

    const psx::audio::StreamRateControl& control = audio.rateControl();
    std::printf("host audio, %d NTSC fields paced in real time on the dummy device (%.2f s):\n", kFields, seconds);
    std::printf("  re-primes %llu  dropped fields %llu  primed at the end: %s\n",
                static_cast<unsigned long long>(control.reprimes()), static_cast<unsigned long long>(control.drops()),
                control.primed() ? "yes" : "no");
    std::printf(
        "  consumption ratio %.5f  smoothed queue %.0f bytes  queue at field end: min %d  median %.0f  max %d\n",
        audio.stream().consumptionRatio(), control.level(), *std::min_element(queued.begin(), queued.end()),
        percentile(std::vector<double>(queued.begin(), queued.end()), 0.5),
        *std::max_element(queued.begin(), queued.end()));
    std::printf("  wake-up lateness: median %.3f ms  p99 %.3f ms  worst %.3f ms\n", percentile(lateMs, 0.5),
                percentile(lateMs, 0.99), percentile(lateMs, 1.0));
    return 0;
}
