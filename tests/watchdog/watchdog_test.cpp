/*
 * Exercises the Watchdog in child processes. ORVANTA_WATCHDOG sets its frame-progress timeout in
 * seconds, and ORVANTA_WATCHDOG_BOOT sets the grace that applies until mainPresentComplete.
 * progress restarts the timer, and suspend and resume hold it off and restore it. Its handlers
 * turn a stall into exit 134, SIGSEGV or abort into 139, and SIGTERM into 130. Each scenario
 * builds a Watchdog and then stalls or raises a signal, and the parent checks the exit code and
 * stderr. A last test checks the signal mask that blockHandledSignals gives a worker thread.
 */
#include "psx/platform/Watchdog.h"

#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>
#include <string>
#include <thread>

#include "psx/platform/watchdog_host.h"
#include "support/child_process.h"

namespace {

using psx::platform::Watchdog;
using testsupport::ChildOptions;
using testsupport::run_scenario;

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

KEPLIN_SCENARIO(stuck_after_first_picture) {
    Watchdog watchdog;
    // The report takes sp from entry 29 and ra from entry 31, and takes pc from the separate
    // volatile word.
    static unsigned registers[35] = {};
    static volatile unsigned pc = 0x80012345;
    registers[29] = 0x801FFF00;
    registers[31] = 0x8001ABCD;
    Watchdog::watchGuest(&pc, registers);
    // From here on the 1s timeout applies instead of the grace, so the trip carries no "before the
    // main presenter" note.
    Watchdog::mainPresentComplete();
    // Nothing calls progress, so the alarm ends the child after about 1s, long before the sleep
    // returns.
    sleep(30);
    return 0;
}

KEPLIN_SCENARIO(stuck_during_boot) {
    Watchdog watchdog;
    // mainPresentComplete is never called, so the 1s boot grace trips even though the timeout is
    // 60s.
    sleep(30);
    return 0;
}

KEPLIN_SCENARIO(progress_and_suspension) {
    Watchdog watchdog;
    Watchdog::mainPresentComplete();
    // Three progress calls 0.4s apart keep every gap under the 1s timeout.
    for (int i = 0; i < 3; ++i) {
        usleep(400'000);
        Watchdog::progress();
    }
    // The child stays suspended for 2.4s, more than twice the timeout, and must not trip during
    // it.
    Watchdog::suspend();
    usleep(1'200'000);
    Watchdog::progress();  // suspended: sets no alarm
    usleep(1'200'000);
    // This marker lets the parent check that STUCK appears only after resume.
    std::fputs("resuming\n", stderr);
    Watchdog::resume();
    sleep(30);
    return 0;
}

KEPLIN_SCENARIO(segv_while_unarmed) {
    Watchdog watchdog;
    // With ORVANTA_WATCHDOG=0 the watchdog must be unarmed. An early exit of 1 would fail the
    // parent's expectation of 139.
    if (Watchdog::armed()) {
        return 1;
    }
    // progress on an unarmed watchdog must neither start a timer nor fail, as the absent "armed:"
    // line confirms.
    Watchdog::progress();
    std::raise(SIGSEGV);
    return 0;
}

KEPLIN_SCENARIO(sigterm) {
    Watchdog watchdog;
    std::raise(SIGTERM);
    return 0;
}

KEPLIN_SCENARIO(abort_after_error) {
    Watchdog watchdog;
    // SIGABRT is reported as signal 06 and ends with 139, like SIGSEGV.
    std::abort();
}

TEST(Watchdog, NoPictureWithinTheTimeoutExits134WithWhereItWasStuck) {
    const auto child = run_scenario("stuck_after_first_picture", {.env = {{"ORVANTA_WATCHDOG", "1"}}});
    EXPECT_EQ(child.exit_code, 134);
    EXPECT_TRUE(has(child.err,
                    "[watchdog] armed: 1s frame-progress timeout (45s grace until the main presenter is "
                    "ready)"))
        << child.err;
    EXPECT_TRUE(has(child.err, "\n[watchdog] STUCK: no frame presented within the timeout — backtrace:\n"))
        << child.err;
    EXPECT_TRUE(has(child.err, "[watchdog] guest pc=80012345 ra=8001ABCD sp=801FFF00\n")) << child.err;
    EXPECT_FALSE(has(child.err, "tripped before the main presenter became ready")) << child.err;
}

TEST(Watchdog, ABootStallSaysItWasBeforeTheFirstPicture) {
    const auto child =
        run_scenario("stuck_during_boot", {.env = {{"ORVANTA_WATCHDOG", "60"}, {"ORVANTA_WATCHDOG_BOOT", "1"}}});
    EXPECT_EQ(child.exit_code, 134);
    EXPECT_TRUE(has(child.err, "armed: 60s frame-progress timeout (1s grace until the main presenter is ready)"));
    EXPECT_TRUE(has(child.err,
                    "[watchdog] (tripped before the main presenter became ready — likely cold GPU initialization, not "
                    "a hang; re-run, or raise ORVANTA_WATCHDOG_BOOT)\n"))
        << child.err;
    EXPECT_FALSE(has(child.err, "[watchdog] guest pc="));  // no guest was watched
}

TEST(Watchdog, ProgressAndSuspensionHoldItOffUntilResumed) {
    const auto child = run_scenario("progress_and_suspension", {.env = {{"ORVANTA_WATCHDOG", "1"}}});
    EXPECT_EQ(child.exit_code, 134);
    const std::size_t resumed = child.err.find("resuming\n");
    ASSERT_NE(resumed, std::string::npos) << child.err;
    // The search starts at the marker, so a STUCK printed before resume would not count.
    EXPECT_NE(child.err.find("STUCK", resumed), std::string::npos) << child.err;
}

TEST(Watchdog, FatalSignalsExit139EvenWhenUnarmed) {
    const auto child = run_scenario("segv_while_unarmed", {.env = {{"ORVANTA_WATCHDOG", "0"}}});
    EXPECT_EQ(child.exit_code, 139);
    EXPECT_TRUE(has(child.err, "\n[watchdog] FAULT: backtrace:\n[watchdog] signal = 11\n")) << child.err;
    EXPECT_FALSE(has(child.err, "armed:"));

    const auto aborted = run_scenario("abort_after_error");
    EXPECT_EQ(aborted.exit_code, 139);
    EXPECT_TRUE(has(aborted.err, "[watchdog] signal = 06\n")) << aborted.err;
}

TEST(Watchdog, TerminationExits130) {
    const auto child = run_scenario("sigterm");
    EXPECT_EQ(child.exit_code, 130);
    EXPECT_TRUE(has(child.err, "\n[watchdog] INTERRUPT (SIGINT/SIGTERM) — where it was stuck:\n")) << child.err;
}

TEST(Watchdog, WorkerThreadsBlockTheAsynchronousSignals) {
    sigset_t mask;
    // The mask is read inside the worker after blocking. A null new set makes pthread_sigmask only
    // report the current mask.
    std::thread worker([&mask] {
        psx::platform::watchdog_host::blockHandledSignals();
        pthread_sigmask(SIG_BLOCK, nullptr, &mask);
    });
    worker.join();
    EXPECT_TRUE(sigismember(&mask, SIGALRM));
    EXPECT_TRUE(sigismember(&mask, SIGINT));
    EXPECT_TRUE(sigismember(&mask, SIGTERM));
    // SIGSEGV stays unblocked, since it is delivered to the thread that faults.
    EXPECT_FALSE(sigismember(&mask, SIGSEGV));
}

}  // namespace
