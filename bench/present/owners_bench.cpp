// Cost of the ownership diagnostics on the paths that run all the time:
// stamping a guest store with its writer when the writer is the cached one
// (a hit), when a cache miss finds a known writer, and when a new writer is
// interned.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/present/OwnerLedger.h"
#include "support/null_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBase = 0x80100000;
constexpr std::uint32_t kWindowWords = 16384;
constexpr std::uint32_t kBatches = 256;
constexpr std::uint32_t kNewWriters = 60000;  // below the ledger's limit

// The pointer keeps the compiler from folding the loops, as a translated
// store's callback would.
void (*volatile noteStore)(psx::present::OwnerLedger&, GuestSpan) = [](psx::present::OwnerLedger& ledger,
                                                                       GuestSpan span) { ledger.noteStore(span); };

double nanosecondsEach(Clock::time_point start, double count) {
    return std::chrono::duration<double, std::nano>(Clock::now() - start).count() / count;
}

void enterBlock(Core& core, std::uint32_t block) {
    core.writerLatch.currentBlock = block;
    core.writerLatch.depth = 1;
    core.writerLatch.frames[0] = {0x80020000, 0x80010008};
}

double hits(Core& core) {
    enterBlock(core, 0x80020040);
    const auto start = Clock::now();
    for (std::uint32_t batch = 0; batch < kBatches; ++batch)
        for (std::uint32_t i = 0; i < kWindowWords; ++i)
            noteStore(core.ownerLedger, {kBase + 4 * i, 4});
    return nanosecondsEach(start, double(kWindowWords) * kBatches);
}

// Two blocks taking turns: every store misses the cache and probes the index.
double knownWriters(Core& core) {
    const auto start = Clock::now();
    for (std::uint32_t batch = 0; batch < kBatches; ++batch) {
        for (std::uint32_t i = 0; i < kWindowWords; ++i) {
            core.writerLatch.currentBlock = 0x80020040 + 4 * (i & 1);
            noteStore(core.ownerLedger, {kBase + 4 * i, 4});
        }
    }
    return nanosecondsEach(start, double(kWindowWords) * kBatches);
}

double newWriters(Core& core) {
    const auto start = Clock::now();
    for (std::uint32_t i = 0; i < kNewWriters; ++i) {
        core.writerLatch.currentBlock = 0x80030000 + 4 * i;
        noteStore(core.ownerLedger, {kBase + 4 * (i % kWindowWords), 4});
    }
    return nanosecondsEach(start, kNewWriters);
}

}  // namespace

int main() {
    testsupport::NullRuntime runtime;
    auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    hits(core);  // warm the window and the owner table

    std::printf("owner ledger: noteStore of one word, 64 KiB RAM window\n");
    std::printf("  hit (cached writer):        %6.2f ns\n", hits(core));
    std::printf("  miss, known writer:         %6.2f ns\n", knownWriters(core));
    std::printf("  intern, %u new writers:  %6.2f ns\n", kNewWriters, newWriters(core));
}
