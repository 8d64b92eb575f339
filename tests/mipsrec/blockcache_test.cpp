/*
 * Tests the block cache: the hash over a block's guest words, invalidation that revokes lookup
 * entries yet reuses a block whose bytes came back unchanged, the bookkeeping of overlapping
 * blocks after one is unregistered, and the length rules applied when blocks are built. The
 * Invalidation fixture writes tiny programs that put a chosen value in v0 and hit BREAK, so the
 * value returned by a run shows which version of the code executed. Statistics counters are read
 * after each call to show which path invalidation took.
 */
#include "Harness.h"

#include "mipsrec/block.h"
#include "mipsrec/blockcache.h"

#include <gtest/gtest.h>

namespace {

using namespace mips;

TEST(BlockCache, HashesGuestWords) {
    const uint32_t words[] = {0x27BDFFE8, 0xAFBF0010};
    mipsrec_block block{};
    block.code = words;
    block.opcode_count = 2;
    // Pinned values, including an empty block, so any change to the hash function shows up here.
    EXPECT_EQ(mipsrec_calculate_block_hash(&block), 0xAEFD03AAu);
    block.opcode_count = 0;
    EXPECT_EQ(mipsrec_calculate_block_hash(&block), 0xFFE40008u);
}

class Invalidation : public testing::Test {
protected:
    TestMachine machine;
    // A reference to the state's counters, so later reads see the updated values.
    const mipsrec_execution_stats& stats = *mipsrec_get_execution_stats(machine.state);

    void load(uint32_t pc, uint32_t value) { machine.write(pc, {addiu(v0, zero, int(value)), break_}); }

    uint32_t run(uint32_t pc) {
        machine.runUntilStop(pc);
        EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_BREAK);
        return machine.gpr()[v0];
    }

    // A null slot means the next run must look the block up or build it again.
    void* lutEntry(uint32_t pc) { return lut_read(machine.state, lut_offset(pc)); }
};

TEST_F(Invalidation, SameBytesRevalidateNewBytesRebuild) {
    load(0x80010000, 1);
    EXPECT_EQ(run(0x80010000), 1u);
    mipsrec_block* block = mipsrec_find_block(machine.state->block_cache, 0x80010000);
    ASSERT_NE(block, nullptr);
    const uint32_t hash = block->hash;

    // Identical bytes still revoke the entry, but the next run finds the same block with a
    // matching hash and reinstalls its code instead of rebuilding.
    load(0x80010000, 1);
    mipsrec_invalidate(machine.state, 0x80010000, 8);
    EXPECT_EQ(stats.revoked_blocks, 1u);
    EXPECT_EQ(lutEntry(0x80010000), nullptr);
    EXPECT_EQ(run(0x80010000), 1u);
    EXPECT_EQ(mipsrec_find_block(machine.state->block_cache, 0x80010000), block) << "kept, not rebuilt";
    EXPECT_EQ(lutEntry(0x80010000), block->function) << "its code runs again";

    // A new immediate changes the bytes, so the block is rebuilt and its hash differs.
    load(0x80010000, 2);
    mipsrec_invalidate(machine.state, 0x80010000, 8);
    EXPECT_EQ(run(0x80010000), 2u);
    EXPECT_NE(mipsrec_find_block(machine.state->block_cache, 0x80010000)->hash, hash);
}

TEST_F(Invalidation, MirrorWritesRevokeAndOtherRegionsAreIgnored) {
    load(0x80000010, 3);
    run(0x80000010);
    // 0x00200010 is a RAM mirror of 0x80000010, so the write revokes that block.
    mipsrec_invalidate(machine.state, 0x00200010, 4);
    EXPECT_EQ(stats.revoked_blocks, 1u);
    EXPECT_EQ(lutEntry(0x80000010), nullptr);

    const uint64_t calls = stats.invalidation_calls;
    // A write in the BIOS region is not counted as an invalidation call at all.
    mipsrec_invalidate(machine.state, 0xBFC00000, 4);
    EXPECT_EQ(stats.invalidation_calls, calls);

    // A write to RAM that holds no code is counted but stopped by the guard before any block scan.
    mipsrec_invalidate(machine.state, 0x80100000, 4);
    EXPECT_EQ(stats.invalidation_calls, calls + 1);
    EXPECT_EQ(stats.guarded_invalidations, 1u);
    EXPECT_EQ(stats.invalidation_block_scans, 1u) << "only the earlier write scanned";

    mipsrec_invalidate(machine.state, 0x80000000, 0x300000);
    // 0x300000 bytes exceed RAM, so this call adds only 0x80000 words (2 MiB / 4); the two
    // subtracted words come from the earlier single-word RAM writes.
    EXPECT_EQ(stats.invalidation_words - 1 - 1, 0x80000u) << "capped at 2 MiB";
}

TEST_F(Invalidation, UnregisteringKeepsTheBitsOfOverlappingBlocks) {
    // JR at index 3 plus its delay slot ends both blocks: the outer block spans five words and the
    // one entered at 0x80010008 spans three.
    machine.write(0x80010000, {nop, nop, nop, jr(ra), nop});
    mipsrec_block* outer = mipsrec_get_block(machine.state, 0x80010000);
    mipsrec_block* inner = mipsrec_get_block(machine.state, 0x80010008);
    ASSERT_TRUE(outer && inner);
    EXPECT_EQ(outer->opcode_count, 5);
    EXPECT_EQ(inner->opcode_count, 3);
    mipsrec_unregister_block(machine.state->block_cache, outer);
    mipsrec_free_block(machine.state, outer);

    // A word covered only by the freed outer block is stopped by the guard, while 0x8001000C lies
    // in the inner block and revokes it.
    mipsrec_invalidate(machine.state, 0x80010000, 4);
    EXPECT_EQ(stats.guarded_invalidations, 1u);
    mipsrec_invalidate(machine.state, 0x8001000C, 4);
    EXPECT_EQ(stats.guarded_invalidations, 1u);
    EXPECT_EQ(stats.revoked_blocks, 1u);
}

TEST(BlockCreation, LengthRules) {
    TestMachine machine;
    // SYSCALL ends a block at once (one word), while a jump takes its delay slot (two words).
    machine.write(0x80010000, {syscall_, nop});
    EXPECT_EQ(mipsrec_get_block(machine.state, 0x80010000)->opcode_count, 1);
    machine.write(0x80010100, {j(0x80010000), nop, nop});
    EXPECT_EQ(mipsrec_get_block(machine.state, 0x80010100)->opcode_count, 2);

    // 600 straight-line words: the block stops at 512, and never between a
    // branch and its delay slot.
    std::vector<uint32_t> words(600, addiu(t0, t0, 1));
    machine.write(0x80020000, words);
    EXPECT_EQ(mipsrec_get_block(machine.state, 0x80020000)->opcode_count, 512);
    // With a branch at index 511 its delay slot would be word 512, past the cap, so the block ends
    // before the branch at 511.
    words[511] = bne(t0, zero, 4);
    machine.write(0x80030000, words);
    EXPECT_EQ(mipsrec_get_block(machine.state, 0x80030000)->opcode_count, 511);

    // At the end of RAM the block ends with the entry.
    machine.write(0x801FFFF8, {addiu(t0, t0, 1), addiu(t0, t0, 1)});
    EXPECT_EQ(mipsrec_get_block(machine.state, 0x801FFFF8)->opcode_count, 2);
}

TEST(BlockCreation, CappedBlocksFallThrough) {
    // After the 512-word cap the next block continues the straight line: t0 reaches 520 and the
    // stop is at the BREAK, 0x80020000 + 4 * 520.
    TestMachine machine;
    std::vector<uint32_t> words(520, addiu(t0, t0, 1));
    words.push_back(break_);
    machine.write(0x80020000, words);
    const uint32_t stop = machine.runUntilStop(0x80020000);
    EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_BREAK);
    EXPECT_EQ(stop, 0x80020000u + 4 * 520);
    EXPECT_EQ(machine.gpr()[t0], 520u);
}

}  // namespace
