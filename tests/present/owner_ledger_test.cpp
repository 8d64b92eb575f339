/*
 * Exercises OwnerLedger, which stamps each word of main RAM, through all its mirrors, with the id
 * of the writer whose code stored to it, and interns writers into dense ids from 1 by kind, block,
 * function, native override and image, each also recording the catalog revision. run leaves the
 * core's writer latch as the executor does on entering a block, and storeWord stores through the
 * core's memory write so the stamp comes from the real store path. Id 0 stands for no owner, and
 * writer(0) gives null.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "cpu/ImageCatalog.h"
#include "psx/core/Core.h"
#include "psx/present/owners/OwnerLedger.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::cpu::ExecutableWriteSource;
using psx::present::GuestWriter;
using psx::present::OwnerLedger;
using psx::present::WriterKind;

// Virtual address of the overlay range below, where run places code in the catalog test.
constexpr std::uint32_t kOverlayBase = 0x80100000;
constexpr psx::core::GuestAddressRange kOverlayRange{0x00100000, 0x00110000};

struct Ledger : ::testing::Test {
    std::unique_ptr<Core> core = testsupport::makeCore();
    OwnerLedger& ledger = core->ownerLedger;

    // As the executor leaves the latch on entering a block of `function`.
    void run(std::uint32_t block, std::uint32_t function) {
        // Latch state the ledger reads when it interns a writer: the block, the call depth, and
        // the innermost frame's function with a fixed return address.
        core->writerLatch.currentBlock = block;
        core->writerLatch.depth = function != 0 ? 1 : 0;
        core->writerLatch.frames[0] = {function, 0x80010008};
    }
    std::uint32_t storeWord(std::uint32_t address) {
        // Goes through the core's memory write so the stamp comes from the store path; the value
        // stored does not matter.
        core->mem_w32(address, 0x12345678, ExecutableWriteSource::cpu);
        return ledger.ownerOf(address);
    }
};

TEST_F(Ledger, AStoreStampsItsWordThroughEveryMirrorAndNamesTheRunningCode) {
    run(0x80020040, 0x80020000);
    const std::uint32_t id = storeWord(0x80010000);
    ASSERT_NE(id, 0u);
    // The physical address 0x00010002 falls in the same word, so owners are kept per word.
    EXPECT_EQ(ledger.ownerOf(0x00010002), id);
    // 0x610000 is 0x10000 plus three 2 MiB mirrors.
    EXPECT_EQ(ledger.ownerOf(0xA0610000), id);  // the fourth mirror, uncached
    // The next word was not written.
    EXPECT_EQ(ledger.ownerOf(0x80010004), 0u);

    const GuestWriter* writer = ledger.writer(id);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->kind, WriterKind::guest);
    EXPECT_EQ(writer->block, 0x80020040u);
    EXPECT_EQ(writer->function, 0x80020000u);
    EXPECT_EQ(writer->dispatched, 0u);
    // Id 0 is never a writer, and ids past the last interned give null.
    EXPECT_EQ(ledger.writer(0), nullptr);
    EXPECT_EQ(ledger.writer(id + 1), nullptr);

    // A byte store into the same word by other code takes the word over.
    run(0x80030010, 0x80030000);
    // Even a byte store restamps the whole word.
    core->mem_w8(0x80010003, 1, ExecutableWriteSource::cpu);
    EXPECT_NE(ledger.ownerOf(0x80010000), id);
}

TEST_F(Ledger, SpansOutsideMainRamOrWrappingAMirrorStampNothing) {
    run(0x80020040, 0x80020000);
    struct Case {
        const char* what;
        psx::core::GuestSpan span;
        std::uint32_t probe;
    } const cases[] = {
        {"scratchpad", {0x1F800000, 4}, 0x1F800000},
        {"past the end of a mirror", {0x801FFFFE, 4}, 0x801FFFFC},
        {"past the end of the RAM window", {0x807FFFFE, 4}, 0x807FFFFC},
        {"empty", {0x80010000, 0}, 0x80010000},
    };
    for (const Case& c : cases) {
        // Spans crossing a 2 MiB mirror's end or the 8 MiB window's end, spans outside main RAM,
        // and empty spans stamp no word, not even the words wholly inside them.
        ledger.noteStore(c.span);
        EXPECT_EQ(ledger.ownerOf(c.probe), 0u) << c.what;
    }
    EXPECT_EQ(ledger.ownerOf(0x80000000), 0u);  // where a wrapped span would land
    EXPECT_EQ(ledger.ownerOf(0x1F800000), 0u);
    EXPECT_EQ(ledger.writer(1), nullptr);  // nothing ran the writer lookup

    // A span over several words stamps all of them, and only them.
    ledger.noteStore({0x80001002, 8});
    // Bytes 0x1002 to 0x1009 touch words 0x1000, 0x1004 and 0x1008; the words either side stay
    // unowned.
    EXPECT_EQ(ledger.ownerOf(0x80000FFC), 0u);
    EXPECT_NE(ledger.ownerOf(0x80001000), 0u);
    EXPECT_NE(ledger.ownerOf(0x80001008), 0u);
    EXPECT_EQ(ledger.ownerOf(0x8000100C), 0u);
}

TEST_F(Ledger, WritersDifferByKindFunctionAndRunningOverride) {
    run(0x80020040, 0x80020000);
    // Same kind and latch state give the same id; another kind gives another.
    const std::uint32_t guest = ledger.port(WriterKind::guest);
    EXPECT_EQ(ledger.port(WriterKind::guest), guest);
    const std::uint32_t dma = ledger.port(WriterKind::block_dma);
    EXPECT_NE(dma, guest);
    EXPECT_EQ(ledger.writer(dma)->kind, WriterKind::block_dma);

    run(0x80020040, 0);  // the same block outside any known call
    const std::uint32_t noFunction = ledger.port(WriterKind::guest);
    EXPECT_NE(noFunction, guest);
    EXPECT_EQ(ledger.writer(noFunction)->function, 0u);

    // The address on top of the override stack is recorded as dispatched.
    core->nativeOverrides.push(0x80040000);
    const std::uint32_t dispatched = ledger.port(WriterKind::guest);
    EXPECT_EQ(ledger.writer(dispatched)->dispatched, 0x80040000u);
    // Past the stack's 256 stored entries the override is no longer known.
    for (int i = 1; i < 257; ++i) {
        core->nativeOverrides.push(0x80050000);
    }
    // With the override out of reach, the writer is the one with no function and no override.
    EXPECT_EQ(ledger.port(WriterKind::guest), noFunction);

    // Coming back to earlier code finds its writer again, cache or not.
    while (core->nativeOverrides.depth() > 0) {
        core->nativeOverrides.pop();
    }
    run(0x80020040, 0x80020000);
    EXPECT_EQ(ledger.port(WriterKind::guest), guest);
}

TEST_F(Ledger, OneBlockInTwoOverlayImagesIsTwoWritersOnceTheCatalogChanges) {
    psx::cpu::ImageCatalog& catalog = core->imageCatalog();
    // Block kOverlayBase + 0x40 lies in OVL_A's range, so the writer records that image and the
    // catalog revision at the time.
    const psx::cpu::ImageIdentity first = catalog.activate("OVL_A", kOverlayRange, 1);
    run(kOverlayBase + 0x40, kOverlayBase);
    const std::uint32_t a = storeWord(0x80010000);
    EXPECT_EQ(ledger.writer(a)->image, first);
    EXPECT_EQ(ledger.writer(a)->revision, catalog.revision());

    // An unrelated change confirms the same image again: still one writer.
    catalog.activate("OTHER", {0x00180000, 0x00190000}, 3);
    // Another range changes the revision but not the image: the same id comes back with its
    // revision brought up to date.
    EXPECT_EQ(storeWord(0x80010000), a);
    EXPECT_EQ(ledger.writer(a)->revision, catalog.revision());

    // Replacing the image in the same range gives a new writer; the old one keeps the first image.
    const psx::cpu::ImageIdentity second = catalog.activateOver("OVL_B", kOverlayRange, 2);
    const std::uint32_t b = storeWord(0x80010000);
    EXPECT_NE(b, a);
    EXPECT_EQ(ledger.writer(b)->image, second);
    EXPECT_EQ(ledger.writer(a)->image, first);
}

TEST_F(Ledger, ClearForgetsOwnersAndTheLatchButKeepsWriters) {
    run(0x80020040, 0x80020000);
    const std::uint32_t id = storeWord(0x80010000);
    // Set so clear can be seen resetting it.
    core->writerLatch.lastRa = 0x80010008;
    ledger.clear();
    EXPECT_EQ(ledger.ownerOf(0x80010000), 0u);
    ASSERT_NE(ledger.writer(id), nullptr);
    EXPECT_EQ(ledger.writer(id)->block, 0x80020040u);
    // Clear also empties the latch.
    EXPECT_EQ(core->writerLatch.depth, 0u);
    EXPECT_EQ(core->writerLatch.currentBlock, 0u);
    EXPECT_NE(core->writerLatch.lastRa, 0x80010008u);

    // The emptied port cache does not hand out the old id for other code.
    EXPECT_NE(ledger.port(WriterKind::guest), id);
}

TEST_F(Ledger, TheWriterAfterTheLimitIsReportedAsTheFirstWithOneWarning) {
    testsupport::LogCapture log;
    GuestWriter probe;
    for (std::uint32_t i = 0; i < OwnerLedger::kMaxWriters; ++i) {
        probe.block = 0x80010000 + 4 * i;
        // Ids are dense from 1 in intern order.
        ASSERT_EQ(ledger.intern(probe), i + 1);
    }
    probe.block = 0x80300000;
    // Past kMaxWriters, new writers get id 1.
    EXPECT_EQ(ledger.intern(probe), 1u);
    probe.block = 0x80300004;
    EXPECT_EQ(ledger.intern(probe), 1u);
    EXPECT_EQ(log.count("[owners:warn] 65536 writers interned; later writers are reported as the first"), 1u);
    // Known writers are still found.
    probe.block = 0x80010000 + 4 * 100;
    // Block index 100 was the 101st interned.
    EXPECT_EQ(ledger.intern(probe), 101u);
}

}  // namespace
