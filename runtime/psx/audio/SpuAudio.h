#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "psx/audio/HostAudioOutput.h"
#include "psx/audio/SpuFieldCadence.h"
#include "psx/audio/StreamRateControl.h"
#include "psx/audio/WavWriter.h"
#include "psx/frame/DisplayFieldRate.h"

class Core;

namespace psx::audio {
class XaStream;
}
namespace psx::frame {
class Timing;
}
namespace psx::input {
class PadRecordReplay;
}
namespace psx::render {
class RenderDevice;
}

namespace psx::audio {

// Measures of the last field's samples.
struct SpuOutputSummary {
    std::uint32_t frames = 0;
    std::uint32_t hash = 0;  // FNV-1a over the samples' bytes, low byte first
    std::uint32_t nonzero = 0;
    std::uint32_t peak = 0;
};

}  // namespace psx::audio

// 32-bit FNV-1a over 2 x `frames` samples; a negative count measures nothing.
psx::audio::SpuOutputSummary summarizePcm(const std::int16_t* samples, int frames);

// The console's sound on its way to the host, one display field at a time:
// closes the SPU's field run for the field just run and opens the next,
// renders the field's samples, hands them to the title's optional processor,
// measures them, captures them to an optional WAV file and feeds the host
// audio stream under rate control.
class SpuAudio {
public:
    // The longest field (PAL, 887 frames) plus the render margin.
    static constexpr int kRenderMarginFrames = 64;
    static constexpr int kBufferFrames = 887 + kRenderMarginFrames;
    static constexpr std::uint32_t kBytesPerSecond =
        psx::audio::SpuFieldCadence::kSampleRateHz * psx::audio::WavWriter::kBytesPerFrame;
    // A capture ends after ten minutes.
    static constexpr std::uint32_t kCaptureLimitBytes = 600 * kBytesPerSecond;

    enum HostState : std::int32_t {
        kHostDisabled = -1,
        kHostUninitialised = 0,
        kHostEnabled = 1
    };

    // The machine's time and video mode, the XA stream whose counters each
    // field logs, the window the host audio waits for and the pad session
    // whose fast-forward the rate control follows.
    SpuAudio(Core& core, const psx::frame::Timing& timing, const psx::audio::XaStream& xa,
             const psx::render::RenderDevice& device, const psx::input::PadRecordReplay& padSession)
        : core_(core), timing_(timing), xa_(xa), device_(device), padSession_(padSession) {}

    // Once per session, after the SPU's start-up and the machine's binding.
    void init();
    // Once per display field, from the title's frame boundary.
    void frame();
    void feedHost(const std::int16_t* frames, int count);
    bool openHostDevice();
    // Finishes a capture that runs and starts one at the path; false with
    // the cause in `error` (and in the log) when it cannot be made.
    bool wavOpen(const char* path, std::string& error);
    bool wavReopen(const char* path, std::string& error) { return wavOpen(path, error); }
    void reportQueue() const;

    psx::audio::HostAudioOutput& output() { return output_; }
    // Whether the session's window is shown: host audio opens only then.
    bool windowShown() const;
    const psx::audio::HostAudioOutput::Stream& stream() const { return stream_; }
    const psx::audio::StreamRateControl& rateControl() const { return rateControl_; }
    HostState hostState() const { return hostState_; }
    const psx::audio::SpuOutputSummary& summary() const { return summary_; }
    psx::audio::WavWriter* capture() { return writer_ ? &*writer_ : nullptr; }
    std::uint64_t fields() const { return fields_; }

private:
    using Clock = std::chrono::steady_clock;

    // The XA stream's counters at the start of a field, for its deltas.
    struct XaCounters {
        std::uint64_t written = 0;
        double readPosition = 0;
        std::uint64_t pulls = 0;
        std::uint64_t sectors = 0;
    };

    struct Profile {
        double spuMs = 0;
        double iterationMs = 0;
        Clock::time_point previousStart;
        bool hasPrevious = false;
        std::uint32_t fields = 0;
    };

    struct RateWindow {
        Clock::time_point start;
        bool started = false;
        std::uint64_t framesFed = 0;
        std::uint64_t overDropLevel = 0;
        std::uint64_t calls = 0;
    };

    psx::frame::DisplayFieldRate videoRate() const;
    XaCounters xaCounters() const;
    bool fastForwardingResume() const;
    void finishField(std::int32_t clocks);
    void logField(const psx::audio::SpuFieldAdvance& plan, int rendered, int frames, const XaCounters& before) const;
    void captureField(int frames);
    void noteRate(int count);

    Core& core_;
    const psx::frame::Timing& timing_;
    const psx::audio::XaStream& xa_;
    const psx::render::RenderDevice& device_;
    const psx::input::PadRecordReplay& padSession_;
    psx::audio::HostAudioOutput output_;
    psx::audio::HostAudioOutput::Stream stream_;
    psx::audio::StreamRateControl rateControl_;
    HostState hostState_ = kHostUninitialised;
    std::optional<psx::audio::WavWriter> writer_;
    std::uint32_t lastSync_ = 0;
    psx::audio::SpuFieldCadence cadence_;
    std::optional<psx::audio::SpuFieldAdvance> nextPlan_;
    psx::audio::SpuOutputSummary summary_;
    std::array<std::int16_t, 2 * kBufferFrames> samples_{};
    Profile profile_;
    RateWindow rateWindow_;
    std::uint64_t fields_ = 0;
};
