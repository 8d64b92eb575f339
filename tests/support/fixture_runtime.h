#pragma once

// The fixture title's runtime: what a title port supplies, at its least.
// Its VSync routine is served natively as the frame boundary, the native
// crt0 starts the program, and its frame driver runs the guest from one
// VSync wait to the next and commits the frame once. Header only; a binary
// using it includes fixture_title.h's identity (see there) and links the
// runtime.

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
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
#include "psx/state/NativeStatePort.h"

namespace testsupport {

// Where the fixture's start-up code puts its two bound routines (tools/guest/crt0_sdk.S built with VSYNC_ROUTINE).
inline constexpr std::uint32_t kFixtureMainSlot = 0x80010000;
inline constexpr std::uint32_t kFixtureVSync = 0x80010008;

// The driver keeps where the guest resumes, which no machine register
// holds, so it is the title's native state: a port named "fixture",
// version 1, whose payload is that address.
class FixtureDriver final : public psx::game::FrameDriver, public psx::state::NativeStatePort {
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

    const char* sectionName() const override { return "fixture"; }
    std::uint32_t version() const override { return 1; }
    bool save(psx::platform::BlobWriter& writer, std::string&) const override {
        writer.u32(resumePc);
        return true;
    }
    bool load(psx::platform::BlobReader& reader, std::string& error) override {
        const std::uint32_t pc = reader.u32();
        if (!reader.ok()) {
            error = "the fixture's resume address is missing";
            return false;
        }
        resumePc = pc;
        return true;
    }
    void restored(Core&) override {}

    // The native-state port of the driver the runtime made for the machine.
    static psx::state::NativeStatePort* of(Core& core) {
        return static_cast<FixtureDriver*>(core.game->frameDriver.get());
    }

private:
    std::uint32_t faultAt;
    std::function<void(Core&)> beforeDraw;
    std::uint32_t resumePc = 0;  // where the guest goes on after its last VSync wait; 0 before main
};

// Variants of the fixture (built from its source with other definitions)
// start at their own entry.
class FixtureRuntime : public psx::game::GameRuntime {
public:
    explicit FixtureRuntime(std::uint32_t entry = kFixtureTitle.entry) : entry(entry) {}

    void registerOverrides(Game& game) override { vsync.bind(game.platformHle); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{entry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        if (servesPad) {
            return std::make_unique<FixtureDriver>(faultAtStep, [](Core& core) { core.game->pad.serviceFrame(); });
        }
        return std::make_unique<FixtureDriver>(faultAtStep);
    }
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }
    psx::state::NativeStatePort* nativeState(Core& core) const override { return FixtureDriver::of(core); }

    // The step at which the driver latches a draw fault on the render device; 0: never.
    std::uint32_t faultAtStep = 0;
    // The pad is served before each draw but the first, as a title's frame
    // boundary serves it: the host's hotkeys then reach the machine.
    bool servesPad = false;

private:
    std::uint32_t entry;
    psx::hle::StockVSync vsync{.routine = kFixtureVSync};
    psx::game::TitleDebugMenu menu;
};

}  // namespace testsupport
