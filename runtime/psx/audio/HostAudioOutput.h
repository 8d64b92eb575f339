#pragma once

#include <cstdint>

struct SDL_AudioStream;

namespace psx::audio {

// The claim of one session on the host audio device: only the claiming
// session, with its window shown and audio not switched off, may open a stream.
class HostAudioOutput {
public:
    // One SDL audio device stream of signed 16-bit stereo frames. It opens
    // paused; every operation does nothing (or answers its neutral value)
    // while no stream is open.
    class Stream {
    public:
        Stream() = default;
        ~Stream() { close(); }
        Stream(const Stream&) = delete;
        Stream& operator=(const Stream&) = delete;

        bool open(int rate);
        void put(const std::int16_t* frames, int count);
        void clear();
        void pause();
        void resume();
        int queuedBytes() const;
        void setConsumptionRatio(double ratio);
        double consumptionRatio() const;
        void close();

        bool isOpen() const { return stream_ != nullptr; }
        int rate() const { return rate_; }

    private:
        SDL_AudioStream* stream_ = nullptr;
        int rate_ = 0;
    };

    void setClaimed(bool claimed);
    bool claimed() const { return claimed_; }
    bool mayOpen(bool shown) const;

private:
    bool claimed_ = false;
};

}  // namespace psx::audio
