#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "psx/present/motion/MotionRule.h"

class Core;

namespace vlm {

// How an actor record (the player's or one of the actor table's) moves
// between two frames. Its eight words: a position (0-2), two angles (3), an
// angle with the clip of pose layer 1 in its high half (4), the model number
// with the clip of pose layer 2 in its high half (5), and the 16.16 frame
// positions of the two layers (6, 7). A frame position loops round its clip,
// so it blends the short way round the loop, and only while the clip stayed.
class ActorMotion final : public psx::present::MotionRule {
public:
    struct PoseLayer {
        std::size_t frameWord = 0;
        std::size_t clipWord = 0;  // the clip number is its high halfword
    };
    static constexpr std::array<PoseLayer, 2> kPoseLayers{{{6, 4}, {7, 5}}};

    explicit ActorMotion(Core& core) : core(core) {}

    void blend(const Samples& samples, float t, std::span<std::uint32_t> out) const override;
    // The frame count of the layer's clip in the record's model; 0 when the
    // model table, the clip or the count is missing.
    std::uint16_t frameCount(std::span<const std::uint32_t> words, const PoseLayer& layer) const;

private:
    Core& core;
};

}  // namespace vlm
