/*
 * Checks the opcode model in mipsrec/opcode.h against hand-encoded words: the register read and
 * write masks of single instructions, nop detection, classification predicates, and the scans over
 * an opcode list that find readers, writers, dead registers and delay slots. Table rows pair each
 * word with its expected masks and nop answer. The scan tests build small mipsrec_opcode arrays,
 * then change one flag or one word to show which case flips the answer.
 */
#include "Harness.h"

#include "mipsrec/opcode.h"

#include <gtest/gtest.h>

namespace {

using namespace mips;

// Builds a register bitmask by OR-ing reg_bit of each listed register, so table rows can state
// reads and writes as sets; an empty list gives 0, which rows below use for no registers.
uint64_t regs(std::initializer_list<uint32_t> list) {
    uint64_t mask = 0;
    for (uint32_t r : list) {
        mask |= reg_bit(r);
    }
    return mask;
}

// One expectation row: text names the case in failure messages, word is the encoded instruction,
// reads and writes are the expected masks, and nop is the expected is_nop answer.
struct MaskCase {
    const char* text;
    uint32_t word;
    uint64_t reads, writes;
    bool nop;
};

// Masks follow the encoding, not the effect: sll t0, t0, 0 still reads and writes t0 yet is a nop,
// and writes to zero stay in the write mask. Only some of them are nops, though: cfc0 and mflo do,
// mfc0 and lw do not. bne t0, t1, +1 is a nop because its target is pc + 4 + 1 * 4 = pc + 8, the
// same place the fall-through reaches after the delay slot. A mult with nonzero rd and sa fields
// writes those registers instead of LO and HI.
const MaskCase kMaskCases[] = {
    {"nop", nop, 0, 0, true},
    {"sll t1, t0, 0 (a move)", sll(t1, t0, 0), regs({t0}), regs({t1}), false},
    {"sll t0, t0, 0", sll(t0, t0, 0), regs({t0}), regs({t0}), true},
    {"sll t1, t0, 2", sll(t1, t0, 2), regs({t0}), regs({t1}), false},
    {"srl t1, t0, 0", srl(t1, t0, 0), regs({t0}), regs({t1}), false},
    {"beq t0, t0, x", beq(t0, t0, 4), 0, 0, false},
    {"bne zero, zero, x", bne(zero, zero, 4), regs({zero}), 0, true},
    {"bne t0, t1, +1", bne(t0, t1, 1), regs({t0, t1}), 0, true},
    {"bgtz zero, x", bgtz(zero, 4), regs({zero}), 0, true},
    {"jalr zero, t0", jalr(zero, t0), regs({t0}), regs({zero}), false},
    {"jalr ra, t0", jalr(ra, t0), regs({t0}), regs({ra}), false},
    {"mfc0 zero, $12", mfc0(zero, 12), 0, regs({zero}), false},
    {"cfc0 zero, $12", cfc0(zero, 12), 0, regs({zero}), true},
    {"mtc0 t0, $12", mtc0(t0, 12), regs({t0}), 0, false},
    {"rfe", rfe, 0, 0, false},
    {"mult a0, a1", mult(a0, a1), regs({a0, a1}), regs({REG_LO, REG_HI}), false},
    {"mult a0, a1 -> t0, t1", mult(a0, a1) | t0 << 11 | t1 << 6, regs({a0, a1}), regs({t0, t1}), false},
    {"mfhi v0", mfhi(v0), regs({REG_HI}), regs({v0}), false},
    {"mflo zero", mflo(zero), regs({REG_LO}), regs({zero}), true},
    {"lw zero, 0(a0)", lw(zero, 0, a0), regs({a0}), regs({zero}), false},
    {"lwl t0, 3(a0)", lwl(t0, 3, a0), regs({a0, t0}), regs({t0}), false},
    {"sw t0, 0(a0)", sw(t0, 0, a0), regs({a0, t0}), 0, false},
    {"addiu t0, t0, 0", addiu(t0, t0, 0), regs({t0}), regs({t0}), true},
    {"addu zero, t0, t1", addu(zero, t0, t1), regs({t0, t1}), regs({zero}), true},
    {"or t0, zero, t0", or_(t0, zero, t0), regs({zero, t0}), regs({t0}), true},
    {"jal x", jal(0x80010000), 0, regs({ra}), false},
    {"bltzal via regimm 16", itype(1, a0, 16, 4), regs({a0}), regs({ra}), false},
    {"meta MOV", make_meta(META_MOV, t0, t1), regs({t1}), regs({t0}), false},
    {"primary 59", 59u << 26 | a0 << 21, 0, 0, false},
    {"primary 63", 63u << 26 | a0 << 21, regs({a0}), 0, false},
};

TEST(OpcodeModel, MasksAndNops) {
    for (const MaskCase& c : kMaskCases) {
        EXPECT_EQ(opcode_read_mask(c.word), c.reads) << c.text;
        EXPECT_EQ(opcode_write_mask(c.word), c.writes) << c.text;
        EXPECT_EQ(is_nop(c.word), c.nop) << c.text;
    }
}

// A branch counts as unconditional when its condition must hold: bgez or blez on zero, or beq of a
// register with itself. mtc0 to cop0 register 13 counts as a syscall but 14 does not; lw to zero
// has no load delay, and mfc2 has one while the LWC2 word does not.
TEST(OpcodeModel, Predicates) {
    EXPECT_TRUE(is_unconditional_jump(bgez(zero, 4)));
    EXPECT_TRUE(is_unconditional_jump(blez(zero, 4)));
    EXPECT_TRUE(is_unconditional_jump(beq(t0, t0, 4)));
    EXPECT_FALSE(is_unconditional_jump(bne(zero, zero, 4)));
    EXPECT_FALSE(is_unconditional_jump(bgez(t0, 4)));
    EXPECT_TRUE(is_syscall(syscall_));
    EXPECT_TRUE(is_syscall(mtc0(t0, 13)));
    EXPECT_FALSE(is_syscall(mtc0(t0, 14)));
    EXPECT_TRUE(opcode_has_load_delay(lw(t0, 0, a0)));
    EXPECT_FALSE(opcode_has_load_delay(lw(zero, 0, a0)));
    EXPECT_TRUE(opcode_has_load_delay(mfc2(t0, 7)));
    EXPECT_FALSE(opcode_has_load_delay(itype(OP_LWC2, a0, 1, 0)));
    EXPECT_EQ(opcode_get_io_size(lbu(t0, 0, a0)), 8u);
    EXPECT_EQ(opcode_get_io_size(sh(t0, 0, a0)), 16u);
    EXPECT_EQ(opcode_get_io_size(lwr(t0, 0, a0)), 32u);
    EXPECT_TRUE(opcode_is_io(itype(OP_SWC2, a0, 1, 0)));
    EXPECT_TRUE(opcode_is_load(itype(OP_META_LWU, a0, t0, 0)));
}

TEST(OpcodeModel, ScansStayInsideTheBlock) {
    // 0: lw t0; 1: addiu t1, t0; 2: jr ra; 3: addiu t0 (delay slot)
    mipsrec_opcode list[] = {
        {lw(t0, 0, a0), 0, 0}, {addiu(t1, t0, 1), 0, 4}, {jr(ra), 0, 8}, {addiu(t0, zero, 5), 0, 12}};
    // Indices are positions in the 4-entry list, and -1 means no match inside the block. Starting
    // at 2, the only later use of t0 is the delay slot's write, so no reader is found.
    EXPECT_EQ(find_next_reader(list, 4, 1, t0), 1);
    EXPECT_EQ(find_next_reader(list, 4, 2, t0), -1);
    EXPECT_EQ(find_prev_writer(list, 1, t0), 0);
    EXPECT_EQ(find_prev_writer(list, 0, t0), -1);
    EXPECT_FALSE(reg_is_dead(list, 4, 0, t0));
    EXPECT_TRUE(reg_is_dead(list, 4, 1, t0));   // the jump's delay slot overwrites it
    EXPECT_FALSE(reg_is_dead(list, 4, 1, t1));  // read after the block
    EXPECT_TRUE(is_delay_slot(list, 3));
    // With OP_FLAG_NO_DS on the jump, the entry after it no longer counts as a delay slot.
    list[2].flags |= OP_FLAG_NO_DS;
    EXPECT_FALSE(is_delay_slot(list, 3));

    // Dead after a branch only when dead on the taken path too: the delay
    // slot must write it, whatever the fall-through path does.
    mipsrec_opcode branching[] = {{bne(t0, t1, 2), 0, 0}, {nop, 0, 4}, {addiu(t0, zero, 5), 0, 8}, {break_, 0, 12}};
    // The bne target is 0 + 4 + 2 * 4 = 12, the break at index 3, so the taken path skips the
    // write at index 2 and t0 is still live there.
    EXPECT_FALSE(reg_is_dead(branching, 4, 0, t0));
    // A write to t0 in the delay slot runs on both paths, so t0 becomes dead from index 0.
    branching[1].word = addiu(t0, zero, 6);
    EXPECT_TRUE(reg_is_dead(branching, 4, 0, t0));

    mipsrec_opcode ending[] = {{addiu(t0, zero, 1), 0, 0}, {syscall_, 0, 4}};
    // The syscall does not read t0, so no reader is found from index 1 to the end of the list.
    EXPECT_EQ(find_next_reader(ending, 2, 1, t0), -1);
}

}  // namespace
