// Cost of the machine's GTE bridge over the bare kit (a bind and the
// attribution hook per command), and of vertex places on the guest's store
// path: stores to words without places (one bit test), stores that forget a
// place, and noting a place.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <memory>

#include "psx/core/Core.h"
#include "psx/game/GameRuntime.h"
#include "support/null_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr unsigned kRtpt = 0x4A280030;
constexpr unsigned kBase = 0x80100000;
constexpr unsigned kWindowWords = 16384;  // 64 KiB of RAM
constexpr int kRounds = 5;

void (*volatile store32)(Core&, unsigned, unsigned) = [](Core& core, unsigned address, unsigned value) {
    core.mem_w32(address, value, psx::cpu::ExecutableWriteSource::cpu);
};

template <typename Body>
double bestNanoseconds(double operations, Body body) {
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = Clock::now();
        body();
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / operations);
    }
    return best;
}

void scene(psx::cpu::Gte& gte) {
    const unsigned control[][2] = {{0, 0x01000F80}, {1, 0xFF000100}, {2, 0x00800F00},    {3, 0x0100FF80},
                                   {4, 0x0F00},     {5, 40},         {6, unsigned(-25)}, {7, 3000},
                                   {24, 160 << 16}, {25, 120 << 16}, {26, 320}};
    for (const auto& [r, value] : control) {
        gte.writeControl(r, value);
    }
    const unsigned data[][2] = {{0, 0xFF600080}, {1, 0x0100},     {2, 0x00A0FF40},
                                {3, 0xFF00},     {4, 0x0040FFE0}, {5, 0x0200}};
    for (const auto& [r, value] : data) {
        gte.writeData(r, value);
    }
}

double rtpt(Core& core) {
    constexpr int kCommands = 1'000'000;
    return bestNanoseconds(kCommands, [&] {
        for (int i = 0; i < kCommands; ++i) {
            core.gte.execute(kRtpt);
        }
    });
}

// One timed pass per batch: a pass over placed words forgets every place,
// so they are noted again (untimed) before each pass.
double stores(Core& core, bool placeEveryWord) {
    constexpr int kBatches = 64;
    const psx::cpu::NotedPlace place{1.5f, 2.5f, 100, 0, 0, 0, {}};
    double best = 1e30;
    for (int batch = 0; batch < kBatches; ++batch) {
        if (placeEveryWord) {
            for (unsigned i = 0; i < kWindowWords; ++i) {
                core.vertexPlaces.note(kBase + 4 * i, 0, place);
            }
        }
        const auto start = Clock::now();
        for (unsigned i = 0; i < kWindowWords; ++i) {
            store32(core, kBase + 4 * i, i);
        }
        best = std::min(best, std::chrono::duration<double, std::nano>(Clock::now() - start).count() / kWindowWords);
    }
    return best;
}

double notes(Core& core) {
    const psx::cpu::NotedPlace place{1.5f, 2.5f, 100, 0, 0, 0, {}};
    return bestNanoseconds(kWindowWords, [&] {
        for (unsigned i = 0; i < kWindowWords; ++i) {
            core.vertexPlaces.note(kBase + 4 * i, i, place);
        }
    });
}

}  // namespace

int main() {
    testsupport::NullRuntime runtime;
    auto core = std::make_unique<Core>(runtime);
    scene(core->gte);
    std::printf("gte bridge (best of repeated timed passes)\n");
    std::printf("  RTPT through the bridge:              %6.1f ns/command\n", rtpt(*core));
    std::printf("  mem_w32 RAM, vertex places off:       %6.2f ns\n", stores(*core, false));
    core->vertexPlaces.track(true);
    core->vertexPlaces.allocate();
    std::printf("  mem_w32 RAM, tables, no place:        %6.2f ns\n", stores(*core, false));
    std::printf("  mem_w32 RAM, every word placed:       %6.2f ns (the store forgets the place)\n",
                stores(*core, true));
    std::printf("  VertexPlaces::note:                   %6.2f ns\n", notes(*core));
    return 0;
}
