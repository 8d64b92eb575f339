/*
 * Covers the bookkeeping around a guest run: the budget a turn may spend, the single pending exit
 * request that ends a run, the names of exit reasons, and the ledger that commits instruction
 * time. Unsuspendable scopes install a budget that currentTurn and untilFieldEdge return until the
 * scope ends. The first exit request wins until it is consumed. Helper functions turn results into
 * success or a propagated exit.
 */
#include <gtest/gtest.h>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionControl.h"
#include "cpu/SegmentClockLedger.h"
#include "cpu/execution.h"
#include "machine.h"

namespace {

using namespace psx::cpu;
using exectest::LogCapture;

TEST(ExecutionBudget, AHostTurnWithoutAGameIsOneNtscField) {
    const auto core = exectest::makeCore();
    const ExecutionBudget turn = ExecutionBudget::currentTurn(*core);
    // Without a game, the turn falls back to one field of 566206 cycles, with the host dispatch
    // limit equal to it.
    EXPECT_EQ(turn.cycles, 566'206u);
    EXPECT_EQ(turn.hostDispatches, 566'206u);
    EXPECT_EQ(ExecutionBudget::untilFieldEdge(*core).cycles, 566'206u);
}

TEST(ExecutionBudget, UnsuspendableScopesInstallTheirBudgetAndNestCleanly) {
    const auto game = exectest::makeGame();
    ExecutionControl& control = game->core.executionControl();
    const ExecutionBudget field = ExecutionBudget::currentTurn(game->core);
    {
        // Budgets are {cycles, host dispatches}. Each scope replaces both while it lives, and the
        // inner one yields back to the outer on exit.
        ExecutionControl::Unsuspendable outer(control, {100, 2});
        EXPECT_EQ(ExecutionBudget::currentTurn(game->core).cycles, 100u);
        EXPECT_EQ(ExecutionBudget::untilFieldEdge(game->core).hostDispatches, 2u);
        {
            ExecutionControl::Unsuspendable inner(control, {7, 7});
            EXPECT_EQ(ExecutionBudget::currentTurn(game->core).cycles, 7u);
        }
        EXPECT_EQ(ExecutionBudget::currentTurn(game->core).cycles, 100u);
        // mode() reads 1 inside Unsuspendable scopes, nested or not, and 0 once all have ended.
        EXPECT_EQ(control.mode(), 1);
    }
    EXPECT_EQ(control.mode(), 0);
    EXPECT_EQ(ExecutionBudget::currentTurn(game->core).cycles, field.cycles);
}

TEST(ExecutionControl, TheFirstRequestWinsAndConsumeFillsInThePc) {
    ExecutionControl control;
    EXPECT_TRUE(control.request({ExecutionExitReason::frame_boundary, 0, 5, "first"}));
    // A second request while one is pending is refused and leaves the first untouched.
    EXPECT_FALSE(control.request({ExecutionExitReason::fault, 0x1234, 0, "second"}));
    // consume adds its cycles to the request's, 5 + 10 = 15, and supplies its pc because the
    // request's pc is 0.
    const std::optional<ExecutionResult> taken = control.consume(0x80010000, 10);
    ASSERT_TRUE(taken);
    EXPECT_EQ(taken->reason, ExecutionExitReason::frame_boundary);
    EXPECT_EQ(taken->detail, "first");
    EXPECT_EQ(taken->pc, 0x80010000u);
    EXPECT_EQ(taken->cycles, 15u);
    // Once consumed, nothing is pending.
    EXPECT_FALSE(control.consume(0, 0));

    control.request({ExecutionExitReason::cooperative_yield, 0x80020000, 0, ""});
    // A request with its own pc keeps it over the one consume passes.
    EXPECT_EQ(control.consume(0x80010000, 0)->pc, 0x80020000u);
}

TEST(ExecutionControl, RequestedExitsPropagateAndAnUnreturnedCallIsReported) {
    const auto core = exectest::makeCore();
    // A guest return completes without leaving a request; the yield is stored as pending and
    // reported false.
    EXPECT_TRUE(completeOrPropagate(*core, {ExecutionExitReason::guest_return, 4, 1, ""}));
    EXPECT_FALSE(core->executionControl().pending());
    EXPECT_FALSE(completeOrPropagate(*core, {ExecutionExitReason::cooperative_yield, 0, 3, "movie"}));
    // The pending yield stays, so the later fault request does not replace it.
    requestExecutionExit(*core, ExecutionExitReason::fault);
    EXPECT_EQ(core->executionControl().pending()->reason, ExecutionExitReason::cooperative_yield);

    LogCapture log;
    EXPECT_FALSE(requireGuestReturn({ExecutionExitReason::budget_exhausted, 0x80010018, 99, "cycle budget exhausted"},
                                    "the title's frame"));
    EXPECT_TRUE(
        log.contains("the title's frame required a completed guest call, but execution exited as "
                     "budget-exhausted at 0x80010018 after 99 cycles: cycle budget exhausted"));
}

TEST(ExecutionResult, ExitReasonsHaveTheirNames) {
    EXPECT_EQ(executionExitName(ExecutionExitReason::guest_return), "guest-return");
    EXPECT_EQ(executionExitName(ExecutionExitReason::interrupt_or_exception), "interrupt-or-exception");
    EXPECT_EQ(executionExitName(ExecutionExitReason::fault), "fault");
    // A value outside the enum's reasons is named invalid.
    EXPECT_EQ(executionExitName(static_cast<ExecutionExitReason>(8)), "invalid");
}

TEST(SegmentClockLedger, CommitsEachInstructionOnce) {
    SegmentClockLedger ledger;
    ledger.beginSegment(1000);
    // Commits count instructions past the segment start and past the last commit. 990 is before
    // 1000, 1007 commits 7, repeating it commits nothing, and 1010 commits 3.
    EXPECT_EQ(ledger.commitThrough(990), 0u);
    EXPECT_EQ(ledger.commitThrough(1007), 7u);
    EXPECT_EQ(ledger.commitThrough(1007), 0u);
    EXPECT_EQ(ledger.commitThrough(1010), 3u);
    // uncommitted subtracts the 10 committed from its argument, 25 - 10 = 15, and gives 0 rather
    // than going below zero for 4.
    EXPECT_EQ(ledger.uncommitted(25), 15u);
    EXPECT_EQ(ledger.uncommitted(4), 0u);
}

}  // namespace
