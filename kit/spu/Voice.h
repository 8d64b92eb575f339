#pragma once

#include <array>
#include <cstdint>

#include "kit/spu/Adsr.h"
#include "kit/spu/SoundRam.h"
#include "kit/spu/SweepVolume.h"
#include "kit/spu/adpcm.h"

namespace kit::spu {

// One of the 24 voices: it walks ADPCM blocks through sound RAM at its
// pitch (0x1000 is one sample per output frame), interpolates between the
// decoded samples and shapes them with its envelope. A voice never stops:
// after its envelope has run out it goes on reading RAM silently.
class Voice {
public:
    // `reg` is the register's offset within the voice's 16 bytes.
    void writeRegister(unsigned reg, std::uint16_t value);

    void keyOn(SoundRam& ram);
    void keyOff() { adsr_.keyOff(); }

    // This frame's position step; `modulator` (the previous voice's output)
    // scales it when pitch modulation is on for this voice.
    std::uint32_t step(const std::int16_t* modulator) const;
    std::int32_t interpolatedSample() const;
    // Shapes this frame's source sample with the envelope and moves the
    // envelope on; the result is the voice's output before its volume.
    std::int16_t shape(std::int32_t source);
    // Moves through the sample by `step`; true when a block that carried the
    // loop-end flag was left (the voice's ENDX bit).
    bool advance(std::uint32_t step, SoundRam& ram);

    std::int16_t output() const { return output_; }
    const SweepVolume& volume(unsigned side) const { return volume_[side]; }
    void tickVolumes();
    std::int16_t envelopeLevel() const { return adsr_.level(); }
    // The repeat address as its register reads: the loop-start flags move it.
    std::uint16_t repeatUnits() const { return static_cast<std::uint16_t>(repeatAddress_ >> 2); }
    const Adsr& adsr() const { return adsr_; }

    bool valid() const { return counter_ < kBlockSpan && adsr_.valid() && volume_[0].valid() && volume_[1].valid(); }

    template <class Archive>
    void transfer(Archive& archive) {
        archive.field(volume_);
        archive.field(pitch_);
        archive.field(startAddress_);
        archive.field(repeatAddress_);
        archive.field(currentAddress_);
        archive.field(adsr_);
        archive.field(counter_);
        archive.field(blockFlags_);
        archive.field(history_);
        archive.field(samples_);
        archive.field(output_);
    }

private:
    // The position counter: the sample within the block above bit 12, the
    // interpolation phase in bits 11-4.
    static constexpr std::uint32_t kBlockSpan = kSamplesPerBlock << 12;
    // Three samples of the previous block precede the current block's 28, so
    // the four taps never reach outside the array.
    static constexpr unsigned kCarried = 3;

    void fetchBlock(SoundRam& ram);
    bool leaveBlock();

    std::array<SweepVolume, 2> volume_{};
    std::uint16_t pitch_ = 0;
    std::uint32_t startAddress_ = 0;
    std::uint32_t repeatAddress_ = 0;
    std::uint32_t currentAddress_ = 0;
    Adsr adsr_;
    std::uint32_t counter_ = 0;
    std::uint8_t blockFlags_ = 0;
    adpcm::History history_{};
    std::array<std::int16_t, kCarried + kSamplesPerBlock> samples_{};
    std::int16_t output_ = 0;
};

}  // namespace kit::spu
