#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>

#include "psx/present/motion/MotionRule.h"

namespace psx::present {

// The shift of a word's half.
enum class Halfword : unsigned {
    low = 0,
    high = 16
};

// Ring counters such as animation frames, which wrap at their period and so
// blend forward the short way round. A periods word holds the low half's
// period in its low 16 bits and the high half's in its high 16 bits; 0 means
// that half is no ring and takes the later value.
class RingRule final : public MotionRule {
public:
    // With `fixed` every moving word is a value and `periods` applies to all;
    // otherwise the moving words come in pairs {value, periods word}.
    RingRule(std::uint32_t periods, bool fixed) : periods_(periods), fixed_(fixed) {}
    void blend(const Samples& samples, float t, std::span<std::uint32_t> out) const override;

    std::uint32_t periodsOf(const Samples& samples, std::size_t index) const;
    // The unrounded blended ring position of one half of item `index` (its
    // value word's index); nothing when that half is no ring.
    std::optional<double> exactHalf(const Samples& samples, std::size_t index, Halfword half, float t) const;

private:
    std::uint32_t periods_ = 0;
    bool fixed_ = false;
};

}  // namespace psx::present
