#pragma once

#include <memory>

#include "psx/frame/FieldTurn.h"
#include "psx/frame/FrameLoopShell.h"
#include "psx/game/Game.h"
#include "psx/hle/StockVSync.h"
#include "support/null_runtime.h"

// A machine whose frame driver commits a scripted number of guest frames per
// step, none of them with a picture, and notes which SPU state was bound
// while it ran.
namespace fieldloop {

struct ScriptedDriver final : psx::game::FrameDriver {
    void stepFrame(Core& core, std::uint32_t) override {
        spuBoundInStep = core.game->spuDevice.isBound();
        for (int i = 0; i < commits; ++i) {
            core.game->framePresenter.commitUnpresented();
        }
    }
    int commits = 1;
    bool spuBoundInStep = false;
};

struct DrivingRuntime final : testsupport::NullRuntime {
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<ScriptedDriver>();
    }
};

struct Machine {
    Machine() {
        game->platformHle.vsync = &vsync;
        shell.prepareProduct(game->core);
    }
    ScriptedDriver& driver() { return static_cast<ScriptedDriver&>(game->requireFrameDriver()); }

    psx::hle::StockVSync vsync{.routine = 0x80010000};
    DrivingRuntime runtime;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    psx::frame::FrameLoopShell shell;
};

}  // namespace fieldloop
