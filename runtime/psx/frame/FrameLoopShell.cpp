#include "psx/frame/FrameLoopShell.h"

#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/game/FrameDriver.h"
#include "psx/game/Game.h"

namespace psx::frame {
namespace {

constinit const keplin::Channel kFrameLoop{"frame-loop"};

}  // namespace

psx::game::FrameDriver& FrameLoopShell::prepareProduct(Game& game) const {
    psx::game::FrameDriver& driver = game.requireFrameDriver();
    game.platformHle.requireNativeFrameLoopContract();
    game.productPrepared = true;
    return driver;
}

void FrameLoopShell::bindRunningCore(Core& core) {
    core.gte.bind();
    // The SPU and the MDEC power on with the first binding of each machine's device.
    core.game->spuDevice.bind(core);
    core.game->mdecDevice.bind();
    core.game->xaStream.bindSamplePull();
    bound = &core;
}

void FrameLoopShell::forgetCore(const Core& core) {
    if (bound == &core) {
        bound = nullptr;
    }
}

void FrameLoopShell::step(Core& core, std::uint32_t frame) {
    if (core.game == nullptr) {
        keplin::fatal(kFrameLoop, "frame step has no bound Game");
    }
    Game& game = *core.game;
    if (!game.productPrepared) {
        keplin::fatal(kFrameLoop,
                      "product frame step ran before FrameLoopShell::prepareProduct; title overrides may have "
                      "displaced the mandatory VSync trap");
    }
    const std::uint64_t before = game.framePresenter.fence();
    if (bound != &core) {
        bindRunningCore(core);
    }
    game.requireFrameDriver().stepFrame(core, frame);
    game.displayPresenter.captureFrame();
    const std::uint64_t advanced = game.framePresenter.fence() - before;
    if (advanced != 1) {
        keplin::fatal(kFrameLoop,
                      "FrameDriver violated the native frame contract at frame {}: presentation fence advanced {} "
                      "time(s), expected exactly 1",
                      frame, advanced);
    }
}

}  // namespace psx::frame
