// New render targets and the frame watchdog: a software GPU may take longer
// than the watchdog's timeout to make the picture's targets again and draw
// the first picture on them, which is no hang. Each scenario runs in a child
// with a 1 s timeout and, between the build and its show, waits past it as
// such a GPU does.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <memory>
#include <string>

#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/platform/Watchdog.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/render/RenderState.h"
#include "support/child_process.h"
#include "support/null_runtime.h"

namespace {

using psx::platform::Watchdog;
using psx::present::DisplayPresenter;
using Change = std::function<void(Game&)>;

constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kGp1 = 0x1F801814;
constexpr unsigned kWaitPastTheTimeout = 2;
constexpr const char* kShown = "the picture after the change is shown\n";

// A field's record drawn by the record renderer.
void buildAndShow(Game& game, unsigned waitBeforeShow) {
    psx::present::FrameRecord record;
    game.core.gpu->sealRecord(record);
    psx::render::RenderState& render = game.render();
    render.buildDisplay(DisplayPresenter::presentedRect(game.core), DisplayPresenter::scanoutWindow(game.core),
                        {.current = &record});
    sleep(waitBeforeShow);
    render.show();
}

// A 320x240 display shown once after `prepare`, then once after `change`
// with the wait; a stall after that show must still end the run.
int showAfterTheChange(const Change& prepare, const Change& change) {
    const std::unique_ptr<Game> game = testsupport::makeGame();
    game->core.mem_w32(kGp1, 0x08000001, kMapped);                       // 320 wide, NTSC, 15-bit
    game->core.mem_w32(kGp1, 0x07000000 | (256u << 10) | 16u, kMapped);  // lines 16-256
    game->render().setPaneHost({.rebuild = [] {}, .show = [] {}});
    Watchdog watchdog;
    prepare(*game);
    buildAndShow(*game, 0);
    Watchdog::mainPresentComplete();
    change(*game);
    buildAndShow(*game, kWaitPastTheTimeout);
    std::fputs(kShown, stderr);
    Watchdog::progress();
    sleep(30);
    return 0;
}

void nothing(Game&) {}

KEPLIN_SCENARIO(new_internal_resolution) {
    return showAfterTheChange(nothing, [](Game& game) { game.mods.ires = 2; });
}

KEPLIN_SCENARIO(new_pane_size) {
    return showAfterTheChange(
        [](Game& game) {
            game.render().presentToPane({320, 240});
        },
        [](Game& game) {
            game.render().presentToPane({640, 480});
        });
}

KEPLIN_SCENARIO(same_targets) { return showAfterTheChange(nothing, nothing); }

TEST(TargetRebuild, TheWatchdogRestsUntilThePictureOnNewTargetsIsShownAndOnlyThen) {
    struct Case {
        const char* scenario;
        bool rests;
    };
    for (const Case c :
         {Case{"new_internal_resolution", true}, Case{"new_pane_size", true}, Case{"same_targets", false}}) {
        SCOPED_TRACE(c.scenario);
        const auto child = testsupport::run_scenario(c.scenario, {.env = {{"ORVANTA_WATCHDOG", "1"}}});
        EXPECT_EQ(child.exit_code, 134) << child.err;
        const std::size_t shown = child.err.find(kShown);
        if (!c.rests) {
            EXPECT_EQ(shown, std::string::npos) << "nothing new was made: the wait is a stall\n" << child.err;
        } else if (shown == std::string::npos) {
            ADD_FAILURE() << "the wait for new targets ended the run\n" << child.err;
        } else {
            EXPECT_NE(child.err.find("STUCK", shown), std::string::npos) << "a stall after the show\n" << child.err;
        }
    }
}

}  // namespace
