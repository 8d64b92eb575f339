#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "game/frame/OuterLoopState.h"

class Core;

namespace vlm {

// The developer's jump from a running level to another: armed by the debug
// menu, applied at the start of the next frame, where the running level
// leaves through its own exit path and the outer loop then prepares the
// armed level instead of the one the game would have chosen.
class DevWarp {
public:
    DevWarp(Core& core, OuterLoopState& loop) : core(core), loop(loop) {}

    // A level is running and nothing has begun to leave it.
    bool warpAllowed() const;
    // Replaces any level armed before; writes nothing to guest memory.
    std::string arm(std::uint32_t level);
    // Applies or drops the armed level, first in every frame.
    void applyArmed(std::uint32_t frame);

private:
    Core& core;
    OuterLoopState& loop;
    std::optional<std::uint16_t> armed;
};

}  // namespace vlm
