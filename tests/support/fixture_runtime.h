#pragma once

// The fixture title's runtime: what a title port supplies, at its least.
// Its VSync routine is served natively as the frame boundary, the native
// crt0 starts the program, and its frame driver runs the guest from one
// VSync wait to the next and commits the frame once. Header only; a binary
// using it includes fixture_title.h's identity (see there) and links the
// runtime.

#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/guest_call.h"
#include "fixture_title_identity.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/game/Crt0Boot.h"
#include "psx/game/FrameDriver.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/hle/StockVSync.h"
#include "psx/render/RenderDevice.h"

namespace testsupport {

// Where the fixture's start-up code puts its two bound routines (tools/guest/crt0_sdk.S built with VSYNC_ROUTINE).
inline constexpr std::uint32_t kFixtureMainSlot = 0x80010000;
inline constexpr std::uint32_t kFixtureVSync = 0x80010008;

class FixtureDriver final : public psx::game::FrameDriver {
public:
    // `beforeDraw` runs before each draw but the first: where a title that
    // makes in-betweens samples its motion.
    explicit FixtureDriver(std::uint32_t faultAt, std::function<void(Core&)> beforeDraw = {})
        : faultAt(faultAt), beforeDraw(std::move(beforeDraw)) {}

    void stepFrame(Core& core, std::uint32_t frame) override {
        if (frame == faultAt) {
            core.game->device.latchFault(psx::render::FaultCause::drawListCycle, "the fixture's frame driver",
                                         "forced by the test");
        }
        if (resumePc != 0 && beforeDraw) {
            beforeDraw(core);
        }
        std::uint32_t pc = resumePc != 0 ? resumePc : kFixtureMainSlot;
        psx::cpu::ExecutionResult result;
        do {
            result = psx::cpu::dispatchGuestUntilExit(core, pc, psx::cpu::ExecutionBudget::currentTurn(core));
            pc = result.pc;
        } while (result.reason == psx::cpu::ExecutionExitReason::budget_exhausted);
        if (result.reason != psx::cpu::ExecutionExitReason::frame_boundary) {
            keplin::fatal("fixture", "the fixture left its frame loop at 0x{:08X}: {}", result.pc, result.detail);
        }
        resumePc = result.pc;
        const int fields = static_cast<int>(std::max(1u, core.game->timing.takeStepFields()));
        core.game->framePresenter.commit(&core, fields);
    }

private:
    std::uint32_t faultAt;
    std::function<void(Core&)> beforeDraw;
    std::uint32_t resumePc = 0;  // where the guest goes on after its last VSync wait; 0 before main
};

class FixtureRuntime final : public psx::game::GameRuntime {
public:
    void registerOverrides(Game& game) override { vsync.bind(game); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{kFixtureTitle.entry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<FixtureDriver>(faultAtStep);
    }
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }

    // The step at which the driver latches a draw fault on the render device; 0: never.
    std::uint32_t faultAtStep = 0;

private:
    psx::hle::StockVSync vsync{.routine = kFixtureVSync};
    psx::game::TitleDebugMenu menu;
};

}  // namespace testsupport
