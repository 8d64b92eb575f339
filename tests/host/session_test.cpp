// The title session over a scripted title: boot, the end tests before and
// after each step, the roles, and the run budget.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include "psx/game/Game.h"
#include "psx/gpu/ports/gpu_ports.h"
#include "psx/hle/StockVSync.h"
#include "psx/host/RunBudget.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "support/available_title.h"
#include "support/dbg_server_probe.h"
#include "support/fixture_runtime.h"
#include "support/fixture_title.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "support/process_objects.h"

namespace {

using psx::host::RunBudget;
using psx::host::TitleSession;
using End = TitleSession::EndReason;
using Role = TitleSession::Role;

// A title whose guest never runs: each step commits one frame, turning the
// display on when asked, and then does what the test scripted for it.
struct ScriptedRuntime final : testsupport::NullRuntime {
    // Reads every switch through the owning runtime at each call instead of copying it, so a test
    // can flip displayOn, drawsPictures or pastBootPrefix between steps and the very next
    // stepFrame sees the new value.
    struct Driver final : psx::game::FrameDriver {
        explicit Driver(ScriptedRuntime& runtime) : runtime(runtime) {}
        // The order is the display write, then the frame commit, then the scripted hook, so
        // anything the hook does, such as raising quit or latching a fault, lands after this
        // step's frame is already committed.
        void stepFrame(Core& core, std::uint32_t frame) override {
            if (runtime.displayOn) {
                psx::gpu::gp1Write(core, 0x03000000);
            }
            // Both branches commit one frame: with drawsPictures left false the budget test still
            // sees the presenter's fence reach 3 after 3 steps, but no picture is presented.
            if (runtime.drawsPictures) {
                core.game->framePresenter.commit(&core, 1);
            } else {
                core.game->framePresenter.commitUnpresented();
            }
            if (runtime.duringStep) {
                runtime.duringStep(*core.game, frame);
            }
        }
        // The session test for the boot prefix flips this between steps to show that no title
        // picture is counted while it answers false.
        bool pastBootPrefix() const override { return runtime.pastBootPrefix; }
        ScriptedRuntime& runtime;
    };

    // Binds the stock vsync to the platform HLE each time overrides are registered, and only when
    // marksDepthModel is set adds one depth-test entry; that entry alone decides whether the
    // game's depth option is offered.
    void registerOverrides(Game& game) override {
        vsync.bind(game.platformHle);
        if (marksDepthModel) {
            game.core.renderSubstrate.depthTest.entries.push_back(
                {.key = 0x10000, .mode = psx::present::DepthTest::Mode::plain, .bias = 0.0f});
        }
    }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<Driver>(*this);
    }

    psx::hle::StockVSync vsync{.routine = testsupport::kFixtureVSync};
    // Optional hook called with the game and the frame number after the frame commits; left empty,
    // the step does nothing more.
    std::function<void(Game&, std::uint32_t)> duringStep;
    bool pastBootPrefix = true;
    bool displayOn = false;
    bool drawsPictures = false;
    bool marksDepthModel = false;
};

// The process objects a session borrows, over a catalog of the fixture.
struct SessionHost : testsupport::ProcessObjects {
    // A limit of 0 is uncapped, so hosts built without an argument never end by budget;
    // applyConfiguredState starts true so tests can see whether a boot clears it.
    explicit SessionHost(std::uint64_t budgetLimit = 0) {
        budget.limit = budgetLimit;
        services.applyConfiguredState = true;
    }

    TitleSession& start(Role role = Role::mainWindow) {
        // The preview flag is derived from the role, so only Role::preview builds a preview
        // session; boot must succeed here, and the session is kept in the host so game() and
        // runToEnd can reach it.
        session = std::make_unique<TitleSession>(catalog, availability, role, role == Role::preview, services);
        EXPECT_TRUE(session->boot());
        return *session;
    }
    Game& game() { return *session->core().game; }
    // Steps until the session ends, at most `limit` times.
    void runToEnd(int limit = 1000) {
        // Stops as soon as end() leaves none, or after limit steps, so a session that never ends,
        // such as a preview, still returns.
        for (int i = 0; i < limit && session->end() == End::none; ++i) {
            session->step();
        }
    }

    // The raw pointer lets tests change the runtime's switches after ownership moves into the
    // catalog on the next member; runtime is declared first so it is set before catalog is built,
    // and it lives as long as catalog does.
    ScriptedRuntime* runtime = new ScriptedRuntime;
    psx::host::SingleTitleCatalog catalog{testsupport::kFixtureTitle, "scratch/bin",
                                          std::unique_ptr<ScriptedRuntime>(runtime)};
    psx::host::TitleAvailability availability =
        testsupport::availableTitle(testsupport::kFixtureTitle, "TEST_000.01", "fixture_title");
    std::unique_ptr<TitleSession> session;
};

// The frame count wins whenever it is positive, even with a window or the REPL; -1 counts as no
// frame count, so the headless cap of 120 applies; replay, REPL, debug server or window each give
// 0, which is uncapped.
TEST(RunBudget, FramesWinThenAnyWayInUncapsThenTheHeadlessCap) {
    struct Case {
        psx::host::RunBudgetInputs inputs;
        std::uint64_t limit;
    };
    const Case cases[] = {
        {{}, 120},
        {{.frames = 5, .window = true}, 5},
        {{.frames = 5, .repl = true}, 5},
        {{.frames = -1}, 120},
        {{.replay = true}, 0},
        {{.repl = true}, 0},
        {{.debugServer = true}, 0},
        {{.window = true}, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(RunBudget::decide(c.inputs).limit, c.limit);
    }
    // With limit 2 the first step leaves it open and the second exhausts it; a default budget has
    // limit 0 and never exhausts.
    RunBudget budget{.limit = 2};
    budget.step();
    EXPECT_FALSE(budget.exhausted());
    budget.step();
    EXPECT_TRUE(budget.exhausted());
    EXPECT_FALSE(RunBudget{}.exhausted()) << "0 is uncapped";
}

// A budget of 3 ends the session with three steps counted in both the session and the shared
// budget, the fence at 3, and one log line, and any step after the end is ignored.
TEST(TitleSession, ABudgetOfNEndsRightAfterTheNthStep) {
    SessionHost host(3);
    TitleSession& session = host.start();
    testsupport::LogCapture log;
    host.runToEnd();
    EXPECT_EQ(session.end(), End::runBudget);
    EXPECT_EQ(session.steps(), 3u);
    EXPECT_EQ(host.budget.steps, 3u);
    EXPECT_EQ(host.game().framePresenter.fence(), 3u);
    EXPECT_TRUE(log.contains("[session] Fixture reached its run budget of 3 step(s)"));
    session.step();
    EXPECT_EQ(session.steps(), 3u) << "an ended session takes no more steps";
}

TEST(TitleSession, QuitIsTakenBeforeAStepAndRightAfterOne) {
    {
        SessionHost host;
        TitleSession& session = host.start();
        host.quit = true;
        testsupport::LogCapture log;
        session.step();
        EXPECT_EQ(session.end(), End::quit);
        EXPECT_EQ(session.steps(), 0u);
        EXPECT_FALSE(host.quit) << "the quit flag is taken";
        EXPECT_TRUE(log.contains("[session] Fixture was asked to quit after 0 step(s)"));
    }
    {
        SessionHost host;
        // The hook raises quit during the second step; the session ends right after that step with
        // steps() at 2, so the check after a step takes it without waiting for the next one.
        host.runtime->duringStep = [&](Game&, std::uint32_t frame) { host.quit = frame == 2; };
        TitleSession& session = host.start();
        session.step();
        session.step();
        EXPECT_EQ(session.end(), End::quit);
        EXPECT_EQ(session.steps(), 2u);
    }
    {
        SessionHost host;
        TitleSession& session = host.start();
        // A quit request from the debug server ends the session the same way, and the session
        // clears that request too.
        DbgServerProbe{host.game().dbgServer}.quitRequested() = true;
        session.step();
        EXPECT_EQ(session.end(), End::quit) << "the debug server's quit request";
        EXPECT_FALSE(DbgServerProbe{host.game().dbgServer}.quitRequested());
    }
}

// When a step both raises quit and latches a device fault, the fault decides the end reason and
// the quit flag is left set, untaken.
TEST(TitleSession, AFaultInTheStepOfAQuitEndsWithTheFault) {
    SessionHost host;
    host.runtime->duringStep = [&](Game& game, std::uint32_t) {
        host.quit = true;
        game.device.latchFault(psx::render::FaultCause::drawListCycle, "test", "forced");
    };
    TitleSession& session = host.start();
    session.step();
    EXPECT_EQ(session.end(), End::deviceFault);
    EXPECT_TRUE(host.quit) << "the quit was never taken";
}

// A preview session ignores both the shared quit flag and a budget of 1: four steps run, the
// budget counts none, and the configured state is left for the main window.
TEST(TitleSession, APreviewLeavesQuitAndBudgetToTheMainWindow) {
    SessionHost host(1);
    TitleSession& session = host.start(Role::preview);
    host.quit = true;
    host.runToEnd(4);
    EXPECT_EQ(session.end(), End::none);
    EXPECT_EQ(session.steps(), 4u);
    EXPECT_TRUE(host.quit);
    EXPECT_EQ(host.budget.steps, 0u);
    EXPECT_TRUE(host.services.applyConfiguredState) << "a preview does not apply the configured state";

    // A return request still ends a preview, and the step that sees it counts no step.
    host.game().sessionRun.requestReturn();
    session.step();
    EXPECT_EQ(session.end(), End::returnToSelector);
    EXPECT_EQ(session.steps(), 4u);
}

TEST(TitleSession, BootRefusesWhatItCannotRunAndNamesTheCause) {
    SessionHost host;
    testsupport::LogCapture log;
    // An identity mismatch makes boot fail before any executable is read, and the log names that
    // cause.
    host.availability.state = psx::host::AvailabilityState::identityMismatch;
    TitleSession unavailable(host.catalog, host.availability, Role::mainWindow, false, host.services);
    EXPECT_FALSE(unavailable.boot());
    EXPECT_TRUE(log.contains("[boot:error] Fixture has no executable that passed its identity check"));

    host.availability.state = psx::host::AvailabilityState::available;
    // With the state available but the bytes resized to 16, the title refuses the executable, boot
    // fails, booted() stays false, and the log names the executable followed by the reason.
    host.availability.bytes.resize(16);
    TitleSession refused(host.catalog, host.availability, Role::mainWindow, false, host.services);
    EXPECT_FALSE(refused.boot());
    EXPECT_FALSE(refused.booted());
    EXPECT_TRUE(log.contains("[boot:error] Fixture refused its executable TEST_000.01: "));
}

// A main-window boot clears applyConfiguredState, so a later boot will not apply the configured
// state again.
TEST(TitleSession, TheConfiguredStateIsAppliedByTheFirstMainWindowBootOnly) {
    SessionHost host;
    host.start();
    EXPECT_FALSE(host.services.applyConfiguredState);
    EXPECT_TRUE(host.session->booted());
}

// Even with the display on and pictures drawn, two steps inside the boot prefix leave
// showsTitlePicture false; the first step after the driver reports it is past the prefix makes it
// true.
TEST(TitleSession, NoTitlePictureIsCountedWhileTheDriverIsInItsBootPrefix) {
    SessionHost host;
    host.runtime->displayOn = true;
    host.runtime->drawsPictures = true;
    host.runtime->pastBootPrefix = false;
    TitleSession& session = host.start();
    session.step();
    session.step();
    EXPECT_FALSE(session.showsTitlePicture());
    host.runtime->pastBootPrefix = true;
    session.step();
    EXPECT_TRUE(session.showsTitlePicture());
}

// The depth option is offered exactly when the title's overrides marked a
// model for depth-tested drawing.
TEST(TitleSession, TheDepthOptionIsOfferedOnlyWhenTheOverridesMarkAModel) {
    for (const bool marks : {false, true}) {
        SessionHost host;
        host.runtime->marksDepthModel = marks;
        host.start();
        EXPECT_EQ(host.game().mods.depthOffered, marks);
    }
}

}  // namespace
