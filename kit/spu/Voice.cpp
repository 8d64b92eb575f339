/*
 * Runs one voice. Register writes set its volumes, pitch, addresses and envelope, and key-on
 * restarts it at the start address with a fresh block. step, interpolatedSample, shape and advance
 * make up the voice's part of a frame. advance walks 28-sample ADPCM blocks, follows their loop
 * flags and refills the sample window. The window keeps the previous block's last three samples
 * ahead of the current 28, so the four interpolation taps always find data.
 */
#include "kit/spu/Voice.h"

#include <algorithm>

#include "kit/spu/gaussian_table.h"

namespace kit::spu {

void Voice::writeRegister(unsigned reg, std::uint16_t value) {
    switch (reg) {
        case 0x0:
            volume_[0].set(value);
            break;
        case 0x2:
            volume_[1].set(value);
            break;
        case 0x4:
            pitch_ = value;
            break;
        case 0x6:
            // halfwordsOf turns units into halfwords: 0x0100 becomes halfword index 0x400.
            startAddress_ = halfwordsOf(value);
            break;
        case 0x8:
            adsr_.setLow(value);
            break;
        case 0xA:
            adsr_.setHigh(value);
            break;
        case 0xC:
            adsr_.setLevel(static_cast<std::int16_t>(value));
            break;
        case 0xE:
            repeatAddress_ = halfwordsOf(value);
            break;
        default:
            break;
    }
}

void Voice::keyOn(SoundRam& ram) {
    currentAddress_ = startAddress_;
    counter_ = 0;
    // Cleared history and samples keep earlier sound out of the first prediction and out of the
    // first interpolation taps.
    history_ = {};
    samples_.fill(0);
    fetchBlock(ram);
    adsr_.keyOn();
}

std::uint32_t Voice::step(const std::int16_t* modulator) const {
    std::uint32_t step = pitch_;
    if (modulator) {
        // The pitch is taken as signed here, so pitches above 0x7FFF misbehave
        // on the console too.
        const std::int32_t factor = *modulator + 0x8000;
        step = static_cast<std::uint32_t>((static_cast<std::int16_t>(pitch_) * factor) >> 15) & 0xFFFF;
    }
    // At most 0x4000, four samples per frame.
    return std::min<std::uint32_t>(step, 0x4000);
}

std::int32_t Voice::interpolatedSample() const {
    // counter_ >> 12 picks the first of four taps; because three carried samples sit in front, tap
    // s[3] is the block's current sample and the others reach back, into the previous block near
    // its start.
    const std::int16_t* s = &samples_[counter_ >> 12];
    const unsigned phase = (counter_ >> 4) & 0xFF;
    const auto& t = kGaussianTable;
    return (t[0xFF - phase] * s[0] + t[0x1FF - phase] * s[1] + t[0x100 + phase] * s[2] + t[phase] * s[3]) >> 15;
}

std::int16_t Voice::shape(std::int32_t source) {
    // The source is clamped before the envelope scales it, and the envelope moves on only after
    // its current level was used.
    output_ = static_cast<std::int16_t>(scale(clamp16(source), adsr_.level()));
    adsr_.tick();
    return output_;
}

void Voice::tickVolumes() {
    volume_[0].tick();
    volume_[1].tick();
}

bool Voice::advance(std::uint32_t step, SoundRam& ram) {
    // A block spans 28 << 12 = 114688; at pitch 0x1000 the counter crosses it after 28 frames. The
    // overshoot is kept, and with steps from step(), at most 0x4000, one subtraction brings the
    // counter below the span again.
    counter_ += step;
    if (counter_ < kBlockSpan) {
        return false;
    }
    counter_ -= kBlockSpan;
    const bool ended = leaveBlock();
    fetchBlock(ram);
    return ended;
}

bool Voice::leaveBlock() {
    // Without loop-end the next block follows, and the address wraps at the end of sound RAM.
    if (!(blockFlags_ & adpcm::kLoopEnd)) {
        currentAddress_ = (currentAddress_ + kBlockHalfwords) & kRamMask;
        return false;
    }
    // Leaving a loop-end block jumps to the repeat address; without the repeat flag the envelope
    // is silenced, but reading goes on.
    currentAddress_ = repeatAddress_;
    if (!(blockFlags_ & adpcm::kLoopRepeat)) {
        adsr_.silence();
    }
    return true;
}

void Voice::fetchBlock(SoundRam& ram) {
    ram.watchBlock(currentAddress_);
    blockFlags_ = static_cast<std::uint8_t>(ram.peek(currentAddress_) >> 8);
    if (blockFlags_ & adpcm::kLoopStart) {
        // A loop-start flag moves the repeat address here, which repeatUnits then reads back.
        repeatAddress_ = currentAddress_;
    }
    // The old window's last three samples move to the front before the new 28 are decoded behind
    // them.
    std::copy(samples_.end() - kCarried, samples_.end(), samples_.begin());
    adpcm::decodeBlock(ram, currentAddress_, history_, samples_.data() + kCarried);
}

}  // namespace kit::spu
