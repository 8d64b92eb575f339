#pragma once

#include <cstdint>
#include <memory>

#include "game/debug/DevWarp.h"
#include "game/frame/FrameCallState.h"
#include "game/render/DrawReplay.h"
#include "psx/game/FrameDriver.h"

class Game;

namespace vlm {

// The title's frame driver: each host field turn is one logic frame of the
// game, run natively as the resident frame's operations in a fixed order.
// It keeps what survives from one turn to the next: the outer loop and its
// field-spanning guest calls, the developer warp and the draw replay.
class FrameDriver final : public psx::game::FrameDriver {
public:
    explicit FrameDriver(Core& core) : callState(core), warp(core, callState.outerLoop), replay(core) {}

    void stepFrame(Core& core, std::uint32_t frame) override;

    FrameCallState& calls() { return callState; }
    DevWarp& devWarp() { return warp; }
    DrawReplay& drawReplay() { return replay; }

private:
    FrameCallState callState;
    DevWarp warp;
    DrawReplay replay;
};

std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game& game);

}  // namespace vlm
