/*
 * Tests crt0 start-up handling in three stages: scanning, planning and booting. Crt0Scan::read
 * walks a fixture's start-up code from its entry and records the .bss span, stack words, heap
 * base, gp and the libcInit call, along with anything it could not resolve. planCrt0 turns a scan
 * and the two stack words read from RAM into sp, a0, a1 and the heap base, and logs either one
 * summary line or one refusal with its cause. Crt0Boot runs the plan, after which the title's main
 * is dispatched. Refused boots run in a child process, which must exit with status 1 and report
 * through an atexit handler that RAM and registers are unchanged.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>

#include "boot_machine.h"
#include "cpu/guest_call.h"
#include "psx/cpu/psx_exe.h"
#include "psx/game/Crt0Boot.h"
#include "psx/game/Crt0Plan.h"
#include "psx/game/Crt0Scan.h"
#include "support/child_process.h"

namespace {

using namespace boottest;
using psx::game::Crt0Plan;
using psx::game::Crt0Scan;

// Addresses of the crt0 fixture (see tools/guest/crt0_sdk.S).
constexpr unsigned kMainSlot = 0x80010000;
// Eight bytes past kMainSlot; each fixture load is checked to start here.
constexpr unsigned kEntry = 0x80010008;

// A machine with a crt0 fixture loaded as the top-level program.
struct Crt0Machine {
    // Member order matters: game is declared before core, so it is built first and core can bind
    // to game->core.
    explicit Crt0Machine(std::string_view program) : game(makeGame()), core(game->core) {
        const psx::cpu::PsxExeLoad load = psx::cpu::loadTopLevelPsxExe(core, guestExecutable(program), program);
        EXPECT_TRUE(load.ok) << load.error;
        EXPECT_EQ(load.image.entryPc, kEntry);
    }

    Crt0Scan scan() { return Crt0Scan::read(core, kEntry); }

    std::unique_ptr<Game> game;
    Core& core;
};

// A scan with every piece resolved, as the fixture's shape gives it.
Crt0Scan resolvedScan() {
    // Mirrors the boot_crt0 fixture with all nine resolved flags set, so each refusal case below
    // changes exactly one piece.
    Crt0Scan scan;
    scan.stopReason = "jal (libcInit)";
    scan.instructions = 30;
    scan.bssLow = 0x80030000;
    scan.bssHigh = 0x80030100;
    scan.stackTopWord = 0x80020000;
    scan.stackBias = -8;
    scan.stackSizeWord = 0x80020004;
    scan.heapBase = 0x80090000;
    scan.gp = 0x80028000;
    scan.libcInit = 0x80010100;
    scan.resolved = {true, true, true, true, true, true, true, true, true};
    return scan;
}

// unresolved() names the missing pieces in a comma-separated list; the early-return variant stops
// on jr before most pieces are found.
TEST(Crt0Scan, FollowsTheSdkShapeAndNamesWhatAVariantLacks) {
    struct Case {
        const char* program;
        std::string_view stopReason;
        std::string unresolved;
        bool heapStores;
    };
    const Case cases[] = {
        {"boot_crt0", "jal (libcInit)", "", true},
        {"boot_crt0_no_heap_stores", "jal (libcInit)", "", false},
        {"boot_crt0_bss_loaded", "jal (libcInit)", "bssZeroHi", true},
        {"boot_crt0_early_return", "jr", "prologue, stackTopBase, stackBias, stackTopBase2, heapBase, gp, libcInit",
         false},
    };
    for (const Case& c : cases) {
        Crt0Machine m(c.program);
        const Crt0Scan scan = m.scan();
        EXPECT_EQ(scan.stopReason, c.stopReason) << c.program;
        EXPECT_EQ(scan.unresolved(), c.unresolved) << c.program;
        EXPECT_EQ(scan.heapSizeStorePresent, c.heapStores) << c.program;
        EXPECT_EQ(scan.heapBaseStorePresent, c.heapStores) << c.program;
    }

    Crt0Machine m("boot_crt0");
    const Crt0Scan scan = m.scan();
    EXPECT_EQ(scan.stackBias, -8);
    // The stack top word holds 0x00200000 and the size word 0x8000; the plan arithmetic below
    // builds on these.
    EXPECT_EQ(m.core.mem_r32(scan.stackTopWord), 0x00200000u);
    EXPECT_EQ(m.core.mem_r32(scan.stackSizeWord), 0x00008000u);
    EXPECT_EQ(scan.heapBase, 0x80090000u);
    EXPECT_TRUE(scan.a0Bump);
    EXPECT_TRUE(scan.a1Live);
    EXPECT_TRUE(scan.initHeapThunk);
    EXPECT_LT(scan.bssLow, scan.bssHigh);
    EXPECT_EQ(scan.zeroWords, 3) << "the delay-slot and load-delay NOPs";
}

TEST(Crt0Plan, TheFixtureIsPlannedAsTheExampleAndLogged) {
    Crt0Machine m("boot_crt0");
    const Crt0Scan scan = m.scan();
    Crt0Plan plan;
    const auto lines = captureLines("", [&] {
        // sp is KSEG0 top plus bias, 0x80200000 - 8 = 0x801FFFF8. a1 is top + bias - size - heap
        // base, 0x1FFFF8 - 0x8000 - 0x90000 = 0x167FF8. a0 is heap base 0x80090000 plus 4.
        plan = psx::game::planCrt0(scan, m.core.mem_r32(scan.stackTopWord), m.core.mem_r32(scan.stackSizeWord),
                                   "Crt0Boot");
    });
    ASSERT_TRUE(plan.ok);
    EXPECT_EQ(plan.sp, 0x801FFFF8u);
    EXPECT_EQ(plan.a0, 0x80090004u);
    EXPECT_EQ(plan.a1, 0x167FF8u);
    EXPECT_EQ(plan.heapBase, 0x00090000u);
    EXPECT_EQ(plan.gp, scan.gp);
    EXPECT_EQ(plan.libcInit, scan.libcInit);
    EXPECT_EQ(lines, (std::vector<std::string>{fmt::format(
                         "[crt0] Crt0Boot: bss [0x{:08X},0x{:08X}) | sp=fp=0x801FFFF8 (mem[0x{:08X}]=0x00200000 bias "
                         "-8) | gp=0x{:08X} | libcInit 0x{:08X}(a0=0x80090004, a1=0x167FF8; InitHeap thunk yes, a1 "
                         "live yes) | heap-size store 0x{:08X} | heap-base store 0x{:08X}",
                         scan.bssLow, scan.bssHigh, scan.stackTopWord, scan.gp, scan.libcInit, scan.heapSizeStore,
                         scan.heapBaseStore)}));

    // A fixture without heap stores still plans; the log then reports "none" for both stores.
    Crt0Machine bare("boot_crt0_no_heap_stores");
    const Crt0Scan noStores = bare.scan();
    const auto bareLines =
        captureLines("", [&] { EXPECT_TRUE(psx::game::planCrt0(noStores, 0x00200000, 0x8000, "Crt0Boot").ok); });
    ASSERT_EQ(bareLines.size(), 1u);
    EXPECT_TRUE(bareLines[0].ends_with("| heap-size store none | heap-base store none"));
}

// Heap size cases follow top - 8 - size - 0x90000. 0x16FFF8 gives 0, 0x898008 gives 0x800000, and
// top 0x90000 wraps to 0xFFFF7FF8.
TEST(Crt0Plan, RefusesWithTheCause) {
    struct Case {
        const char* what;
        void (*change)(Crt0Scan&);
        unsigned top;
        unsigned size;
        const char* line;
    };
    const Case cases[] = {
        {"gp unresolved", [](Crt0Scan& s) { s.resolved.gp = false; }, 0x200000, 0x8000,
         "T: refusing: the scan stopped on jal (libcInit) after 30 instruction(s) (0 zero) without resolving gp"},
        {"empty .bss", [](Crt0Scan& s) { s.bssHigh = s.bssLow; }, 0x200000, 0x8000,
         "T: refusing: .bss [0x80030000, 0x80030000) is not a word-aligned span"},
        {"unaligned .bss", [](Crt0Scan& s) { s.bssLow += 2; }, 0x200000, 0x8000,
         "T: refusing: .bss [0x80030002, 0x80030100) is not a word-aligned span"},
        {"heap size 0", [](Crt0Scan&) {}, 0x200000, 0x16FFF8,
         "T: refusing: heap size 0x0 from mem[0x80020000]=0x00200000 bias -8 - mem[0x80020004]=0x0016FFF8 - "
         "0x00090000"},
        {"heap size 8 MiB", [](Crt0Scan&) {}, 0x898008, 0x8000,
         "T: refusing: heap size 0x800000 from mem[0x80020000]=0x00898008 bias -8 - mem[0x80020004]=0x00008000 - "
         "0x00090000"},
        {"negative heap size", [](Crt0Scan&) {}, 0x90000, 0x8000,
         "T: refusing: heap size 0xFFFF7FF8 from mem[0x80020000]=0x00090000 bias -8 - mem[0x80020004]=0x00008000 - "
         "0x00090000"},
        // Past the start-up's own arithmetic: nothing is written outside main RAM.
        {".bss past the end of RAM", [](Crt0Scan& s) { s.bssHigh = 0x80200100; }, 0x200000, 0x8000,
         "T: refusing: .bss [0x80030000, 0x80200100) lies outside main RAM"},
        {".bss in KSEG2",
         [](Crt0Scan& s) {
             s.bssLow = 0xC0030000;
             s.bssHigh = 0xC0030100;
         },
         0x200000, 0x8000, "T: refusing: .bss [0xC0030000, 0xC0030100) lies outside main RAM"},
        {"stack word in the scratchpad", [](Crt0Scan& s) { s.stackSizeWord = 0x1F800000; }, 0x200000, 0x8000,
         "T: refusing: the stack words mem[0x80020000] and mem[0x1F800000] must lie in main RAM"},
        {"stack top past RAM", [](Crt0Scan&) {}, 0x400000, 0x8000,
         "T: refusing: stack top 0x803FFFF8 lies outside main RAM"},
        {"heap-size store past RAM",
         [](Crt0Scan& s) {
             s.heapSizeStorePresent = true;
             // A word stored at 0x801FFFFE would run past the end of RAM at 0x80200000.
             s.heapSizeStore = 0x801FFFFE;
         },
         0x200000, 0x8000, "T: refusing: heap-size store 0x801FFFFE lies outside main RAM"},
        {"heap-base store on a device",
         [](Crt0Scan& s) {
             s.heapBaseStorePresent = true;
             s.heapBaseStore = 0x1F801070;
         },
         0x200000, 0x8000, "T: refusing: heap-base store 0x1F801070 lies outside main RAM"},
    };
    // Each case must yield exactly one "[crt0:error]" line carrying its cause.
    for (const Case& c : cases) {
        Crt0Scan scan = resolvedScan();
        c.change(scan);
        Crt0Plan plan;
        const auto lines = captureLines("", [&] { plan = psx::game::planCrt0(scan, c.top, c.size, "T"); });
        EXPECT_FALSE(plan.ok) << c.what;
        EXPECT_EQ(lines, std::vector<std::string>{std::string("[crt0:error] ") + c.line}) << c.what;
    }
    // The untouched scan plans fine, so each refusal above comes from its own change.
    EXPECT_TRUE(psx::game::planCrt0(resolvedScan(), 0x200000, 0x8000, "T").ok);
}

TEST(Crt0Boot, PerformsThePlanAndMainThenPrintsThroughTheBios) {
    Crt0Machine m("boot_crt0");
    Core& core = m.core;
    const Crt0Scan scan = m.scan();
    // Fills .bss with ones so that the boot's zeroing shows.
    for (std::uint32_t a = scan.bssLow; a < scan.bssHigh; a += 4) {
        core.mem_w32(a, 0xFFFFFFFF, kMapped);
    }

    const auto bootLines = captureLines("", [&] { psx::game::Crt0Boot{kEntry}.run(core); });
    EXPECT_TRUE(anyLineContains(bootLines, "[crt0] Crt0Boot: bss"));
    EXPECT_TRUE(anyLineContains(bootLines, "InitHeap(base=0x80090004, size=0x167FF8"));
    EXPECT_EQ(core.gpr(kGp), scan.gp);
    EXPECT_EQ(core.gpr(kSp), 0x801FFFF8u);
    EXPECT_EQ(core.gpr(kFp), 0x801FFFF8u);
    // The boot wrote the heap size and heap base through the stores the scan found.
    EXPECT_EQ(core.mem_r32(scan.heapSizeStore), 0x167FF8u);
    EXPECT_EQ(core.mem_r32(scan.heapBaseStore), 0x80090000u);
    for (std::uint32_t a = scan.bssLow; a < scan.bssHigh; a += 4) {
        ASSERT_EQ(core.mem_r32(a), 0u) << fmt::format("0x{:08X}", a);
    }

    // Sets ra to the top-level return address so that main's return ends dispatch with a returned
    // result.
    core.gpr(kRa) = psx::cpu::kTopLevelReturnAddress;
    psx::cpu::ExecutionResult result;
    const auto mainLines =
        captureLines("guest", [&] { result = psx::cpu::dispatchGuest(core, kMainSlot, kBudget, "title main"); });
    EXPECT_TRUE(result.returned()) << result.detail;
    EXPECT_EQ(mainLines,
              std::vector<std::string>{"[guest] heap 0x167ff8 bytes at 0x80090000, malloc 0x80090004, bss 0"});
}

// The child boots a crt0 the plan refuses and reports at exit whether the
// guest state changed.
struct GuestState {
    // Full copies of RAM and registers, compared whole by the exit handler.
    std::vector<unsigned char> ram;
    std::vector<unsigned> registers;
};

// Globals, because an atexit handler takes no arguments.
Core* refusedCore = nullptr;
GuestState before;

GuestState stateOf(const Core& core) {
    return {{core.ram.begin(), core.ram.end()}, {core.registers.begin(), core.registers.end()}};
}

void reportGuestState() {
    const GuestState after = stateOf(*refusedCore);
    const bool unchanged = after.ram == before.ram && after.registers == before.registers;
    // Written to stdout, where the parent test looks for "guest state unchanged".
    std::printf("guest state %s\n", unchanged ? "unchanged" : "CHANGED");
}

KEPLIN_SCENARIO(refused_crt0) {
    // CRT0 picks the variant; "stack-outside-ram" reuses boot_crt0 and then corrupts its stack top
    // word.
    const std::string variant = std::getenv("CRT0");
    // The handler is registered after this static is built, so it runs before the static is
    // destroyed and can still read the core.
    static const std::unique_ptr<Game> game = makeGame();
    refusedCore = &game->core;
    const std::string program = variant == "stack-outside-ram" ? "boot_crt0" : "boot_crt0_" + variant;
    if (!psx::cpu::loadTopLevelPsxExe(*refusedCore, guestExecutable(program), program).ok) {
        // Status 2 keeps a load failure apart from a refusal's status 1.
        return 2;
    }
    if (variant == "stack-outside-ram") {
        // 0x400000 makes sp 0x803FFFF8, outside main RAM, while the scan itself still resolves.
        refusedCore->mem_w32(Crt0Scan::read(*refusedCore, kEntry).stackTopWord, 0x00400000, kMapped);
    }
    before = stateOf(*refusedCore);
    // The test expects status 1, not this scenario's 0, so the refusal ends the process inside
    // run. The handler is registered beforehand so it still reports.
    std::atexit(reportGuestState);
    psx::game::Crt0Boot{kEntry}.run(*refusedCore);
    return 0;
}

TEST(Crt0Boot, ARefusedPlanExitsWithStatusOneBeforeAnyGuestStateChanges) {
    const std::pair<const char*, const char*> cases[] = {
        {"bss_loaded", "without resolving bssZeroHi"},
        {"early_return", "the scan stopped on jr after 10 instruction(s) (1 zero) without resolving prologue"},
        {"stack-outside-ram", "refusing: stack top 0x803FFFF8 lies outside main RAM"},
    };
    for (const auto& [variant, cause] : cases) {
        // Each variant needs its cause line once, the abort line once, and an unchanged guest
        // state on stdout.
        const testsupport::ChildResult child = testsupport::run_scenario("refused_crt0", {.env = {{"CRT0", variant}}});
        EXPECT_EQ(child.exit_code, 1) << variant << ": " << child.err;
        EXPECT_EQ(testsupport::lines_with(child.err, cause).size(), 1u) << variant << ": " << child.err;
        EXPECT_EQ(testsupport::lines_with(child.err,
                                          "[crt0:error] boot aborted at crt0 0x80010008; no guest state was modified")
                      .size(),
                  1u)
            << variant;
        EXPECT_EQ(testsupport::lines_with(child.out, "guest state unchanged").size(), 1u) << variant << child.out;
    }
}

}  // namespace
