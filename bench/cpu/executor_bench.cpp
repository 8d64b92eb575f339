// What the executor adds around the recompiler: guest instructions per second
// through a loop of two-instruction blocks (every block passes the boundary
// callback), the cost of a cached classification, and guest calls that reach
// a native host service per second.
#include <chrono>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "cpu/MipsrecExecutor.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/guest_call.h"
#include "exec_routines.h"
#include "psx/config/config.h"
#include "psx/cpu/psx_exe.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "support/null_runtime.h"

namespace {

using namespace bench;

// Guest entry points in the routines program; kService is the address the host service is bound to
// below.
constexpr unsigned kCountDown = 0x80010018;
constexpr unsigned kCallTarget = 0x80010020;
constexpr unsigned kService = 0x80030000;

// Puts a0 in register 4, the stack at 0x801FFF00 and kHalt as the return address, then runs from
// pc with no budget limit.
void call(Core& core, unsigned pc, unsigned a0) {
    core.gpr(4) = a0;
    core.gpr(29) = 0x801FFF00;
    core.gpr(31) = kHalt;
    psx::cpu::dispatchGuest(core, pc, kUnbounded, "bench");
}

// The host service: it only sets the return-value register to zero.
void serviceReturnsZero(Core* core) { core->gpr(2) = 0; }

}  // namespace

int main() {
    psx::config::set_runtime("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "4000000000");
    testsupport::NullRuntime runtime;
    const auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    if (!loadRoutines(core)) {
        std::fprintf(stderr, "executor_bench: the routines program is missing\n");
        return 1;
    }

    constexpr unsigned kIterations = 5'000'000;
    auto start = Clock::now();
    // The count-down routine gets 5,000,000 in a0 as its iteration count.
    call(core, kCountDown, kIterations);
    const double loopSeconds = seconds(start);
    const auto& counters = core.mipsrecExecutor().counters();
    // The rate divides the executor's instruction counter by the loop's wall time, so 10,000,000
    // instructions in 0.5 s print 20.0 M/s.
    std::printf(
        "two-instruction block loop: %.1f M guest instructions/s (%llu instructions, %llu compiled entries, "
        "%llu interpreted blocks)\n",
        counters.executedInstructions / loopSeconds / 1e6,
        static_cast<unsigned long long>(counters.executedInstructions),
        static_cast<unsigned long long>(counters.executedBlocks),
        static_cast<unsigned long long>(counters.fallbackCalls));

    constexpr unsigned kProbes = 50'000'000;
    psx::cpu::NativeDispatcher& dispatcher = core.nativeDispatcher();
    unsigned kinds = 0;
    start = Clock::now();
    // (i & 0xFF) * 4 cycles through 256 pcs from kLeafValue, so after the first 256 probes every
    // lookup hits the cache; kinds sums the results so the loop has an observable output.
    for (unsigned i = 0; i < kProbes; ++i) {
        kinds += dispatcher.classify(kLeafValue + (i & 0xFF) * 4);
    }
    std::printf("cached classification: %.2f ns per pc (kinds %u)\n", seconds(start) * 1e9 / kProbes, kinds);

    // Bound before the timed calls, so each call's a0 holds kService, the address the routine at
    // kCallTarget calls.
    game->platformHle.insert(kService, &serviceReturnsZero);
    constexpr unsigned kCalls = 200'000;
    start = Clock::now();
    for (unsigned i = 0; i < kCalls; ++i) {
        call(core, kCallTarget, kService);
    }
    // 200,000 calls in 0.4 s would print 500 k/s.
    std::printf("guest calls through a native host service: %.0f k/s\n", kCalls / seconds(start) / 1e3);
    return 0;
}
