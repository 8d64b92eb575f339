/*
 * Drives FrameLoopShell with Machines whose scripted driver commits one frame per step and never a
 * picture. The tests check that the fence counts those frames. They check that stepping another
 * machine binds its SPU and MDEC before its driver runs, while stepping the machine that is
 * already bound does not rebind them. They also cover forgetCore on a bound and an unbound core,
 * and a step placed between the two halves of a FieldTurn.
 */
#include <gtest/gtest.h>

#include "field_loop_machine.h"

namespace {

using fieldloop::Machine;

TEST(FrameLoopShell, AFrameCommittedWithoutAPictureKeepsTheContract) {
    Machine m;
    m.shell.step(m.game->core, 1);
    m.shell.step(m.game->core, 2);
    // Each step commits one frame without a picture, and the fence counts both of them.
    EXPECT_EQ(m.game->framePresenter.fence(), 2u);
}

TEST(FrameLoopShell, AnotherMachineIsBoundBeforeItsDriverRunsAndTheSameOneIsNot) {
    Machine first;
    Machine second;
    first.shell.step(first.game->core, 1);
    EXPECT_TRUE(first.driver().spuBoundInStep);
    EXPECT_TRUE(first.game->spuDevice.powered());

    // One shell steps the second machine: it rebinds to that core, binds its SPU and MDEC before
    // the driver runs, and releases the first machine's MDEC.
    first.shell.step(second.game->core, 1);
    EXPECT_EQ(first.shell.bound, &second.game->core);
    EXPECT_TRUE(second.driver().spuBoundInStep);
    EXPECT_TRUE(second.game->spuDevice.powered());
    EXPECT_TRUE(second.game->mdecDevice.isBound());
    EXPECT_FALSE(first.game->mdecDevice.isBound());

    // Someone else binds the first machine's SPU: a step of the bound machine does not take it back.
    first.game->spuDevice.bind(first.game->core);
    // The shell is already bound to the second core, so it does not rebind, and the second SPU
    // stays unbound while its driver runs.
    first.shell.step(second.game->core, 2);
    EXPECT_FALSE(second.driver().spuBoundInStep);
}

TEST(FrameLoopShell, ForgetCoreClearsOnlyTheBoundMachine) {
    Machine first;
    Machine second;
    first.shell.bindRunningCore(first.game->core);
    // Forgetting a core the shell is not bound to leaves the binding as it was.
    first.shell.forgetCore(second.game->core);
    EXPECT_EQ(first.shell.bound, &first.game->core);
    first.shell.forgetCore(first.game->core);
    EXPECT_EQ(first.shell.bound, nullptr);
}

TEST(FieldTurn, BothHalvesRunOnABoundMachine) {
    Machine m;
    const psx::frame::FieldTurn turn;
    turn.beginField(m.game->core);
    m.shell.step(m.game->core, 1);
    turn.endField(m.game->core, 1);
    EXPECT_EQ(m.game->framePresenter.fence(), 1u);
}

}  // namespace
