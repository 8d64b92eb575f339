// Cost of packet attribution on the guest's store path: word stores into the
// title's packet pool with attribution off, and live (the "otattr" channel
// on and a watch region armed), where the goal is under 50 ns a store with
// no allocation; then the time of a scene dump of a 2,000-node display list.
#include <malloc.h>
#include <chrono>
#include <cstdio>
#include <memory>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/debug/DebugCommands.h"
#include "psx/debug/scene_log.h"
#include "psx/game/Game.h"
#include "support/null_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kPoolBase = 0x80100000;
constexpr unsigned kPoolWords = 16384;  // 64 KiB of packets
constexpr unsigned kBatches = 256;
constexpr double kStores = double(kPoolWords) * kBatches;
constexpr unsigned kNodes = 2000;
constexpr unsigned kListBase = 0x80120000;
constexpr unsigned kNodeBytes = 20;  // header and a 4-word flat triangle

struct PoolRuntime final : testsupport::NullRuntime {
    std::optional<psx::gpu::PacketPoolExtent> packetPool(Core&) const override {
        psx::gpu::PacketPoolExtent pool;
        pool.begin[0] = kPoolBase;
        pool.end[0] = kPoolBase + 4 * kPoolWords;
        pool.count = 1;
        return pool;
    }
};

// Translated guest code reaches memory through callbacks, one call per store.
void (*volatile store32)(Core&, unsigned, unsigned) = [](Core& core, unsigned address, unsigned value) {
    core.mem_w32(address, value, psx::cpu::ExecutableWriteSource::cpu);
};

// Stores by two alternating routines, as a title building packets interleaves
// its writers; each batch is one logic frame.
double nanosecondsPerStore(Core& core) {
    const auto start = Clock::now();
    for (unsigned batch = 0; batch < kBatches; ++batch) {
        core.renderSubstrate.otAttr.resetIfNewFrame(batch);
        for (unsigned i = 0; i < kPoolWords; ++i) {
            core.callAttribution.push(0x80020000 + (i / 64 % 2) * 0x100);
            store32(core, kPoolBase + 4 * i, batch + i);
            core.callAttribution.pop();
        }
    }
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kStores;
}

void buildList(Core& core) {
    for (unsigned node = 0; node < kNodes; ++node) {
        const unsigned at = kListBase + node * kNodeBytes;
        const unsigned next = node + 1 < kNodes ? (at + kNodeBytes) & 0xFFFFFF : 0xFFFFFF;
        const unsigned words[] = {4u << 24 | next, node % 3 == 0 ? 0x22FF0000u : 0x20FF0000u, 0, 0x00100010,
                                  0x00200000};
        for (unsigned i = 0; i < 5; ++i) {
            core.mem_w32(at + 4 * i, words[i], psx::cpu::ExecutableWriteSource::mapped_store);
        }
    }
    core.renderSubstrate.lastListHead = kListBase & 0x1FFFFC;
}

}  // namespace

int main() {
    PoolRuntime runtime;
    auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    nanosecondsPerStore(core);  // warm the pool into the caches

    std::printf("packet attribution: %.0f word stores into a 64 KiB packet pool per figure\n", kStores);
    std::printf("  attribution off:  %6.2f ns per store\n", nanosecondsPerStore(core));
    keplin::enable_channels("otattr");
    std::string reply;
    game->debugCommands.run(psx::debug::CommandArgs("otattr watch 80100000 1000"),
                            [&](std::string_view line) { reply = line; });
    nanosecondsPerStore(core);
    // The heap in use before and after: a store path that allocated would grow it.
    const std::size_t before = mallinfo2().uordblks;
    const double live = nanosecondsPerStore(core);
    const std::size_t grown = mallinfo2().uordblks - before;
    std::printf("  attribution live: %6.2f ns per store (goal: under 50 ns), heap grew by %zu bytes\n", live, grown);
    keplin::enable_channels("");

    buildList(core);
    constexpr int kDumps = 20;
    std::size_t bytes = 0;
    const auto start = Clock::now();
    for (int i = 0; i < kDumps; ++i) {
        bytes += psx::debug::captureText([&](std::FILE* file) { psx::debug::dumpScene(core, file); })->size();
    }
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kDumps;
    std::printf("  scene dump of a %u-node list: %6.3f ms (%zu bytes of text)\n", kNodes, ms, bytes / kDumps);
    return 0;
}
