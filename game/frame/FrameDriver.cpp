/*
 * Each host turn applies any armed warp, runs one resident frame through a boundary built on the
 * stack, then ends the replay's frame.
 */
#include "game/frame/FrameDriver.h"

#include "game/frame/CoreFrameBoundary.h"
#include "psx/game/Game.h"

namespace vlm {

void FrameDriver::stepFrame(Core& core, std::uint32_t frame) {
    warp.applyArmed(frame);
    CoreFrameBoundary boundary(core, callState, replay);
    stepResidentFrame(boundary, frame);
    replay.endFrame();
}

std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game& game) {
    return std::make_unique<FrameDriver>(game.core);
}

}  // namespace vlm
