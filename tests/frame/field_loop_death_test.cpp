/*
 * Checks that the frame loop aborts with a named message when a step advances the presentation
 * fence a number of times other than one, when a step comes before prepareProduct, when
 * prepareProduct finds no VSync address or no FrameDriver, and when step or FieldTurn is given a
 * bare Core.
 */
#include <gtest/gtest.h>

#include "field_loop_machine.h"

namespace {

using fieldloop::Machine;

TEST(FrameLoopShellDeathTest, AStepMustCommitExactlyOneFrame) {
    Machine m;
    // The scripted driver commits twice in one step; EXPECT_DEATH matches a regular expression, so
    // the parentheses in "time(s)" are escaped.
    m.driver().commits = 2;
    EXPECT_DEATH(m.shell.step(m.game->core, 7),
                 "FrameDriver violated the native frame contract at frame 7: presentation fence advanced 2 "
                 "time\\(s\\), expected exactly 1");
    m.driver().commits = 0;
    EXPECT_DEATH(m.shell.step(m.game->core, 8), "at frame 8: presentation fence advanced 0 time");
}

TEST(FrameLoopShellDeathTest, AStepNeedsAPreparedGame) {
    fieldloop::DrivingRuntime runtime;
    // This Game has no StockVSync set and its shell was never prepared, unlike the one Machine
    // builds.
    Game game(runtime);
    psx::frame::FrameLoopShell shell;
    EXPECT_DEATH(shell.step(game.core, 1),
                 "product frame step ran before FrameLoopShell::prepareProduct; title "
                 "overrides may have displaced the mandatory VSync trap");
    EXPECT_DEATH(shell.prepareProduct(game.core), "no measured VSync address; refusing guest execution");
    // A bare core from makeCore, which the step and the field turn report as having no bound Game.
    const std::unique_ptr<Core> core = testsupport::makeCore();
    EXPECT_DEATH(shell.step(*core, 1), "frame step has no bound Game");
    EXPECT_DEATH(psx::frame::FieldTurn{}.beginField(*core),
                 "the field turn has no bound Game; refusing to pump host services");
}

TEST(FrameLoopShellDeathTest, ATitleWithoutAFrameDriverCannotBePrepared) {
    Game game(testsupport::nullRuntime());
    EXPECT_DEATH(psx::frame::FrameLoopShell{}.prepareProduct(game.core), "the title runtime installed no FrameDriver");
}

}  // namespace
