#pragma once

#include "psx/present/motion/MotionRule.h"

namespace vlm {

// How a posed part moves: its position (the first three moving words)
// linearly, and its GTE rotation matrix (the five after) as a rotation, so
// that a turning limb keeps its length mid-turn. The halfword after the
// matrix's ninth element is not part of it and takes the later value.
class PartMotion final : public psx::present::MotionRule {
public:
    void blend(const Samples& samples, float t, std::span<std::uint32_t> out) const override;
};

}  // namespace vlm
