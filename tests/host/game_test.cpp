// The composition root: what construction leaves in the machine, what the
// runtime adds, and the order of teardown.
#include <gtest/gtest.h>

#include <memory>

#include "psx/frame/FrameLoopShell.h"
#include "psx/game/Game.h"
#include "support/child_process.h"
#include "support/null_runtime.h"

namespace {

// Counts what it made and notes what its session state and frame driver
// still find of their Game when they are destroyed.
struct WatchingRuntime final : testsupport::NullRuntime {
    // Shared by every State and Driver this runtime makes, so one record covers all the Games a
    // test builds. It outlives them because each test declares the runtime before its Games.
    struct Seen {
        int sessions = 0;
        int drivers = 0;
        bool driverGoneFirst = false;  // the driver went before the title state
        bool kitBoundAtDriverEnd = true;
        std::uint32_t seedAtDriverEnd = 0;
    };

    struct State final : psx::game::TitleSessionState {
        explicit State(Seen& seen) : seen(seen) {}
        // Reads drivers after each Driver destructor has decremented it. In the teardown test, the
        // first Game's state sees 1 (false), and the second Game's state sees 0 (true), because
        // its own driver went first.
        ~State() override { seen.driverGoneFirst = seen.drivers == 0; }
        Seen& seen;
    };

    struct Driver final : psx::game::FrameDriver {
        Driver(Game& game, Seen& seen) : game(game), seen(seen) {}
        ~Driver() override {
            --seen.drivers;
            // Runs while the Game's members still exist. False means neither the SPU nor the MDEC
            // device was still bound when the title's driver ended.
            seen.kitBoundAtDriverEnd = game.spuDevice.isBound() || game.mdecDevice.isBound();
            // The same address the construction test expects to read as 1. Reading it here shows
            // whether the core's memory was still intact at driver teardown.
            seen.seedAtDriverEnd = game.core.mem_r32(0x80009010);
        }
        void stepFrame(Core&, std::uint32_t) override {}
        Game& game;
        Seen& seen;
    };

    std::unique_ptr<psx::game::TitleSessionState> createSession(Game&) override {
        ++seen.sessions;
        return std::make_unique<State>(seen);
    }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game& game) override {
        ++seen.drivers;
        return std::make_unique<Driver>(game, seen);
    }

    Seen seen;
};

// Two Games over one runtime: each asks for its own session and frame driver, so both counts reach
// 2 and the two drivers differ.
TEST(Game, ConstructionSeedsTheRandomWordAndTakesTheRuntimesParts) {
    WatchingRuntime runtime;
    auto first = std::make_unique<Game>(runtime);
    auto second = std::make_unique<Game>(runtime);
    EXPECT_EQ(first->core.mem_r32(0x80009010), 1u) << "before any guest code ran";
    EXPECT_EQ(runtime.seen.sessions, 2);
    EXPECT_EQ(runtime.seen.drivers, 2);
    EXPECT_NE(first->frameDriver, second->frameDriver);
    EXPECT_NE(&first->requireFrameDriver(), &second->requireFrameDriver());
    EXPECT_EQ(first->hostIdentity().cardPath, nullptr) << "a runtime without host facts";
    EXPECT_EQ(first->hostIdentity().userDataName, nullptr);
}

// Only the second Game is bound through the shell. Destroying the unbound first Game must leave
// that binding in place, and destroying the bound one must leave no bound SPU device.
TEST(Game, TeardownEndsTheTitlesPartsFirstAndUnbindsTheKitBeforeFreeingIt) {
    WatchingRuntime runtime;
    auto other = std::make_unique<Game>(runtime);
    auto game = std::make_unique<Game>(runtime);
    psx::frame::FrameLoopShell shell;
    shell.bindRunningCore(game->core);
    ASSERT_TRUE(game->spuDevice.isBound());

    other.reset();
    EXPECT_TRUE(game->spuDevice.isBound()) << "a machine that is not bound leaves the bound states alone";
    EXPECT_TRUE(game->mdecDevice.isBound());

    game.reset();
    EXPECT_TRUE(runtime.seen.driverGoneFirst);
    EXPECT_FALSE(runtime.seen.kitBoundAtDriverEnd);
    EXPECT_EQ(runtime.seen.seedAtDriverEnd, 1u) << "the machine was whole when the driver went";
    EXPECT_EQ(psx::audio::SpuDevice::bound(), nullptr);
}

// Run in a child process: constructing a Game is enough for the render path line that the next
// test counts on stderr.
KEPLIN_SCENARIO(game_render_path) {
    Game game(testsupport::nullRuntime());
    return 0;
}

TEST(Game, AnUnknownRenderPathFallsBackToTheRecordRenderer) {
    // "bogus" names no known path and must give the record renderer. "device" names itself. Each
    // value expects exactly one matching line.
    for (const char* value : {"bogus", "device"}) {
        const testsupport::ChildResult child =
            testsupport::run_scenario("game_render_path", {.env = {{"ORVANTA_RENDER_PATH", value}}});
        ASSERT_EQ(child.exit_code, 0) << child.err;
        const std::string expected =
            std::string("render path: ") + (std::string_view(value) == "device" ? "device" : "record");
        EXPECT_EQ(testsupport::lines_with(child.err, expected).size(), 1u) << child.err;
    }
}

}  // namespace
