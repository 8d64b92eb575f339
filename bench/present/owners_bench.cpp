// Cost of the ownership diagnostics on the paths that run all the time:
// stamping a guest store with its writer when the writer is the cached one
// (a hit), when a cache miss finds a known writer, and when a new writer is
// interned; and judging two full records, as the presenter does once per
// guest frame.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <vector>

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/present/owners/OwnerLedger.h"
#include "psx/present/owners/OwnershipVerdict.h"
#include "psx/present/record/FrameRecord.h"
#include "support/null_runtime.h"

namespace {

using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kBase = 0x80100000;
constexpr std::uint32_t kWindowWords = 16384;
constexpr std::uint32_t kBatches = 256;
constexpr std::uint32_t kNewWriters = 60000;  // below the ledger's limit

// The pointer keeps the compiler from folding the loops, as a translated
// store's callback would.
void (*volatile noteStore)(psx::present::OwnerLedger&, psx::core::GuestSpan) =
    [](psx::present::OwnerLedger& ledger, psx::core::GuestSpan span) { ledger.noteStore(span); };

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
    for (std::uint32_t batch = 0; batch < kBatches; ++batch) {
        for (std::uint32_t i = 0; i < kWindowWords; ++i) {
            noteStore(core.ownerLedger, {kBase + 4 * i, 4});
        }
    }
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

constexpr std::uint32_t kPrimitives = 262144;
constexpr std::uint32_t kWriters = 48;
constexpr std::uint32_t kRunLength = 64;  // consecutive primitives of one writer
constexpr int kJudges = 20;

// How a judged record was filled: by the record's own functions, as the
// GPU tap fills it (it then keeps a digest of its primitives), or by writing
// its entries directly (the judge then reads every primitive).
enum class Filled {
    appended,
    direct,
};

// Gouraud quads, every other one textured through a 16-entry palette, in
// runs of one writer spread over two ordering tables.
psx::present::FrameRecord fullRecord(std::uint64_t number, const std::uint32_t* writers, Filled filled) {
    psx::present::FrameRecord record;
    record.number = number;
    record.entries.reserve(kPrimitives);
    record.appendClut(std::vector<std::uint16_t>(16 * 64));
    for (std::uint32_t i = 0; i < kPrimitives; ++i) {
        psx::present::DrawPrimitive p;
        p.kind = psx::present::PrimitiveKind::polygon;
        p.vertexCount = 4;
        p.gouraud = true;
        p.textured = i % 2 == 0;
        p.clut = p.textured ? 16 * (i % 64) : psx::present::DrawPrimitive::kNoClut;
        for (int v = 0; v < 4; ++v) {
            p.vertices[static_cast<std::size_t>(v)].x = static_cast<std::int32_t>((i + number) % 300) + 8 * v;
            p.vertices[static_cast<std::size_t>(v)].y = static_cast<std::int32_t>(i % 200) + 4 * v;
            p.vertices[static_cast<std::size_t>(v)].r = static_cast<std::uint8_t>(i);
        }
        p.state.drawAreaX1 = 319;
        p.state.drawAreaY1 = 239;
        p.owner = writers[(i / kRunLength) % kWriters];
        p.slot = psx::present::OtSlot{static_cast<std::uint16_t>(i / kRunLength % 2), i % 1024};
        p.opcode = p.textured ? 0x3C : 0x38;
        p.commandAddress = 0x80100000 + 4 * i;
        if (filled == Filled::appended) {
            record.append(p);
        } else {
            record.entries.emplace_back(p);
        }
    }
    return record;
}

// Milliseconds per judge of consecutive pairs: after the first, each judge
// collects only the newer record.
double judges(Core& core, Filled filled) {
    std::uint32_t writers[kWriters];
    for (std::uint32_t w = 0; w < kWriters; ++w) {
        psx::present::GuestWriter writer;
        writer.block = 0x80040000 + 0x100 * w;
        writer.function = 0x80040000 + 0x100 * w;
        writers[w] = core.ownerLedger.intern(writer);
    }
    psx::present::FrameRecord records[2] = {fullRecord(1, writers, filled), fullRecord(2, writers, filled)};
    psx::present::OwnershipVerdict verdict;
    verdict.judge(records[0], records[1], core.ownerLedger);
    const auto start = Clock::now();
    for (int i = 0; i < kJudges; ++i) {
        // The pair's numbers follow on, so the verdict reuses its groups.
        psx::present::FrameRecord& older = records[i % 2];
        psx::present::FrameRecord& newer = records[(i + 1) % 2];
        older.number = 2 + static_cast<std::uint64_t>(i);
        newer.number = 3 + static_cast<std::uint64_t>(i);
        verdict.judge(older, newer, core.ownerLedger);
    }
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count() / kJudges;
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
    std::printf("ownership verdict: judge of consecutive records, %u primitives, %u writers (goal: under 4 ms)\n",
                kPrimitives, kWriters);
    std::printf("  judge, records the tap fills: %6.3f ms\n", judges(core, Filled::appended));
    std::printf("  judge, entries filled directly (every primitive read): %6.2f ms\n", judges(core, Filled::direct));
}
