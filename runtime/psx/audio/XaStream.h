#pragma once

#include <array>
#include <cstdint>

#include "psx/audio/xa_adpcm.h"

namespace psx::cd {
class CdController;
class Disc;
}  // namespace psx::cd

namespace psx::audio {

// XA audio on its way to the SPU's CD input: a ring of decoded stereo frames
// that the CD-ROM controller feeds during an XA read (or that the stream
// fills itself from a clip of the disc), drained one 44,100 Hz sample pair
// at a time with resampling from the sectors' rate and backlog steering.
// Main thread only.
class XaStream {
public:
    static constexpr std::uint32_t kRingFrames = 65'536;
    static constexpr std::uint64_t kOverflowBacklog = kRingFrames - kXaMaxFrames - 1;  // 61,503
    static constexpr std::uint64_t kStartBacklog = 4'096;
    static constexpr std::uint32_t kMaxSilentPulls = 4'778;

    void reset();
    void resetBuffers();
    void resetHistory();

    // The SPU's CD source; releasing is a no-op unless this is the bound stream.
    void bindSamplePull();
    void releaseSamplePull();

    void setLoc(std::uint32_t lba);
    void start();
    void stop();
    void stopForMode(std::uint8_t mode);
    void play(std::uint8_t channel, std::uint32_t first, std::uint32_t last, bool loop);
    bool isActive() const { return active_; }
    bool isLooping() const { return loop_ && active_; }

    void pushAudioSector(const std::uint8_t* sector, std::uint32_t lba);
    void pullSample(int out[2]);

    void setDisc(psx::cd::Disc* disc) { disc_ = disc; }
    void setController(psx::cd::CdController* controller) { controller_ = controller; }

    std::uint64_t backlog() const;
    std::uint64_t writeCount() const { return writeCount_; }
    double readPosition() const { return readPosition_; }
    std::uint64_t pulls() const { return pulls_; }
    std::uint64_t decodedSectors() const { return decodedSectors_; }
    std::uint64_t overflows() const { return overflows_; }

private:
    void decodeAndStoreSector(const std::uint8_t* sector, std::uint32_t lba);
    void decodeNextSector();
    bool acceptsClipSector(const std::uint8_t* sector) const;

    bool active_ = false;
    bool fed_ = false;
    std::uint32_t currentLba_ = 0;
    std::uint32_t endLba_ = 0;
    std::uint32_t loopStartLba_ = 0;
    std::uint8_t channel_ = 0;
    bool loop_ = false;
    // Left in the low 16 bits, right in the high 16 bits.
    std::array<std::uint32_t, kRingFrames> ring_{};
    // Counted in frames ever written and read: wide enough never to wrap.
    std::uint64_t writeCount_ = 0;
    double readPosition_ = 0.0;
    XaDecoderState decoder_;
    unsigned rate_ = 37'800;
    std::uint64_t pulls_ = 0;
    std::uint64_t decodedSectors_ = 0;
    std::uint64_t overflows_ = 0;
    bool started_ = false;
    std::uint64_t preBufferPulls_ = 0;
    psx::cd::Disc* disc_ = nullptr;
    psx::cd::CdController* controller_ = nullptr;
};

}  // namespace psx::audio

// The kit's SPU reads its CD audio input through this: the bound stream's
// next sample pair, or silence when none is bound.
extern "C" void CDC_GetCDAudioSample(int out[2]);
