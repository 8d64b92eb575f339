/*
 * Checks that a SyscallLog counts BIOS card calls per vector and function number and counts
 * unhandled calls separately. It checks that a function number of 300 is dropped, and that the
 * report comes out as one captured line with calls sorted by vector, then by function.
 */
#include <gtest/gtest.h>

#include "config/knob_testing.h"
#include "psx/platform/card/SyscallLog.h"

namespace {

using psx::platform::card::SyscallLog;

TEST(CardSyscallLog, CountsCallsPerVectorAndReportsThemInOrder) {
    SyscallLog log;
    log.record(SyscallLog::b0, 0x99, false);
    log.record(SyscallLog::a0, 0xAB, true);
    log.record(SyscallLog::b0, 0x34, true);
    log.record(SyscallLog::a0, 0xAB, true);
    log.record(SyscallLog::b0, 300, true);  // not a function number: ignored
    EXPECT_EQ(log.totalCalls(), 4u);
    // Only the first B0:0x99 call was recorded with false, so it is the single unhandled one of
    // the four counted.
    EXPECT_EQ(log.totalUnhandled(), 1u);
    EXPECT_EQ(log.calls(SyscallLog::a0, 0xAB), 2u);
    EXPECT_EQ(log.unhandled(SyscallLog::b0, 0x99), 1u);

    const auto lines = knobtesting::captureLines([&] { log.report("at shutdown"); });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[card] BIOS card syscalls (at shutdown): 4 call(s), 1 unhandled. called: A0:0xAB=2, B0:0x34=1, "
              "B0:0x99=1. unhandled: B0:0x99=1");
}

}  // namespace
