// What the execution diagnostics cost: the function-reach check every block
// entry pays once a pc has been seen, a machine snapshot's capture and the
// restore of an unchanged machine, and a sampled override call (original,
// override, three snapshots and the judgement) against a plain one.
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <vector>

#include "cpu/DispatchEpoch.h"
#include "cpu/FunctionReach.h"
#include "cpu/ImageCatalog.h"
#include "cpu/MachineSnapshot.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/OverrideDifferential.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "exec_routines.h"
#include "psx/config/config.h"
#include "psx/cpu/psx_exe.h"
#include "psx/game/Game.h"
#include "support/null_runtime.h"

namespace {

using namespace bench;

// Points the stack at 0x801FFF00 and puts kHalt in the return register, so the leaf's return lands
// on kHalt; kUnbounded gives the dispatch no budget limit.
void callLeaf(Core& core) {
    core.gpr(29) = 0x801FFF00;
    core.gpr(31) = kHalt;
    psx::cpu::dispatchGuest(core, kLeafValue, kUnbounded, "bench");
}

// The native twin installed over the leaf below: it only sets the return-value register to 0x1234.
void leafTwin(Core* core) { core->gpr(2) = 0x1234; }

// Per call of `action`, in microseconds.
template <typename Action>
double microsecondsPer(unsigned times, Action action) {
    // Averages one run over the whole loop: seconds(start) * 1e6 / times, so 200 calls taking 0.01
    // s give 50 us a call.
    const auto start = Clock::now();
    for (unsigned i = 0; i < times; ++i) {
        action();
    }
    return seconds(start) * 1e6 / times;
}

}  // namespace

int main() {
    const std::filesystem::path scratch = std::filesystem::temp_directory_path() / "orvanta-diagnostics-bench";
    std::filesystem::create_directories(scratch);

    psx::cpu::DispatchEpoch epoch;
    psx::cpu::ImageCatalog catalog(epoch);
    // FunctionReach below is given this catalog, so the image must be active before reach is
    // built.
    catalog.activate("main", {0x10000, 0x110000}, 1);
    {
        psx::cpu::FunctionReach reach(catalog, (scratch / "reach.json").string());
        // Marks the 256 pcs from 0x80010000 to 0x800103FC as seen before any timing starts.
        for (unsigned pc = 0x80010000; pc < 0x80010400; pc += 4) {
            reach.observe(pc);
        }
        constexpr unsigned kEntries = 100'000'000;
        const auto start = Clock::now();
        // (i & 0xFF) * 4 cycles through exactly the 256 pcs marked above, so every one of the
        // 100,000,000 timed checks takes the already-seen path.
        for (unsigned i = 0; i < kEntries; ++i) {
            reach.observe(0x80010000 + (i & 0xFF) * 4);
        }
        std::printf("function reach, pc already seen: %.2f ns per block entry\n", seconds(start) * 1e9 / kEntries);
    }

    // The fallback block limit is raised to four billion before the machine is built, ahead of the
    // long guest runs below.
    psx::config::set_runtime("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "4000000000");
    testsupport::NullRuntime runtime;
    const auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    if (!loadRoutines(core)) {
        std::fprintf(stderr, "diagnostics_bench: the routines program is missing\n");
        return 1;
    }
    // Captured once, so each timed restore writes back the same state the machine already holds.
    const psx::cpu::MachineSnapshot snapshot = psx::cpu::MachineSnapshot::capture(core);
    std::printf("machine snapshot: capture %.1f us, restore into the unchanged machine %.1f us\n",
                microsecondsPer(200, [&] { psx::cpu::MachineSnapshot::capture(core); }),
                microsecondsPer(200, [&] { snapshot.restoreInto(core); }));

    psx::cpu::installNativeOverride(core, kLeafValue, "leaf", &leafTwin, psx::cpu::NativeReturn::Value);
    constexpr unsigned kCalls = 2'000;
    // Timed with the override installed but no differential attached, as the baseline for the
    // sampled figure.
    const double plain = microsecondsPer(kCalls, [&] { callLeaf(core); });
    core.nativeDispatcher().attachDifferential(std::make_unique<psx::cpu::OverrideDifferential>(
        core, psx::cpu::overrideDifferentialConfigFrom("leaf", kCalls, 0, 8192, (scratch / "diff.json").string())));
    const double sampled = microsecondsPer(kCalls, [&] { callLeaf(core); });
    // Passing null detaches the differential before the scratch directory holding its output file
    // is removed.
    core.nativeDispatcher().attachDifferential(nullptr);
    std::printf("override call: plain %.2f us, sampled by the differential %.1f us\n", plain, sampled);
    std::filesystem::remove_all(scratch);
    return 0;
}
