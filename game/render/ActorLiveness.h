#pragma once

#include <cstdint>
#include <unordered_map>
#include <unordered_set>

#include "psx/present/motion/MotionLiveness.h"

namespace vlm {

// Which actor records take part in a frame's motion: those the game's actor
// list holds, less those reset since the previous sample, whose record now
// holds another object.
class ActorLiveness final : public psx::present::MotionLiveness {
public:
    void sample(Core& core) override;
    bool live(std::uint32_t record) const override;

private:
    std::unordered_set<std::uint32_t> present;
    // Never shrinks: it holds at most the actor table's records.
    std::unordered_map<std::uint32_t, std::uint32_t> generations;
    std::unordered_set<std::uint32_t> changed;
};

}  // namespace vlm
