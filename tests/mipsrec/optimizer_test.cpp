/*
 * Feeds hand-built opcode lists to mipsrec_optimize and checks the rewritten words, the per-opcode
 * flags and the block flags. One test instead runs whole programs, compiled and interpreted, and
 * checks a result register. The Optimizer fixture lays out a mipsrec_opcode_list in a byte buffer,
 * fills each entry with its word and a pc 4 bytes apart, points a fresh block at it, and optimizes
 * against the fixture machine's state. Optimized keeps that buffer together with the block, so
 * op() and words() read the list after it has been rewritten. The idle-loop test calls
 * mipsrec_detect_idle on a block that has already been optimized.
 */
#include "Harness.h"

#include "mipsrec/opcode.h"
#include "mipsrec/optimizer.h"

#include <gtest/gtest.h>

namespace {

using namespace mips;
using Words = std::vector<uint32_t>;

// storage owns the opcode list that block.opcode_list points into, so the two live and die
// together; result keeps mipsrec_optimize's return value.
struct Optimized {
    std::vector<uint8_t> storage;
    mipsrec_block block{};
    int result = 0;

    mipsrec_opcode& op(size_t i) { return block.opcode_list->ops[i]; }

    // Reads opcode_count entries in place, so removed instructions show up as 0 words at their
    // positions and the output keeps the input's length, as the division test expects.
    Words words() const {
        Words out;
        for (uint32_t i = 0; i < block.opcode_count; ++i) {
            out.push_back(block.opcode_list->ops[i].word);
        }
        return out;
    }
};

class Optimizer : public testing::Test {
protected:
    TestMachine machine;

    // The buffer is sized as the list header plus one mipsrec_opcode per word, for the trailing
    // ops array. Entry i gets pc + 4 * i, e.g. entry 3 at 0x8001000C with the default pc. The
    // result is returned through unique_ptr so the list's address does not move after block points
    // at it.
    std::unique_ptr<Optimized> optimize(const Words& words, uint32_t pc = 0x80010000) {
        auto out = std::make_unique<Optimized>();
        out->storage.resize(sizeof(mipsrec_opcode_list) + words.size() * sizeof(mipsrec_opcode));
        auto* list = reinterpret_cast<mipsrec_opcode_list*>(out->storage.data());
        list->count = uint16_t(words.size());
        for (size_t i = 0; i < words.size(); ++i) {
            list->ops[i] = {words[i], 0, pc + uint32_t(4 * i)};
        }
        out->block.opcode_list = list;
        out->block.opcode_count = uint16_t(words.size());
        out->block.pc = pc;
        out->result = mipsrec_optimize(machine.state, &out->block);
        return out;
    }
};

// The exact word sequence the optimizer recognises as memset; the test below changes one word and
// expects no match.
const Words kMemset = {0x10A00006, 0x24A2FFFF, 0x2403FFFF, 0xAC800000, 0x2442FFFF,
                       0x1443FFFD, 0x24840004, 0x03E00008, 0x00000000};

TEST_F(Optimizer, RecognisesTheMemsetRoutineExactly) {
    auto memset = optimize(kMemset);
    // A match returns 1, marks the block never-compile and memset, and leaves every word as it
    // was.
    EXPECT_EQ(memset->result, 1);
    EXPECT_EQ(memset->block.flags, BLOCK_FLAG_NEVER_COMPILE | BLOCK_FLAG_MEMSET);
    EXPECT_EQ(memset->words(), kMemset);

    Words changed = kMemset;
    changed[3] = sw(zero, 4, a0);
    auto ordinary = optimize(changed);
    EXPECT_EQ(ordinary->result, 0);
    EXPECT_FALSE(ordinary->block.flags & BLOCK_FLAG_MEMSET);
}

// When both checks around the div are complete, everything from index 1 to 9 is cleared to 0. With
// the word at 9 changed, only the first check at indices 1 to 3 is cleared, and the second check,
// starting with addiu at index 4, stays.
TEST_F(Optimizer, RemovesDivisionChecks) {
    const Words check = {div(a0, a1),
                         bne(a1, zero, 2),
                         nop,
                         0x0007000D,
                         addiu(at, zero, -1),
                         bne(a1, at, 4),
                         lui(at, 0x8000),
                         bne(a0, at, 2),
                         nop,
                         0x0006000D,
                         mflo(v0),
                         jr(ra),
                         nop};
    auto full = optimize(check);
    EXPECT_EQ(full->words(), (Words{div(a0, a1), 0, 0, 0, 0, 0, 0, 0, 0, 0, mflo(v0), jr(ra), nop}));

    Words partial = check;
    partial[9] = 0x0005000D;
    auto three = optimize(partial);
    const Words out = three->words();
    EXPECT_EQ(Words(out.begin(), out.begin() + 4), (Words{div(a0, a1), 0, 0, 0}));
    EXPECT_EQ(out[4], addiu(at, zero, -1));
}

// A multiplier of 8 becomes the OP_META_MULT2 form with shift 3 in the low bits (8 = 1 << 3).
// Signed mult by 0x80000000 (lui 0x8000) stays a mult. multu by the same value becomes
// OP_META_MULTU2 with shift 31, with the operands reordered so a0 is in the first register field.
TEST_F(Optimizer, MultipliesByPowersOfTwoAsShifts) {
    auto by8 = optimize({addiu(a1, zero, 8), mult(a0, a1), mflo(v0), jr(ra), nop});
    EXPECT_EQ(by8->words()[1], OP_META_MULT2 << 26 | a0 << 21 | a1 << 16 | 3);

    auto min = optimize({lui(a1, 0x8000), mult(a0, a1), mflo(v0), jr(ra), nop});
    EXPECT_EQ(min->words()[1], mult(a0, a1));

    auto unsigned_min = optimize({lui(a1, 0x8000), multu(a1, a0), mflo(v0), jr(ra), nop});
    EXPECT_EQ(unsigned_min->words()[1], OP_META_MULTU2 << 26 | a0 << 21 | a1 << 16 | 31);
}

// sll 24 followed by sra 24 folds into META_EXTC, and the sra becomes 0. After an lbu, the pair
// instead turns the load into lb, and the three words that follow it become 0.
TEST_F(Optimizer, FoldsShiftPairsIntoSignExtensions) {
    auto extc = optimize({sll(v0, a0, 24), sra(v0, v0, 24), jr(ra), nop});
    EXPECT_EQ(extc->words(), (Words{make_meta(META_EXTC, v0, a0), 0, jr(ra), nop}));

    auto load = optimize({lbu(v0, 0, a0), nop, sll(v0, v0, 24), sra(v0, v0, 24), jr(ra), nop});
    EXPECT_EQ(load->words(), (Words{lb(v0, 0, a0), 0, 0, 0, jr(ra), nop}));
}

// Programs whose rewrites once dropped a write a later instruction still
// reads; each runs compiled and interpreted.
TEST(OptimizerRewrites, KeepWritesThatAreReadLater) {
    // Each case names the register to check after the break, and the value it must hold.
    struct Case {
        const char* name;
        std::vector<uint32_t> program;
        Reg reg;
        uint32_t value;
    };
    const Case cases[] = {
        // A zero shift is a move: it reads t1, so the shift pair may not
        // redirect the SLL's write away from t1.
        {"sll by 0 reads the first shift's target",
         {sll(t1, s1, 16), sra(t2, t1, 16), sll(a0, t1, 0), addiu(t1, zero, 0), break_},
         a0,
         0x23450000},
        // The taken branch skips the write that makes t0 dead on the other
        // path, so lui t0, 0 must stay.
        {"lui 0 read by a taken branch", {lui(t0, 0), bne(t0, t2, 2), nop, addiu(t0, zero, 5), break_}, t0, 0},
    };
    for (const Case& c : cases) {
        for (const bool compiled : {true, false}) {
            SCOPED_TRACE(testing::Message() << c.name << (compiled ? ", compiled" : ", interpreted"));
            TestMachine machine;
            machine.write(0x80010000, c.program);
            // With s1 = 0x00012345, sll 16 truncates to 0x23450000, which the first case expects
            // in a0. t2 = 2 differs from the 0 that lui puts in t0, so the second case's bne goes
            // to 4 + 4 + 2 * 4 = 16, the break at index 4, and skips addiu t0. t0 and t1 start as
            // 0xDEADBEEF so that a dropped write shows.
            machine.gpr()[s1] = 0x00012345;
            machine.gpr()[t0] = 0xDEADBEEF;
            machine.gpr()[t1] = 0xDEADBEEF;
            machine.gpr()[t2] = 0x00000002;
            compiled ? machine.runUntilStop(0x80010000) : machine.interpretUntilStop(0x80010000);
            EXPECT_EQ(mipsrec_exit_flags(machine.state), EXIT_FLAG_BREAK);
            EXPECT_EQ(machine.gpr()[c.reg], c.value);
        }
    }
}

// A load followed at once by its reader is swapped, so the reader still sees the old v0 as under
// the load delay, and each entry keeps its own pc. When the reader writes a0, the load's base, the
// order is kept.
TEST_F(Optimizer, SwapsALoadWithItsReader) {
    auto swapped = optimize({lw(v0, 0, a0), addiu(v1, v0, 1), jr(ra), nop});
    EXPECT_EQ(swapped->words(), (Words{addiu(v1, v0, 1), lw(v0, 0, a0), jr(ra), nop}));
    EXPECT_EQ(swapped->op(0).pc, 0x80010004u);
    EXPECT_EQ(swapped->op(1).pc, 0x80010000u);

    auto kept = optimize({lw(v0, 0, a0), addiu(a0, v0, 1), jr(ra), nop});
    EXPECT_EQ(kept->words()[0], lw(v0, 0, a0));
}

// beq of a register with itself becomes beq zero, zero, and bne zero, t0 has its operands swapped.
// A lui 0x8001 that feeds only loads before t0 is overwritten becomes lui 0x0001, but it is kept
// when it feeds a store. A lui and ori pair on the same register gets the movi flag on both
// entries.
TEST_F(Optimizer, RewritesBranchesAndLuis) {
    EXPECT_EQ(optimize({beq(a0, a0, 8), nop, nop})->words()[0], beq(zero, zero, 8));
    EXPECT_EQ(optimize({bne(zero, t0, 8), nop, nop})->words()[0], bne(t0, zero, 8));

    auto physical = optimize({lui(t0, 0x8001), lw(t1, 0x10, t0), lw(t0, 4, t0), jr(ra), nop});
    EXPECT_EQ(physical->words()[0], lui(t0, 0x0001));
    auto stored = optimize({lui(t0, 0x8001), sw(t1, 0, t0), jr(ra), nop});
    EXPECT_EQ(stored->words()[0], lui(t0, 0x8001));

    auto pair = optimize({lui(t0, 0x1F80), ori(t0, t0, 0x1070), jr(ra), nop});
    EXPECT_TRUE(op_flag_movi(pair->op(0).flags));
    EXPECT_TRUE(op_flag_movi(pair->op(1).flags));
}

// jr ra with an independent delay slot is swapped; both entries get no-ds, and the jump keeps its
// original pc. There is no swap when the slot writes the jump register, or reads the ra that jal
// sets, but jal with an independent slot is swapped. beq with a nop slot stays, and a branch in
// another branch's delay slot makes the first one emulated.
TEST_F(Optimizer, SwitchesDelaySlots) {
    auto ret = optimize({jr(ra), addiu(sp, sp, 16)});
    EXPECT_EQ(ret->words(), (Words{addiu(sp, sp, 16), jr(ra)}));
    EXPECT_TRUE(op_flag_no_ds(ret->op(0).flags) && op_flag_no_ds(ret->op(1).flags));
    EXPECT_EQ(ret->op(1).pc, 0x80010000u);

    EXPECT_EQ(optimize({jr(t0), addiu(t0, t0, 4)})->words()[0], jr(t0));
    EXPECT_EQ(optimize({jal(0x80020000), or_(a0, ra, zero)})->words()[0], jal(0x80020000));
    EXPECT_EQ(optimize({jal(0x80020000), addiu(a0, zero, 1)})->words()[1], jal(0x80020000));
    EXPECT_EQ(optimize({beq(a0, a1, 8), nop, nop})->words()[0], beq(a0, a1, 8));

    auto nested = optimize({beq(a0, a1, 8), bne(a2, a3, 8), nop, nop});
    EXPECT_TRUE(op_flag_emulate_branch(nested->op(0).flags));
    EXPECT_EQ(nested->words()[0], beq(a0, a1, 8));
}

// The store address t0 + 8 = 0x80010008 lies inside the 16-byte block at 0x80010000, so the store
// is flagged smc and the block is never compiled; 0x80020008 lies outside it.
TEST_F(Optimizer, FlagsStoresIntoTheirOwnBlock) {
    auto smc = optimize({lui(t0, 0x8001), sw(t1, 8, t0), nop, nop});
    EXPECT_TRUE(smc->block.flags & BLOCK_FLAG_NEVER_COMPILE);
    EXPECT_TRUE(op_flag_smc(smc->op(1).flags));

    auto elsewhere = optimize({lui(t0, 0x8002), sw(t1, 8, t0), nop, nop});
    EXPECT_FALSE(elsewhere->block.flags & BLOCK_FLAG_NEVER_COMPILE);
}

// With no reader of LO or HI inside the block, neither NO_LO nor NO_HI is set, since code after
// the block may read them. An mflo with no mfhi lets the mult be marked no-hi only.
TEST_F(Optimizer, LeavesLoAndHiForTheCodeAfterABlock) {
    auto both_dead = optimize({mult(a0, a1), jr(ra), nop});
    EXPECT_FALSE(both_dead->op(0).flags & (OP_FLAG_NO_LO | OP_FLAG_NO_HI));

    auto lo_only = optimize({mult(a0, a1), mflo(v0), jr(ra), nop});
    EXPECT_TRUE(op_flag_no_hi(lo_only->op(0).flags));
    EXPECT_FALSE(op_flag_no_lo(lo_only->op(0).flags));
}

TEST_F(Optimizer, MarksPollingLoopsIdle) {
    // poll: lw v0, 0(sp); beq v0, zero, poll; nop (stack loads go direct)
    auto loop = optimize({lw(v0, 0, sp), beq(v0, zero, -2), nop, jr(ra), nop});
    // Runs on the optimized block. The beq at 0x80010004 with offset -2 goes to 0x80010004 + 4 - 8
    // = 0x80010000, so it is a local branch, and a loop that only reloads and tests v0 is marked
    // idle. The loop below changes a0, so it is not idle.
    mipsrec_detect_idle(&loop->block);
    EXPECT_TRUE(op_flag_local_branch(loop->op(1).flags));
    EXPECT_TRUE(op_flag_idle_loop(loop->op(1).flags));

    auto counting = optimize({addiu(a0, a0, 1), bne(a0, a1, -2), nop, jr(ra), nop});
    mipsrec_detect_idle(&counting->block);
    EXPECT_FALSE(op_flag_idle_loop(counting->op(1).flags));
}

}  // namespace
