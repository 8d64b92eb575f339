/*
 * Exercises the table that maps guest addresses to native hardware services, and the stock VSync,
 * libgpu, libgte and DMA-callback services that bind into it. Most tests load the services fixture
 * as a code image and reach a service by jumping to a fixed slot through the fixture's caller,
 * which adds 0x100 to v0 after the routine returns. Contract breaks are run in a child process
 * because they abort. The tests check what each service leaves in registers, guest memory and
 * timing.
 */
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <csignal>

#include "boot_machine.h"
#include "cpu/ExecutionResult.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "psx/cpu/psx_exe.h"
#include "psx/gpu/ports/gpu_ports.h"
#include "psx/hle/StockDmaCallbacks.h"
#include "psx/hle/StockLibgpu.h"
#include "psx/hle/StockLibgte.h"
#include "psx/hle/StockVSync.h"
#include "support/child_process.h"

namespace {

using namespace boottest;
using psx::cpu::ExecutionExitReason;
using psx::cpu::ExecutionResult;

// Slots of the services fixture (see guest/services.S).
constexpr unsigned kReturnPad = 0x80010000;
constexpr unsigned kVSync = 0x80010008;
constexpr unsigned kGpuFirst = 0x80010010;
constexpr unsigned kGpuSecond = 0x80010018;
constexpr unsigned kGpuThird = 0x80010020;
constexpr unsigned kGeomOffset = 0x80010028;
constexpr unsigned kGeomScreen = 0x80010030;
constexpr unsigned kCaller = 0x80010038;

// Guest words the bound services read or write; nothing the fixture image holds is placed here.
constexpr unsigned kFieldCounter = 0x80020000;
constexpr unsigned kTimeoutLimit = 0x80020010;
constexpr unsigned kTimeoutCounter = 0x80020014;

// Services whose only job is to be told apart by lookup; the second sets v0 to 99.
void noService(Core*) {}
void otherService(Core* core) { core->gpr(kV0) = 99; }

// A Game with the services fixture loaded as a code image.
struct ServicesMachine {
    // A failed image load is recorded without stopping construction, so each test still gets a
    // machine.
    ServicesMachine() : game(makeGame()), core(game->core) {
        const psx::cpu::PsxExeLoad load =
            psx::cpu::loadPsxExeImage(core, guestExecutable("boot_services"), "boot_services");
        EXPECT_TRUE(load.ok) << load.error;
    }

    // The fixture's caller runs the routine with (a1, a2) as its arguments.
    ExecutionResult callThrough(unsigned routine, unsigned a1 = 0, unsigned a2 = 0) {
        // The caller needs a stack, and returning to the return pad ends the dispatch. a1 and a2
        // are set before the dispatch, which passes only the routine address as a guest argument.
        core.gpr(kSp) = 0x801FFF00;
        core.gpr(kRa) = kReturnPad;
        core.gpr(kA1) = a1;
        core.gpr(kA2) = a2;
        return psx::cpu::dispatchGuestWithArguments(core, kCaller, std::vector<unsigned>{routine}, kBudget);
    }

    std::unique_ptr<Game> game;
    Core& core;
};

TEST(PlatformHle, HoldsThirtyTwoServicesAndRefusesTheThirtyThird) {
    auto game = makeGame();
    psx::hle::PlatformHle& table = game->platformHle;
    EXPECT_EQ(table.lookup(0x80010000), nullptr) << "an empty table";
    for (unsigned i = 0; i < 32; ++i) {
        ASSERT_TRUE(table.insert(0x80040000 + 16 * i, noService));
    }
    std::vector<std::string> lines;
    // The 33rd distinct address is refused and only logs; registering 0x80050000 must leave it
    // absent from the table.
    lines = captureLines("", [&] { EXPECT_FALSE(table.insert(0x80050000, noService)); });
    EXPECT_EQ(lines,
              std::vector<std::string>{"[plat-hle:error] hardware-service table is full while registering 0x80050000"});
    EXPECT_EQ(table.lookup(0x80050000), nullptr);
    EXPECT_EQ(table.lookup(0x80040000 + 16 * 31), noService);
    EXPECT_EQ(table.lookup(0x80040008), nullptr) << "inside the range, but not registered";
    EXPECT_EQ(table.lookup(0x00040000), nullptr) << "the address is compared as given";

    // Replacing an existing entry needs no free slot and advances the dispatch epoch by exactly
    // one.
    const std::uint64_t epoch = game->core.dispatchEpoch.value();
    EXPECT_TRUE(table.insert(0x80040010, otherService)) << "a full table still replaces";
    EXPECT_EQ(table.lookup(0x80040010), otherService);
    EXPECT_EQ(game->core.dispatchEpoch.value(), epoch + 1);
}

TEST(PlatformHle, TheVSyncEntryKeepsItsServiceAndRebindsOnlyTheSameRoutine) {
    auto game = makeGame();
    psx::hle::PlatformHle& table = game->platformHle;
    EXPECT_EQ(table.vsyncAddress(), 0u);
    const psx::hle::StockVSync vsync{0x80010008, kFieldCounter};
    // Binding the same VSync object twice must not take a second slot.
    vsync.bind(game->platformHle);
    vsync.bind(game->platformHle);
    EXPECT_EQ(table.count, 1);
    const psx::hle::StockVSync uncached{0xA0010008, kFieldCounter};
    // Rebinding at the 0xA0 alias of the same routine moves the recorded VSync address there, and
    // both addresses still reach one service.
    uncached.bind(game->platformHle);
    EXPECT_EQ(table.vsyncAddress(), 0xA0010008u);
    EXPECT_EQ(table.lookup(0xA0010008), table.lookup(0x80010008));

    // Once VSync owns an address, a plain insert there is refused with a logged line and leaves
    // the VSync service in place.
    const auto lines = captureLines("", [&] { EXPECT_FALSE(table.insert(0xA0010008, noService)); });
    EXPECT_EQ(lines, std::vector<std::string>{
                         "[plat-hle:error] refused replacement of the VSync frame boundary at 0xA0010008"});
    EXPECT_NE(table.lookup(0xA0010008), noService);
    // This passes only because a VSync address is set, while the no-vsync scenario aborts.
    table.requireNativeFrameLoopContract();
}

// Each contract break of the table ends the process with its line.
KEPLIN_SCENARIO(platform_contract) {
    // The BREAK variable picks one contract break. Each branch is expected to abort, so reaching
    // the return means the break did not fire.
    auto game = makeGame();
    const std::string which = std::getenv("BREAK");
    // Static so the bound objects outlive the table that may keep pointers to them until the
    // abort.
    static const psx::hle::StockVSync first{0x80010008, kFieldCounter};
    static const psx::hle::StockVSync elsewhere{0x80010010, kFieldCounter};
    static const psx::hle::StockVSync otherCounter{0x80010008, kFieldCounter + 4};
    static const psx::hle::StockVSync noCounter{0x80010008, 0};
    if (which == "no-vsync") {
        game->platformHle.requireNativeFrameLoopContract();
    } else if (which == "vsync-address") {
        first.bind(game->platformHle);
        elsewhere.bind(game->platformHle);
    } else if (which == "vsync-counter") {
        first.bind(game->platformHle);
        otherCounter.bind(game->platformHle);
    } else if (which == "negative-query") {
        // A negative a0 asks for the field counter, and this service was made without one.
        noCounter.bind(game->platformHle);
        game->core.gpr(kA0) = 0xFFFFFFFF;
        noCounter.serve(game->core);
    } else if (which == "full") {
        // The 33rd registration is at 0x80040000 + 16 * 32 = 0x80040200, the address the expected
        // line names.
        for (unsigned i = 0; i < 33; ++i) {
            game->platformHle.bindStock(0x80040000 + 16 * i, noService);
        }
    }
    return 0;
}

TEST(PlatformHle, ContractBreaksAbortWithTheirLine) {
    const std::pair<const char*, const char*> cases[] = {
        {"no-vsync", "[plat-hle:error] no measured VSync address; refusing guest execution"},
        {"vsync-address", "[plat-hle:error] conflicting VSync addresses 0x80010008 and 0x80010010"},
        {"vsync-counter", "[plat-hle:error] conflicting VSync query counters 0x80020000 and 0x80020004"},
        {"negative-query", "[plat-hle:error] VSync negative query at 0x80010008 has no measured libetc field counter"},
        {"full", "[plat-hle:error] hardware-service table is full while registering 0x80040200"},
    };
    for (const auto& [which, line] : cases) {
        const testsupport::ChildResult child =
            testsupport::run_scenario("platform_contract", {.env = {{"BREAK", which}}});
        // Each break must end in SIGABRT, and its line must appear exactly once on stderr.
        EXPECT_EQ(child.signal, SIGABRT) << which;
        EXPECT_EQ(testsupport::lines_with(child.err, line).size(), 1u) << which << ": " << child.err;
    }
}

TEST(StockVSync, AWaitEndsTheRunAtAFrameBoundaryWithTheFieldLines) {
    for (const bool pal : {false, true}) {
        ServicesMachine m;
        const psx::hle::StockVSync vsync{kVSync, kFieldCounter};
        vsync.bind(m.game->platformHle);
        // The PAL run writes a different display-mode word, so the wait reports 314 field lines
        // rather than 263.
        psx::gpu::gp1Write(m.core, pal ? 0x08000008 : 0x08000000);

        const ExecutionResult wait = m.callThrough(kVSync, 0);
        EXPECT_EQ(wait.reason, ExecutionExitReason::frame_boundary);
        EXPECT_EQ(m.core.gpr(kV0), pal ? 314u : 263u);
        // The run halts at the instruction after the service call, so the core can be resumed from
        // there.
        EXPECT_EQ(m.core.pc(), wait.pc) << "the run stopped where the guest goes on after the call";

        // Resuming finishes the fixture's caller, which adds 0x100 to v0 before returning to the
        // pad.
        const ExecutionResult resumed = psx::cpu::resumeGuestToReturn(m.core, {kCaller, kReturnPad}, wait.pc, kBudget);
        EXPECT_TRUE(resumed.returned()) << resumed.detail;
        EXPECT_EQ(m.core.gpr(kV0), (pal ? 314u : 263u) + 0x100);
    }
}

TEST(StockVSync, QueriesReadTheCounterOrTheHsyncsAndAWaitOfFieldsIsNoted) {
    ServicesMachine m;
    const psx::hle::StockVSync vsync{kVSync, kFieldCounter};
    vsync.bind(m.game->platformHle);
    m.core.mem_w32(kFieldCounter, 1234, kMapped);
    // An argument of 0xFFFFFFFF reads the word at the field counter, so 1234 comes back as 1234 +
    // 0x100.
    ASSERT_TRUE(m.callThrough(kVSync, 0xFFFFFFFF).returned());
    EXPECT_EQ(m.core.gpr(kV0), 1234u + 0x100);

    // After 20000 instruction ticks the hsync count is nonzero. Argument 1 returns it, and the
    // test compares only its low 16 bits.
    m.game->timing.advanceGuestInstructionTicks(20000);
    const auto hsyncs = static_cast<std::uint16_t>(m.game->timing.hSyncsSinceDisplayBoundary());
    ASSERT_GT(hsyncs, 0u);
    ASSERT_TRUE(m.callThrough(kVSync, 1).returned());
    EXPECT_EQ(m.core.gpr(kV0), hsyncs + 0x100u);

    // A wait of three fields ends the run at a frame boundary and leaves 3 pending step fields.
    EXPECT_EQ(m.callThrough(kVSync, 3).reason, ExecutionExitReason::frame_boundary);
    EXPECT_EQ(m.game->timing.takeStepFields(), 3u);
}

TEST(StockLibgpu, TheWaitsReturnAtOnceAndTheTimeoutIsArmedForever) {
    ServicesMachine m;
    const psx::hle::StockLibgpu gpu{kGpuFirst, kGpuSecond, kGpuThird, kTimeoutLimit, kTimeoutCounter};
    gpu.bind(m.game->platformHle);
    EXPECT_EQ(m.game->platformHle.libgpu, &gpu);
    // The first and third entries are waits that return 0, seen as 0x100 after the caller's
    // addition.
    for (const unsigned wait : {kGpuFirst, kGpuThird}) {
        ASSERT_TRUE(m.callThrough(wait).returned());
        EXPECT_EQ(m.core.gpr(kV0), 0x100u);
    }

    m.core.mem_w32(kTimeoutCounter, 77, kMapped);
    m.core.gpr(kV0) = 0x1234;
    m.core.gpr(kRa) = kReturnPad;
    // The second entry is called directly, not through the caller. It leaves v0 alone, sets the
    // limit to 0x7FFFFFFF and clears the counter.
    EXPECT_TRUE(psx::cpu::dispatchGuestHostService(m.core, kGpuSecond).returned());
    EXPECT_EQ(m.core.gpr(kV0), 0x1234u) << "v0 is left as it was";
    EXPECT_EQ(m.core.mem_r32(kTimeoutLimit), 0x7FFFFFFFu);
    EXPECT_EQ(m.core.mem_r32(kTimeoutCounter), 0u);

    // A zero limit address means that word is absent, so arming writes only the counter.
    const psx::hle::StockLibgpu partial{0, kGpuSecond, 0, 0, kTimeoutCounter};
    m.core.mem_w32(kTimeoutLimit, 5, kMapped);
    partial.armTimeout(m.core);
    EXPECT_EQ(m.core.mem_r32(kTimeoutLimit), 5u) << "an absent word is not written";
}

TEST(StockLibgte, SetsTheGteProjectionAndLeavesTheShiftedArguments) {
    ServicesMachine m;
    const psx::hle::StockLibgte gte{kGeomOffset, kGeomScreen};
    gte.bind(m.game->platformHle);
    // The geometry services write GTE control registers, which happens only on a bound GTE.
    m.core.gte.bind();

    m.core.gpr(kRa) = kReturnPad;
    m.core.gpr(kA0) = 160;
    m.core.gpr(kA1) = static_cast<unsigned>(-120);
    // The offset service shifts a0 and a1 left by 16 in place and stores them as control registers
    // 24 and 25. With 160 and -120, both registers hold the value shifted by 16.
    EXPECT_TRUE(psx::cpu::dispatchGuestHostService(m.core, kGeomOffset).returned());
    EXPECT_EQ(m.core.gpr(kA0), 160u << 16);
    EXPECT_EQ(m.core.gpr(kA1), static_cast<unsigned>(-120) << 16);
    EXPECT_EQ(m.core.gte.readControl(24), 160u << 16);
    EXPECT_EQ(m.core.gte.readControl(25), static_cast<unsigned>(-120) << 16);
    EXPECT_TRUE(m.core.offsetSet);

    // Through the caller, a1 = 256 becomes control register 26 and a float screen distance of
    // 256.0.
    ASSERT_TRUE(m.callThrough(kGeomScreen, 256).returned());
    EXPECT_EQ(m.core.gte.readControl(26), 256u);
    EXPECT_EQ(m.core.screenDistance, 256.0f);
}

TEST(StockDmaCallbacks, BindingMakesTheTableTheGamesWithoutAService) {
    auto game = makeGame();
    const psx::hle::StockDmaCallbacks callbacks{0x80030000};
    // DMA callbacks attach to the general HLE state and add no entry to the hardware-service
    // table.
    callbacks.bind(game->hle);
    EXPECT_EQ(game->hle.stockDmaCallbacks, &callbacks);
    EXPECT_EQ(game->platformHle.count, 0);
    // Channel 2 reads the word at table base + 4 * 2 = 0x80030008, and a default object with no
    // table yields 0.
    game->core.mem_w32(0x80030008, 0x80012345, kMapped);
    EXPECT_EQ(callbacks.callback(game->core, 2), 0x80012345u);
    EXPECT_EQ(psx::hle::StockDmaCallbacks{}.callback(game->core, 2), 0u);
}

TEST(PadWorkArea, AGuestCallOfTheStopEntryEndsPadDelivery) {
    ServicesMachine m;
    Hle& hle = m.game->hle;
    // Issues a BIOS call through the 0xB0 vector with the function number in register 9.
    const auto bios = [&](unsigned fn) {
        m.core.gpr(kRa) = kReturnPad;
        m.core.gpr(9) = fn;
        return psx::cpu::dispatchGuestHostService(m.core, 0xB0);
    };
    EXPECT_TRUE(hle.biosPadShouldService()) << "a title that never used the BIOS pad";
    ASSERT_TRUE(bios(0x12).returned());
    EXPECT_FALSE(hle.biosPadShouldService());
    ASSERT_TRUE(bios(0x13).returned());
    ASSERT_TRUE(bios(0x57).returned());  // the kernel work area is written
    EXPECT_TRUE(hle.biosPadShouldService());

    // Calling the first address ends BIOS pad delivery, and the second restores it.
    ASSERT_TRUE(m.callThrough(0x8000E894).returned());
    EXPECT_FALSE(hle.biosPadShouldService());
    ASSERT_TRUE(m.callThrough(0x8000E884).returned());
    EXPECT_TRUE(hle.biosPadShouldService());
}

}  // namespace
