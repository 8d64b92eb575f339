/*
 * Turns the SPU's output into host audio one display field at a time. Each frame call closes the
 * SPU's run for the field just emulated, using the plan made one field earlier, and opens the next
 * run with a fresh plan. It then renders the field's samples, padding with silence when none come,
 * and lets the title's optional processor change them. The processed samples are summarised,
 * logged, appended to an optional WAV capture and fed to the host stream under rate control. The
 * host stream opens only while this session holds the claim, the window is shown and audio is on.
 * One failed open disables it for good.
 */
#include "psx/audio/SpuAudio.h"

#include <algorithm>
#include <cstdlib>
#include <string>

#include "keplin/log.h"
#include "psx/audio/XaStream.h"
#include "psx/audio/spu_kit.h"
#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleAudio.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/input/PadRecordReplay.h"
#include "psx/render/RenderDevice.h"

namespace {

constinit const keplin::Channel kSpuProf{"spuprof"};
constinit const keplin::Channel kAudioField{"audiofield"};
constinit const keplin::Channel kAudioRate{"audiorate"};
constexpr std::uint32_t kProfileFields = 60;
constexpr double kRateWindowSeconds = 2.0;

double millisecondsSince(std::chrono::steady_clock::time_point start, std::chrono::steady_clock::time_point end) {
    return std::chrono::duration<double, std::milli>(end - start).count();
}

}  // namespace

// Hashes bytes low first with the 32-bit FNV-1a offset and prime. peak is the largest absolute
// sample, so -32768 counts as 32768.
psx::audio::SpuOutputSummary summarizePcm(const std::int16_t* samples, int frames) {
    psx::audio::SpuOutputSummary summary;
    summary.frames = static_cast<std::uint32_t>(std::max(frames, 0));
    std::uint32_t hash = 0x811C9DC5;
    for (std::uint32_t i = 0; i < 2 * summary.frames; ++i) {
        const auto bits = static_cast<std::uint16_t>(samples[i]);
        hash = (hash ^ (bits & 0xFF)) * 16'777'619u;
        hash = (hash ^ (bits >> 8)) * 16'777'619u;
        if (samples[i] != 0) {
            ++summary.nonzero;
        }
        summary.peak = std::max<std::uint32_t>(summary.peak, static_cast<std::uint32_t>(std::abs(samples[i])));
    }
    summary.hash = hash;
    return summary;
}

void SpuAudio::init() {
    // Runs once. Any later call returns at once.
    if (hostState_ != kHostUninitialised) {
        return;
    }
    const std::string path = psx::config::wav_capture_path();
    // A capture opened before init is kept.
    if (std::string error; !path.empty() && !writer_) {
        wavOpen(path.c_str(), error);
    }
    hostState_ = kHostEnabled;
    // An unclaimed session opens nothing here. frame() opens the stream once the claim arrives.
    if (output_.claimed()) {
        openHostDevice();
    }
}

// Each field's plan is made one field ahead: the plan that opens a field's
// run is the one that later closes it.
void SpuAudio::frame() {
    ++fields_;
    // Only tried while the host state is enabled. A failed open sets it to disabled, so the open
    // is never retried.
    if (hostState_ == kHostEnabled && output_.claimed() && !stream_.isOpen()) {
        openHostDevice();
    }
    const psx::frame::DisplayFieldRate rate = videoRate();
    // The first field has no plan held over, so it draws one from the cadence here.
    const psx::audio::SpuFieldAdvance plan = nextPlan_ ? *nextPlan_ : cadence_.next(rate);
    const XaCounters xaBefore = xaCounters();
    // The field just run is closed with the clocks its own plan opened it with, before the next
    // plan is drawn.
    finishField(plan.clocks);
    nextPlan_ = cadence_.next(rate);
    psx::audio::spu::beginField(timing_.emulatedCpuTicks(), nextPlan_->clocks);

    // A field without frames still keeps the stream's pace with silence.
    const int rendered = psx::audio::spu::render(samples_.data(), plan.samples + kRenderMarginFrames);
    int frames = rendered;
    if (rendered <= 0) {
        // Zeros for both channels, so the host stream still receives a full field's length.
        std::fill_n(samples_.begin(), 2 * plan.samples, std::int16_t{0});
        frames = plan.samples;
    }
    if (psx::game::TitleAudio* processor = core_.runtime.audio(core_)) {
        // Runs before the summary, the capture and the host feed, so all three see the processed
        // samples.
        processor->process(samples_.data(), frames);
    }
    summary_ = summarizePcm(samples_.data(), frames);
    logField(plan, rendered, frames, xaBefore);
    captureField(frames);
    if (output_.claimed() && hostState_ == kHostEnabled && stream_.isOpen()) {
        feedHost(samples_.data(), frames);
    }
}

void SpuAudio::feedHost(const std::int16_t* frames, int count) {
    // Rate statistics are gathered only while their log channel is enabled.
    if (kAudioRate.enabled()) {
        noteRate(count);
    }
    rateControl_.feed(stream_, frames, count, fastForwardingResume());
}

bool SpuAudio::openHostDevice() {
    // Fails when the output may not open or SDL cannot open the stream. Either way the host state
    // becomes disabled.
    if (output_.mayOpen(windowShown()) && stream_.open(static_cast<int>(psx::audio::SpuFieldCadence::kSampleRateHz))) {
        return true;
    }
    hostState_ = kHostDisabled;
    return false;
}

bool SpuAudio::wavOpen(const char* path, std::string& error) {
    // Resetting first finishes any capture that is running before the new file is made.
    writer_.reset();
    writer_.emplace(path, psx::audio::SpuFieldCadence::kSampleRateHz);
    // The sync point restarts with the new file, whose byte total begins again.
    lastSync_ = 0;
    if (!writer_->isOpen()) {
        error = writer_->failure();
        writer_.reset();
        return false;
    }
    keplin::info("spu_wav", "capturing SPU output -> {}", writer_->name());
    return true;
}

void SpuAudio::reportQueue() const {
    keplin::info("playcheck", "audio: reprimes={} drops={}", rateControl_.reprimes(), rateControl_.drops());
}

psx::frame::DisplayFieldRate SpuAudio::videoRate() const {
    return core_.gpu->displayArea().pal ? psx::frame::kPalFieldRate : psx::frame::kNtscFieldRate;
}

SpuAudio::XaCounters SpuAudio::xaCounters() const {
    return {xa_.writeCount(), xa_.readPosition(), xa_.pulls(), xa_.decodedSectors()};
}

bool SpuAudio::windowShown() const { return device_.shown(); }

bool SpuAudio::fastForwardingResume() const { return padSession_.fastForwarding(); }

void SpuAudio::finishField(std::int32_t clocks) {
    // Without profiling, this only closes the SPU's field run.
    if (!kSpuProf.enabled()) {
        psx::audio::spu::finishField(clocks);
        return;
    }
    const Clock::time_point start = Clock::now();
    if (profile_.hasPrevious) {
        // One iteration is the time between the starts of consecutive fields. The first field
        // after a report has no earlier start to measure from.
        profile_.iterationMs += millisecondsSince(profile_.previousStart, start);
    }
    profile_.previousStart = start;
    profile_.hasPrevious = true;
    psx::audio::spu::finishField(clocks);
    profile_.spuMs += millisecondsSince(start, Clock::now());
    if (++profile_.fields < kProfileFields) {
        return;
    }
    // For example, 30 ms of SPU time in 1000 ms of iterations gives a 3.0% share.
    const double share = profile_.iterationMs > 0 ? profile_.spuMs * 100 / profile_.iterationMs : 0.0;
    keplin::info("spu_prof", "spu::finishField {:.4f} ms | full frame iter {:.4f} ms | spu share {:.1f}%",
                 profile_.spuMs / kProfileFields, profile_.iterationMs / kProfileFields, share);
    // All three counters restart, so each report averages its own 60 fields.
    profile_.spuMs = 0;
    profile_.iterationMs = 0;
    profile_.fields = 0;
}

void SpuAudio::logField(const psx::audio::SpuFieldAdvance& plan, int rendered, int frames,
                        const XaCounters& before) const {
    if (!kAudioField.enabled()) {
        return;
    }
    const XaCounters now = xaCounters();
    keplin::debug(kAudioField,
                  "field={} pal={} expected_samples={} expected_clocks={} rendered_samples={} queued_samples={} "
                  "pcm_hash={:08X} pcm_nonzero={} pcm_peak={} xa_wr={} xa_rd={:.3f} xa_pulls={} xa_sectors={} "
                  "delta_wr={} delta_rd={:.3f} delta_pulls={} delta_sectors={}",
                  fields_, videoRate().pal() ? 1 : 0, plan.samples, plan.clocks, rendered, frames, summary_.hash,
                  summary_.nonzero, summary_.peak, now.written, now.readPosition, now.pulls, now.sectors,
                  now.written - before.written, now.readPosition - before.readPosition, now.pulls - before.pulls,
                  now.sectors - before.sectors);
}

void SpuAudio::captureField(int frames) {
    if (!writer_) {
        return;
    }
    // Appending stops once the capture reaches its limit. The checks after this point still run.
    if (writer_->total() < kCaptureLimitBytes) {
        writer_->append(samples_.data(), static_cast<unsigned>(frames));
    }
    // The WAV sizes are rewritten after each further second's worth of bytes, so an interrupted
    // capture stays readable up to its last sync.
    if (writer_->total() - lastSync_ >= kBytesPerSecond) {
        lastSync_ = writer_->total();
        writer_->syncSizes();
    }
}

void SpuAudio::noteRate(int count) {
    const Clock::time_point now = Clock::now();
    RateWindow& w = rateWindow_;
    // The window starts at the first feed after it is reset.
    if (!w.started) {
        w.start = now;
        w.started = true;
    }
    w.framesFed += static_cast<std::uint64_t>(count);
    ++w.calls;
    // Counts the feeds that found more bytes queued than the rate control's drop level.
    if (stream_.queuedBytes() > psx::audio::StreamRateControl::kDropLevelBytes) {
        ++w.overDropLevel;
    }
    const double seconds = std::chrono::duration<double>(now - w.start).count();
    // Reports only after the window spans two seconds; the rate is frames fed divided by the
    // measured seconds.
    if (seconds < kRateWindowSeconds) {
        return;
    }
    keplin::info("audio_rate",
                 "{:.0f} samples/s (want {}), {} calls/{:.1f}s, drops={}, backlog={}, level={:.0f}, ratio={:.5f}, "
                 "run reprimes={} drops={}",
                 static_cast<double>(w.framesFed) / seconds, psx::audio::SpuFieldCadence::kSampleRateHz, w.calls,
                 seconds, w.overDropLevel, stream_.queuedBytes(), rateControl_.level(), stream_.consumptionRatio(),
                 rateControl_.reprimes(), rateControl_.drops());
    // The new window keeps started set and begins at now, with every counter back at zero.
    w = RateWindow{now, true};
}
