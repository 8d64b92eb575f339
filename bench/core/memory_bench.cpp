// Cost of the guest's hottest path: word loads and stores to main RAM through
// the machine, with the store trackers idle, with a store watch armed over
// memory the stores miss (goal: within 1 ns of the idle figure), and with
// every tracker that can be switched on.
#include <chrono>
#include <cstdio>
#include <memory>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "support/null_runtime.h"

namespace {

constexpr unsigned kBase = 0x80100000;
constexpr unsigned kWindowWords = 16384;  // 64 KiB of RAM, walked word by word
constexpr unsigned kBatches = 256;
constexpr double kAccesses = double(kWindowWords) * kBatches;

using Clock = std::chrono::steady_clock;

// Translated guest code reaches memory through callbacks, one call per
// access; the pointers keep the compiler from folding the loops.
unsigned (*volatile load32)(Core&, unsigned) = [](Core& core, unsigned address) { return core.mem_r32(address); };
void (*volatile store32)(Core&, unsigned, unsigned) = [](Core& core, unsigned address, unsigned value) {
    core.mem_w32(address, value, psx::cpu::ExecutableWriteSource::cpu);
};

double nanosecondsPerAccess(Clock::time_point start) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kAccesses;
}

double loads(Core& core) {
    volatile unsigned sink = 0;
    const auto start = Clock::now();
    for (unsigned batch = 0; batch < kBatches; ++batch) {
        unsigned sum = 0;
        for (unsigned i = 0; i < kWindowWords; ++i) {
            sum += load32(core, kBase + 4 * i);
        }
        sink = sink + sum;
    }
    return nanosecondsPerAccess(start);
}

// With `journal`, each batch is one speculative run that keeps the window, so
// every store is journalled, booked and announced, and the run is rolled back.
double stores(Core& core, bool journal) {
    const auto start = Clock::now();
    for (unsigned batch = 0; batch < kBatches; ++batch) {
        if (journal) {
            core.writeRollback.arm();
            core.keepStores({kBase, 4 * kWindowWords});
        }
        for (unsigned i = 0; i < kWindowWords; ++i) {
            store32(core, kBase + 4 * i, batch + i);
        }
        if (journal) {
            core.writeRollback.rollBack();
        }
    }
    return nanosecondsPerAccess(start);
}

}  // namespace

int main() {
    testsupport::NullRuntime runtime;
    auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    loads(core);  // warm the window into the caches
    stores(core, false);

    std::printf("core memory: %.0f accesses per figure, 64 KiB RAM window\n", kAccesses);
    std::printf("  mem_r32 RAM, trackers off: %6.2f ns\n", loads(core));
    std::printf("  mem_w32 RAM, trackers off: %6.2f ns\n", stores(core, false));
    core.storeWatch.arm({Core::kScratchpadBase, Core::kScratchpadBase + Core::kScratchpadBytes});
    std::printf("  mem_w32 RAM, watch armed:  %6.2f ns (over the scratchpad; no store hits it)\n", stores(core, false));
    core.storeWatch.arm({0, 0});
    // Trackers that can be on today: the write rollback (journal, keep test)
    // and the ordering-table attribution channel. The vertex places join
    // when their issue lands.
    keplin::enable_channels("otattr");
    std::printf("  mem_r32 RAM, trackers on:  %6.2f ns\n", loads(core));
    std::printf("  mem_w32 RAM, trackers on:  %6.2f ns (rollback journal and otattr)\n", stores(core, true));
    keplin::enable_channels("");
    return 0;
}
