/*
 * Runs memory accesses that the memory model does not map, each in a child process, and checks the
 * fatal report each one produces. Every scenario builds a Watchdog and a game, then reads or
 * writes outside mapped RAM. The child must exit with 139 and print the access with its physical
 * address, the guest's pc, ra and sp, each register that points at a C string shown both as text
 * and as bytes, and the watchdog's FAULT backtrace. ORVANTA_WATCHDOG=0 keeps the frame timer
 * unarmed, so only the fault path reports.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/machine.h"
#include "psx/platform/Watchdog.h"
#include "support/child_process.h"

namespace {

using coretest::kMapped;
using coretest::makeGame;
using testsupport::lines_with;
using testsupport::run_scenario;

bool has(const std::string& text, std::string_view part) { return text.find(part) != std::string::npos; }

// A guest holding the name of what it was loading in a0 reads past main RAM.
KEPLIN_SCENARIO(unmapped_read) {
    psx::platform::Watchdog watchdog;
    auto game = makeGame();
    Core& core = game->core;
    // sizeof counts the terminating NUL, so the bytes dump shows the eleven characters, a 00, and
    // then the zeros already in RAM.
    const char name[] = "SLUS_905.17";
    core.mem_write(0x80001000, {reinterpret_cast<const unsigned char*>(name), sizeof name}, kMapped);
    // a0 (gpr 4) points at the string, and ra (31) and pc are set so the report can print them. sp
    // is never set and appears as 0x00000000.
    core.gpr(4) = 0x80001000;
    core.gpr(31) = 0x80012340;
    core.pc() = 0x80012300;
    // The address maps to physical 0x00800000, which is outside mapped RAM. The read ends the
    // process, so the return below is never reached.
    core.mem_r32(0x80800000);
    return 0;
}

KEPLIN_SCENARIO(word_store_past_the_ram_end) {
    psx::platform::Watchdog watchdog;
    auto game = makeGame();
    // The four bytes run from 0x801FFFFE to 0x80200001, so two of them cross the 2 MiB mark. A
    // word that only partly leaves RAM is still fatal.
    game->core.mem_w32(0x801FFFFE, 1, kMapped);
    return 0;
}

TEST(UnmappedAccess, IsReportedWithTheGuestStateAndExits139) {
    // The whole report is printed on the child's stderr and checked here one line at a time.
    const auto child = run_scenario("unmapped_read", {.env = {{"ORVANTA_WATCHDOG", "0"}}});
    EXPECT_EQ(child.exit_code, 139);
    EXPECT_EQ(lines_with(child.err,
                         "[mem:error] FATAL: UNMAPPED RAM read32 @ 0x80800000 (phys 0x00800000): the memory model "
                         "does not map it, so the access cannot be honoured. Backtrace:")
                  .size(),
              1u)
        << child.err;
    EXPECT_TRUE(has(child.err,
                    "[mem:error]   guest: executor-pc=0x80012300 (not necessarily the later host fault "
                    "site) ra=0x80012340 sp=0x00000000"))
        << child.err;
    EXPECT_TRUE(has(child.err, "[mem:error]   string: a0=0x80001000 -> \"SLUS_905.17\"")) << child.err;
    EXPECT_TRUE(has(child.err,
                    "[mem:error]   bytes : a0  =0x80001000  53 4C 55 53 5F 39 30 35 2E 31 37 00 00 00 00 "
                    "00  |SLUS_905.17.....|"))
        << child.err;
    EXPECT_TRUE(
        has(child.err, "examined 28 GPRs (excl gp/sp/fp), 28 resolved into mapped RAM, 1 looked like C strings"))
        << child.err;
    // Exactly one host backtrace must appear, so the fault is reported once and not again by a
    // second handler.
    EXPECT_EQ(lines_with(child.err, "[host-backtrace] host backtrace: ").size(), 1u) << child.err;
    EXPECT_TRUE(has(child.err, "[watchdog] FAULT: backtrace:")) << child.err;
}

TEST(UnmappedAccess, AWordRunningPastTheRamEndIsFatal) {
    const auto child = run_scenario("word_store_past_the_ram_end", {.env = {{"ORVANTA_WATCHDOG", "0"}}});
    EXPECT_EQ(child.exit_code, 139);
    EXPECT_TRUE(has(child.err, "FATAL: UNMAPPED RAM write32 @ 0x801FFFFE (phys 0x001FFFFE)")) << child.err;
}

}  // namespace
