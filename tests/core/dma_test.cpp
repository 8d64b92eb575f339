/*
 * Drives the DMA controller through guest register stores and through its helpers. blockWords
 * turns a BCR into a word count, chainWords walks a linked list, and storeDicr merges one store
 * into DICR. Every test builds a fresh machine with makeGame and writes registers with kMapped
 * stores. It then checks the bytes that landed in RAM together with the channel's CHCR start bit,
 * MADR, DICR flags, the owed callback bits and the core's pendingWork.
 */
#include "psx/core/dma.h"

#include <gtest/gtest.h>

#include "machine.h"

namespace {

using coretest::kMapped;
using coretest::makeGame;
using coretest::notices;

constexpr unsigned kCdMadr = 0x1F8010B0;
constexpr unsigned kCdChcr = 0x1F8010B8;
constexpr unsigned kGpuChcr = 0x1F8010A8;
constexpr unsigned kSpuBcr = 0x1F8010C4;
constexpr unsigned kSpuChcr = 0x1F8010C8;
constexpr unsigned kOtcMadr = 0x1F8010E0;
constexpr unsigned kOtcBcr = 0x1F8010E4;
constexpr unsigned kOtcChcr = 0x1F8010E8;
constexpr unsigned kDpcr = 0x1F8010F0;
constexpr unsigned kDicr = 0x1F8010F4;

// CHCR's start bit. Reading it back as clear shows the channel has completed.
constexpr unsigned kStart = 1u << 24;
constexpr unsigned kLinkedList = 2u << 9;

TEST(Dma, BlockWordsAreBlocksTimesSizeCappedAtRam) {
    struct Case {
        std::uint32_t bcr, words;
    };
    // Blocks are in the high half and size in the low half: 1×4 = 4 and 2×4 = 8. Zero blocks with
    // size 16 still gives 16, and a zero size gives 0. 0xFFFF×0xFFFF is capped at 0x80000 words,
    // the 2 MiB of RAM.
    for (const Case& c : {Case{0x00010004, 4}, Case{0x00020004, 8}, Case{0x00000010, 16}, Case{0, 0},
                          Case{0x00010000, 0}, Case{0xFFFFFFFF, 0x80000}}) {
        EXPECT_EQ(psx::dma::blockWords(c.bcr), c.words) << std::hex << c.bcr;
    }
}

TEST(Dma, OrderingTableClearLinksEachEntryToTheOneBelow) {
    auto game = makeGame();
    Core& core = game->core;
    core.mem_w32(kOtcMadr, 0x000FFFFC, kMapped);
    core.mem_w32(kOtcBcr, 3, kMapped);
    const std::uint64_t before = notices(core);
    // 0x11000002 includes kStart. The clear fills BCR = 3 entries downward from MADR, and the
    // lowest one gets the end marker. All of it sends a single executable-write notice.
    core.mem_w32(kOtcChcr, 0x11000002, kMapped);
    EXPECT_EQ(core.mem_r32(0x000FFFFC), 0x000FFFF8u);
    EXPECT_EQ(core.mem_r32(0x000FFFF8), 0x000FFFF4u);
    EXPECT_EQ(core.mem_r32(0x000FFFF4), 0x00FFFFFFu);
    EXPECT_EQ(core.mem_r32(0x000FFFF0), 0u);
    EXPECT_EQ(core.mem_r32(kOtcMadr), 0x000FFFFCu);  // MADR is not advanced
    EXPECT_EQ(core.mem_r32(kOtcChcr) & kStart, 0u);
    EXPECT_EQ(notices(core), before + 1);
}

TEST(Dma, OrderingTableClearOfZeroEntriesClearsAFullTable) {
    auto game = makeGame();
    Core& core = game->core;
    // A BCR of 0 means 65,536 entries. The KSEG0 MADR 0x801FFFFC lands at physical 0x1FFFFC, and
    // the word just below the table stays 0.
    core.mem_w32(kOtcMadr, 0x801FFFFC, kMapped);
    core.mem_w32(kOtcBcr, 0, kMapped);
    core.mem_w32(kOtcChcr, 0x11000002, kMapped);
    EXPECT_EQ(core.mem_r32(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(core.mem_r32(0x1FFFFC - 4 * 65534), 0x1FFFFC - 4 * 65535);
    EXPECT_EQ(core.mem_r32(0x1FFFFC - 4 * 65535), 0x00FFFFFFu);
    EXPECT_EQ(core.mem_r32(0x1FFFFC - 4 * 65536), 0u);
}

TEST(Dma, OrderingTableClearWrapsWithinRam) {
    auto game = makeGame();
    Core& core = game->core;
    // Walking down from 4 passes 0, then wraps to the top of RAM at 0x1FFFFC. The fourth entry, at
    // 0x1FFFF8, gets the end marker.
    core.mem_w32(kOtcMadr, 0x00000004, kMapped);
    core.mem_w32(kOtcBcr, 4, kMapped);
    core.mem_w32(kOtcChcr, 0x11000002, kMapped);
    EXPECT_EQ(core.mem_r32(0x000004), 0x000000u);
    EXPECT_EQ(core.mem_r32(0x000000), 0x1FFFFCu);
    EXPECT_EQ(core.mem_r32(0x1FFFFC), 0x1FFFF8u);
    EXPECT_EQ(core.mem_r32(0x1FFFF8), 0x00FFFFFFu);
}

// A CD linked list at 0x1000 of `nodes` nodes of `words` words each, the
// nodes 1 KiB apart, the last one carrying the end marker.
void buildCdChain(Core& core, unsigned nodes, unsigned words) {
    for (unsigned i = 0; i < nodes; ++i) {
        const unsigned node = 0x1000 + 0x400 * i;
        // The header word carries the node's word count in its top byte and the next node's
        // address below it. 0xFFFFFF ends the chain. The word after the header is a marker that
        // shows whether a transfer overwrote it.
        const unsigned link = i + 1 == nodes ? 0xFFFFFF : node + 0x400;
        core.mem_w32(node, (words << 24) | link, kMapped);
        core.mem_w32(node + 4, 0xCAFEF00D, kMapped);
    }
}

TEST(Dma, ACdLinkedListOverTheCeilingIsRefusedWhole) {
    auto game = makeGame();
    Core& core = game->core;
    // 258 × 255 = 65,790 words is above the 65,536-word ceiling, so nothing moves and MADR stays
    // put.
    buildCdChain(core, 258, 255);  // 65,790 words
    core.mem_w32(kCdMadr, 0x80001000, kMapped);
    core.mem_w32(kCdChcr, kStart | kLinkedList, kMapped);
    EXPECT_EQ(core.mem_r32(kCdMadr), 0x80001000u);
    EXPECT_EQ(core.mem_r32(0x1004), 0xCAFEF00Du);   // nothing transferred
    EXPECT_EQ(core.mem_r32(kCdChcr) & kStart, 0u);  // the channel still completes

    std::uint32_t after = 0;
    bool refused = false;
    // chainWords reports the refusal through its out-parameters: zero words, refused set, and the
    // end address left at the start.
    EXPECT_EQ(psx::dma::chainWords(core, 0x1000, &after, &refused), 0u);
    EXPECT_TRUE(refused);
    EXPECT_EQ(after, 0x1000u);
}

TEST(Dma, ACdLinkedListAtTheCeilingLandsAndAdvancesMadr) {
    auto game = makeGame();
    Core& core = game->core;
    buildCdChain(core, 258, 255);
    // Shrinking the last node to one word brings the total to exactly the ceiling.
    core.mem_w32(0x1000 + 0x400 * 257, (1u << 24) | 0xFFFFFF, kMapped);  // 257 * 255 + 1 = 65,536 words
    core.mem_w32(kCdMadr, 0x00001000, kMapped);
    core.mem_w32(kCdChcr, kStart | kLinkedList, kMapped);
    // MADR ends just past the last node: its header at 0x1000 + 0x400×257, plus 4 header bytes and
    // one data word, is +8.
    EXPECT_EQ(core.mem_r32(kCdMadr), 0x1000u + 0x400 * 257 + 8);
    EXPECT_EQ(core.mem_r32(0x1004), 0u);  // the controller had no data: zeros landed
}

TEST(Dma, ACdLinkedListThatLinksToItselfEndsThere) {
    auto game = makeGame();
    Core& core = game->core;
    core.mem_w32(0x2000, (3u << 24) | 0x2000, kMapped);
    std::uint32_t after = 0;
    bool refused = true;
    // A node linking to itself is read once and the walk stops. The end address is physical:
    // 0x2000 + 4 + 3×4 = 0x2010.
    EXPECT_EQ(psx::dma::chainWords(core, 0x80002000, &after, &refused), 3u);
    EXPECT_FALSE(refused);
    EXPECT_EQ(after, 0x2010u);
}

TEST(Dma, DicrStoresReplaceEnablesAndAcknowledgeFlags) {
    struct Case {
        std::uint32_t old;
        psx::core::GuestStore store;
        std::uint32_t expected;
    };
    // A store's address offset picks its byte lane. A byte at kDicr+2 lands in bits 16–23, and one
    // at kDicr+3 lands in bits 24–31, where each 1 bit clears a flag.
    const Case cases[] = {
        {0x04840000, {kDicr, 0x04800004, 4}, 0x00800004},  // flag 26 acknowledged, enables replaced, bit 2 set
        {0x7F8F803F, {kDicr + 3, 0xFF, 1}, 0x008F803F},    // every flag acknowledged, low bytes kept
        {0x00000000, {kDicr + 2, 0x00FF, 1}, 0x00FF0000},  // one lane: the enables
        {0x0000FFFF, {kDicr, 0x0000, 2}, 0x00007FC0},      // bits 6-14 are not writable
        {0x83000000, {kDicr, 0x00000000, 4}, 0x83000000},  // zero bits acknowledge nothing
    };
    for (const Case& c : cases) {
        EXPECT_EQ(psx::dma::storeDicr(c.old, c.store), c.expected) << std::hex << c.old << " " << c.store.value;
    }
}

TEST(Dma, DicrBit31IsForcedOrAnArmedFlag) {
    auto game = makeGame();
    Core& core = game->core;
    struct Case {
        std::uint32_t dicr, read;
    };
    // Bit 31 is computed on read. Bit 15 forces it. Otherwise it is set when a flag (24–30)
    // matches its enable (16–22) and master bit 23 is set: flag 26 with enable 18 qualifies, flag
    // 25 with enable 18 does not. A stored bit 31 reads back as 0.
    for (const Case& c : {Case{0x00008000, 0x80008000}, Case{0x04840000, 0x84840000}, Case{0x04040000, 0x04040000},
                          Case{0x02840000, 0x02840000}, Case{0x80000000, 0x00000000}}) {
        core.dma.dicr = c.dicr;
        EXPECT_EQ(core.mem_r32(kDicr), c.read) << std::hex << c.dicr;
    }
    core.dma.dicr = 0x04840000;
    EXPECT_EQ(core.mem_r8(kDicr + 3), 0x84u);
}

TEST(Dma, CompletionOwesTheCallbackOnlyWhenArmed) {
    for (const bool master : {true, false}) {
        auto game = makeGame();
        Core& core = game->core;
        // The GPU channel is channel 2, so its enable is bit 18. Only with master bit 23 does
        // completion set flag 26, owe callback bit 2 and ask the core to check interrupts.
        core.dma.dicr = master ? 0x00840000 : 0x00040000;
        core.mem_w32(kGpuChcr, kStart | 0x201, kMapped);
        EXPECT_EQ(core.mem_r32(kGpuChcr) & kStart, 0u);
        EXPECT_EQ(core.dma.dicr & (1u << 26), master ? 1u << 26 : 0u);
        EXPECT_EQ(core.dma.owed, master ? 1u << 2 : 0u);
        EXPECT_EQ(core.pendingWork, master ? Core::kPendingCheckInterrupts : 0u);
    }
}

TEST(Dma, AnEmptySpuReadBackStillCompletes) {
    auto game = makeGame();
    Core& core = game->core;
    // Bits 23 and 20 arm channel 4. With a BCR of 0, blockWords gives zero words, yet the channel
    // still completes and owes its callback.
    core.dma.dicr = 0x00900000;
    core.mem_w32(kSpuBcr, 0, kMapped);
    core.mem_w32(kSpuChcr, kStart | 0x200, kMapped);
    EXPECT_EQ(core.mem_r32(kSpuChcr) & kStart, 0u);
    EXPECT_EQ(core.dma.owed, 1u << 4);
}

TEST(Dma, DpcrIsStoredByByteLanes) {
    auto game = makeGame();
    Core& core = game->core;
    // 0x07654321 is the reset value. Narrower stores replace only their own byte lanes.
    EXPECT_EQ(core.mem_r32(kDpcr), 0x07654321u);
    core.mem_w8(kDpcr + 1, 0xAB, kMapped);
    EXPECT_EQ(core.mem_r32(kDpcr), 0x0765AB21u);
    core.mem_w16(kDpcr + 2, 0x1234, kMapped);
    EXPECT_EQ(core.mem_r32(kDpcr), 0x1234AB21u);
    EXPECT_EQ(core.mem_r8(kDpcr + 3), 0x12u);
    core.mem_w32(kDpcr, 0x00000001, kMapped);
    EXPECT_EQ(core.mem_r32(kDpcr), 0x00000001u);
}

TEST(Dma, ChannelRegistersAreStoredAsWritten) {
    auto game = makeGame();
    Core& core = game->core;
    // Channel 0's MADR and channel 2's BCR are kept verbatim, and no transfer starts because no
    // CHCR was written.
    core.mem_w32(0x1F801080, 0xDEADBEEF, kMapped);
    core.mem_w32(0x1F8010A4, 0x00100010, kMapped);
    EXPECT_EQ(core.mem_r32(0x1F801080), 0xDEADBEEFu);
    EXPECT_EQ(core.mem_r32(0x1F8010A4), 0x00100010u);
    EXPECT_EQ(core.dma.channels[0].madr, 0xDEADBEEFu);
}

}  // namespace
