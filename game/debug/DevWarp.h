#pragma once

#include <cstdint>

#include "game/frame/OuterLoopState.h"

class Core;

namespace vlm {

// The developer's jump from a running level to another: armed by the debug
// menu, applied at the start of the next frame. Until it is armed here, no
// frame warps.
class DevWarp {
public:
    DevWarp(Core& core, OuterLoopState& loop) : core(core), loop(loop) {}

    void applyArmed(std::uint32_t) {}

private:
    Core& core;
    OuterLoopState& loop;
};

}  // namespace vlm
