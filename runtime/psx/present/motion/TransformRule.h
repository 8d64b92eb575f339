#pragma once

#include "psx/present/motion/MotionRule.h"

namespace psx::present {

// A GTE view transform held as eight words: the five rotation words in the
// GTE's layout, then the three translation words.
class TransformRule final : public MotionRule {
public:
    TransformRule(bool scaled, bool view) : scaled_(scaled), view_(view) {}
    void blend(const Samples& samples, float t, std::span<std::uint32_t> out) const override;

private:
    bool scaled_ = false;  // rows carry a scale (a zoom folded into a camera matrix)
    bool view_ = false;    // a camera: its position moves on a straight line
};

}  // namespace psx::present
