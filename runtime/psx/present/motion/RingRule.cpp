/*
 * Blends ring counters, such as animation frames, that wrap at a period. Each value word splits
 * into two halves, and each half has its own period, taken from the fixed periods word or from the
 * later sample's word after each value. A half steps the short way round through ringStep and
 * lands in [0, period). exactHalf gives the same position unrounded.
 */
#include "psx/present/motion/RingRule.h"

#include <cmath>

#include "psx/present/motion/ring_step.h"

namespace psx::present {
namespace {

constexpr unsigned kHighShift = 16;

std::uint32_t halfOf(std::uint32_t word, unsigned shift) { return (word >> shift) & 0xFFFF; }

// Where a ring counter of period `period` stands a fraction t of the way from
// `earlier` to `later`, stepping the short way round; in [0, period).
double ringPosition(std::uint32_t earlier, std::uint32_t later, std::uint32_t period, double t) {
    // Example: with period 8, going from 7 to 1 steps +2, so at t = 0.5 the position is 8, which
    // fmod brings to 0. The earlier value is reduced first in case it lies at or past the period.
    const double position = std::fmod(ringStep(earlier, later, period) * t + earlier % period, period);
    // fmod keeps the sign of its dividend. Example: going from 1 to 7 steps -2, so at t = 1 the
    // position is -1, which becomes 7.
    return position < 0 ? position + period : position;
}

std::uint32_t blendedHalf(std::uint32_t earlier, std::uint32_t later, std::uint32_t period, unsigned shift, double t) {
    if (period == 0) {
        // A period of 0 is no ring; returning here also keeps ringStep from taking a modulo by
        // zero.
        return halfOf(later, shift);
    }
    const double position = ringPosition(halfOf(earlier, shift), halfOf(later, shift), period, t);
    // Rounding can reach the period itself, as 7.6 does at period 8, so the % brings it back to 0.
    return static_cast<std::uint32_t>(std::nearbyint(position)) % period;
}

}  // namespace

std::uint32_t RingRule::periodsOf(const Samples& samples, std::size_t index) const {
    // Without a fixed periods word, the periods come from the word after the value, in the later
    // sample.
    return fixed_ ? periods_ : samples.to[index + 1];
}

void RingRule::blend(const Samples& samples, float t, std::span<std::uint32_t> out) const {
    const std::size_t itemWords = fixed_ ? 1 : 2;
    // Items are one or two words each; a periods word is copied from the later sample, not
    // blended.
    for (std::size_t index = 0; index + itemWords <= out.size(); index += itemWords) {
        const std::uint32_t a = samples.from[index];
        const std::uint32_t b = samples.to[index];
        const std::uint32_t periods = periodsOf(samples, index);
        const std::uint32_t low = blendedHalf(a, b, periods & 0xFFFF, 0, t);
        const std::uint32_t high = blendedHalf(a, b, periods >> kHighShift, kHighShift, t);
        out[index] = low | high << kHighShift;
        if (!fixed_) {
            out[index + 1] = samples.to[index + 1];
        }
    }
}

std::optional<double> RingRule::exactHalf(const Samples& samples, std::size_t index, Halfword half, float t) const {
    const auto shift = static_cast<unsigned>(half);
    // The half's period is chosen by the same shift that picks the value's half.
    const std::uint32_t period = halfOf(periodsOf(samples, index), shift);
    if (period == 0) {
        return std::nullopt;
    }
    return ringPosition(halfOf(samples.from[index], shift), halfOf(samples.to[index], shift), period, t);
}

}  // namespace psx::present
