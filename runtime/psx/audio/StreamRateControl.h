#pragma once

#include <algorithm>
#include <cstdint>

#include "keplin/log.h"
#include "psx/audio/log_channels.h"

namespace psx::audio {

// Keeps a host audio stream's queue near a target of about 90 ms. The stream
// starts once the queue passes the priming level, pauses to prime again when
// it runs empty, and drops whole fields above the drop level; in between, the
// smoothed queue level steers the stream's consumption within ±0.5 % of the
// nominal rate. `Stream` is HostAudioOutput::Stream or a stand-in with its
// operations.
class StreamRateControl {
public:
    static constexpr int kDropLevelBytes = 31'751;
    static constexpr int kPrimingLevelBytes = 15'875;
    static constexpr int kTargetBytes = 15'876;
    static constexpr double kSteering = 0.005;
    static constexpr double kSmoothing = 60.0;

    template <class Stream>
    void feed(Stream& stream, const std::int16_t* frames, int count, bool fastForwarding);

    // Ratio 1 at the target, 0.995 with the queue empty, 1.005 at twice the
    // target or more.
    static double ratioFor(double level) {
        const double x = std::clamp((level - kTargetBytes) / kTargetBytes, -1.0, 1.0);
        return 1.0 + kSteering * x;
    }

    bool primed() const { return primed_; }
    double level() const { return level_; }
    std::uint64_t reprimes() const { return reprimes_; }
    std::uint64_t drops() const { return drops_; }

private:
    bool primed_ = false;
    double level_ = 0;
    std::uint64_t reprimes_ = 0;
    std::uint64_t drops_ = 0;
};

template <class Stream>
void StreamRateControl::feed(Stream& stream, const std::int16_t* frames, int count, bool fastForwarding) {
    int queued = stream.queuedBytes();
    if (queued == 0 && primed_) {
        stream.pause();
        primed_ = false;
        ++reprimes_;
        keplin::debug(channel::kAudio, "[spu_audio] queue ran empty: re-priming");
    } else if (queued > kDropLevelBytes) {
        ++drops_;
        return;
    }
    if (fastForwarding) {
        return;
    }
    stream.put(frames, count);
    queued = stream.queuedBytes();
    if (primed_) {
        level_ += (queued - level_) / kSmoothing;
        stream.setConsumptionRatio(ratioFor(level_));
    } else if (queued > kPrimingLevelBytes) {
        level_ = queued;
        stream.setConsumptionRatio(1.0);
        stream.resume();
        primed_ = true;
    }
    keplin::debug(channel::kAudio, "[spu_audio] rendered {} frames, queued={} bytes", count, queued);
}

}  // namespace psx::audio
