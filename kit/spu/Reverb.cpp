/*
 * Runs the reverb once per pair of output frames. tick clamps and stores the first input; on the
 * second frame it averages both and, when enabled, process scales them, writes the four
 * reflections, sums the comb taps and passes each side through two all-pass stages. Every
 * work-area address comes from at(), relative to current_, which moves one halfword per pair.
 */
#include "kit/spu/Reverb.h"

namespace kit::spu {

void Reverb::setBase(std::uint16_t units) {
    // Moving the base restarts the current position at it, so at() never sees current_ below
    // base_.
    base_ = halfwordsOf(units);
    current_ = base_;
}

Reverb::Stereo Reverb::tick(SoundRam& ram, Stereo input, bool enabled) {
    const std::int16_t left = clamp16(input.left);
    const std::int16_t right = clamp16(input.right);
    // The first frame of a pair returns the last run's output unchanged.
    if (!secondFrame_) {
        firstInput_ = {left, right};
    } else if (enabled) {
        process(ram, static_cast<std::int16_t>((firstInput_[0] + left) / 2),
                static_cast<std::int16_t>((firstInput_[1] + right) / 2));
    } else {
        output_ = {};
    }
    if (secondFrame_) {
        // current_ moves once per pair and restarts at base_ on reaching the end of RAM.
        current_ = current_ + 1 < kRamHalfwords ? current_ + 1 : base_;
    }
    secondFrame_ = !secondFrame_;
    return {output_[0], output_[1]};
}

void Reverb::process(SoundRam& ram, std::int16_t left, std::int16_t right) {
    const std::int32_t leftIn = scale(left, volume(kLeftInputVolume));
    const std::int32_t rightIn = scale(right, volume(kRightInputVolume));
    // The reflections are written before the comb taps are read, so a tap on a reflection target
    // reads this run's value.
    reflect(ram, kLeftSame, kLeftSameSource, leftIn);
    reflect(ram, kRightSame, kRightSameSource, rightIn);
    reflect(ram, kLeftDiff, kRightDiffSource, leftIn);
    reflect(ram, kRightDiff, kLeftDiffSource, rightIn);
    std::int32_t leftOut = comb(ram, kLeftComb1, kLeftComb2, kLeftComb3, kLeftComb4);
    std::int32_t rightOut = comb(ram, kRightComb1, kRightComb2, kRightComb3, kRightComb4);
    leftOut = allPass(ram, leftOut, kLeftApf1, kApfOffset1, kApfVolume1);
    rightOut = allPass(ram, rightOut, kRightApf1, kApfOffset1, kApfVolume1);
    leftOut = allPass(ram, leftOut, kLeftApf2, kApfOffset2, kApfVolume2);
    rightOut = allPass(ram, rightOut, kRightApf2, kApfOffset2, kApfVolume2);
    output_ = {clamp16(scale(leftOut, outputVolume_[0])), clamp16(scale(rightOut, outputVolume_[1]))};
}

// target = (input + source x wall - target') x iir + target', where target'
// is the halfword before the target: a damped echo of the other taps.
void Reverb::reflect(SoundRam& ram, Register target, Register source, std::int32_t input) {
    const std::int32_t previous = static_cast<std::int16_t>(ram.read(at(offset(target) - 1)));
    const std::int32_t echo = scale(static_cast<std::int16_t>(ram.read(at(offset(source)))), volume(kWallVolume));
    const std::int32_t damped = scale(clamp16(input + echo - previous), volume(kIirVolume)) + previous;
    ram.write(at(offset(target)), static_cast<std::uint16_t>(clamp16(damped)));
}

std::int16_t Reverb::comb(SoundRam& ram, Register first, Register second, Register third, Register fourth) {
    const auto tap = [&](Register r, Register v) {
        return scale(static_cast<std::int16_t>(ram.read(at(offset(r)))), volume(v));
    };
    return clamp16(tap(first, kCombVolume1) + tap(second, kCombVolume2) + tap(third, kCombVolume3) +
                   tap(fourth, kCombVolume4));
}

std::int16_t Reverb::allPass(SoundRam& ram, std::int32_t input, Register target, Register delay, Register gain) {
    // The delayed sample sits `delay` halfwords behind the target. The target receives input minus
    // gain x delayed, and the output is gain x fed plus delayed.
    const std::int32_t delayed = static_cast<std::int16_t>(ram.read(at(offset(target) - offset(delay))));
    const std::int16_t fed = clamp16(input - scale(delayed, volume(gain)));
    ram.write(at(offset(target)), static_cast<std::uint16_t>(fed));
    return clamp16(scale(fed, volume(gain)) + delayed);
}

std::uint32_t Reverb::at(std::int32_t offset) const {
    const auto size = static_cast<std::int32_t>(kRamHalfwords - base_);
    // C++ % keeps the sign of a negative offset, so the correction below brings the position into
    // 0..size-1. For example, with size 100, current 2 past base and offset -5, this gives -3,
    // which becomes 97.
    std::int32_t position = (static_cast<std::int32_t>(current_ - base_) + offset) % size;
    if (position < 0) {
        position += size;
    }
    return base_ + static_cast<std::uint32_t>(position);
}

}  // namespace kit::spu
