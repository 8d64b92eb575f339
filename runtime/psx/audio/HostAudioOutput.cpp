/*
 * Tracks one session's claim on the host audio device and wraps a single SDL playback stream of
 * interleaved signed 16-bit stereo frames. The stream opens at a requested rate and is reused
 * while that rate stays the same. Every other call on the stream does nothing, or returns a
 * neutral value, while the stream is closed.
 */
#include "psx/audio/HostAudioOutput.h"

#include <SDL3/SDL.h>

#include "keplin/log.h"
#include "psx/audio/log_channels.h"
#include "psx/config/config.h"

namespace psx::audio {

namespace {

// Two channels of two bytes each.
constexpr int kBytesPerFrame = 4;

}  // namespace

void HostAudioOutput::setClaimed(bool claimed) {
    // Setting the same claim again changes nothing and logs nothing.
    if (claimed == claimed_) {
        return;
    }
    claimed_ = claimed;
    keplin::info(channel::kAudio, "host output {} by this session", claimed ? "claimed" : "released");
}

bool HostAudioOutput::mayOpen(bool shown) const { return claimed_ && shown && !psx::config::no_audio(); }

bool HostAudioOutput::Stream::open(int rate) {
    // Opening again at the rate already open keeps the existing stream. Any other rate closes it
    // and opens a new one.
    if (stream_ != nullptr && rate_ == rate) {
        return true;
    }
    close();
    if (!SDL_InitSubSystem(SDL_INIT_AUDIO)) {
        keplin::error(channel::kAudio, "SDL_InitSubSystem(AUDIO) failed: {}; audio disabled", SDL_GetError());
        return false;
    }
    const SDL_AudioSpec spec{SDL_AUDIO_S16LE, 2, rate};
    SDL_AudioStream* stream = SDL_OpenAudioDeviceStream(SDL_AUDIO_DEVICE_DEFAULT_PLAYBACK, &spec, nullptr, nullptr);
    if (stream == nullptr) {
        keplin::error(channel::kAudio, "SDL_OpenAudioDeviceStream({} Hz) failed: {}; audio disabled", rate,
                      SDL_GetError());
        return false;
    }
    stream_ = stream;
    rate_ = rate;
    SDL_AudioSpec device{};
    int deviceFrames = 0;
    // The device's own format is only logged; the stream converts to it.
    if (SDL_GetAudioDeviceFormat(SDL_GetAudioStreamDevice(stream_), &device, &deviceFrames)) {
        keplin::info(channel::kAudio, "{} Hz stream on a {} Hz device, {} frames per period", rate, device.freq,
                     deviceFrames);
    }
    return true;
}

void HostAudioOutput::Stream::put(const std::int16_t* frames, int count) {
    if (stream_ != nullptr) {
        // count is in frames; for example, 735 frames are 2940 bytes.
        SDL_PutAudioStreamData(stream_, frames, count * kBytesPerFrame);
    }
}

void HostAudioOutput::Stream::clear() {
    if (stream_ != nullptr) {
        SDL_ClearAudioStream(stream_);
    }
}

void HostAudioOutput::Stream::pause() {
    if (stream_ != nullptr) {
        SDL_PauseAudioStreamDevice(stream_);
    }
}

void HostAudioOutput::Stream::resume() {
    if (stream_ != nullptr) {
        SDL_ResumeAudioStreamDevice(stream_);
    }
}

// -1 tells a closed stream apart from an empty queue, which is 0.
int HostAudioOutput::Stream::queuedBytes() const { return stream_ != nullptr ? SDL_GetAudioStreamQueued(stream_) : -1; }

void HostAudioOutput::Stream::setConsumptionRatio(double ratio) {
    if (stream_ != nullptr) {
        SDL_SetAudioStreamFrequencyRatio(stream_, static_cast<float>(ratio));
    }
}

double HostAudioOutput::Stream::consumptionRatio() const {
    return stream_ != nullptr ? SDL_GetAudioStreamFrequencyRatio(stream_) : 1.0;
}

void HostAudioOutput::Stream::close() {
    if (stream_ == nullptr) {
        return;
    }
    SDL_DestroyAudioStream(stream_);
    stream_ = nullptr;
    // Zeroing the rate means no later open can match a closed stream.
    rate_ = 0;
}

}  // namespace psx::audio
