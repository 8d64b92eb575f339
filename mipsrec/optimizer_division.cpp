// Division and memset passes: the compiler's division checks removed, the
// memset routine recognised, and multiplies and divisions told which of LO
// and HI the code after them reads.

#include "mipsrec/optimizer.h"

#include "mipsrec/optimizer_pass.h"

namespace {

using namespace mips;

// The checks compilers put after a division: a trap on a zero divisor, then
// one on the single overflowing quotient. rX is any register, so the
// branches compare with its field masked out.
constexpr uint32_t kAnyRs = ~(31u << 21);
// The rt field is kept zero, so only "bne rX, zero, 2" matches. That branch skips the nop and
// break when the divisor is non-zero.
constexpr uint32_t kZeroDivisorBranch = bne(zero, zero, 2);
constexpr uint32_t kZeroDivisorTrap = break_code(7);
constexpr uint32_t kOverflowCheck[] = {addiu(at, zero, -1), bne(zero, at, 4), lui(at, 0x8000), bne(zero, at, 2), nop,
                                       break_code(6)};
// The last branch of the overflow check is matched under a looser mask
// that keeps only bits 2 and 4 of its opcode.
constexpr uint32_t kLooseBranchMask = 0x141FFFFF;

bool is_zero_divisor_branch(uint32_t word) { return (word & kAnyRs) == kZeroDivisorBranch; }

// Reads six consecutive ops from check; the caller ensures all six lie in the block.
bool is_overflow_check(const mipsrec_opcode* check) {
    const uint32_t* pattern = kOverflowCheck;
    return check[0].word == pattern[0] && (check[1].word & kAnyRs) == pattern[1] && check[2].word == pattern[2] &&
           (check[3].word & kLooseBranchMask) == pattern[3] && check[4].word == pattern[4] &&
           check[5].word == pattern[5];
}

// From just after a division up to the next one, finds the first zero-divisor branch. It must be
// followed by a nop and break 7, or nothing changes. It zeroes those three words, or nine when the
// overflow check follows. Example: branch at 10 with the check at 13..18 clears 10..18.
void remove_div_sequence(mipsrec_block* block, uint32_t from) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = from; i < count; ++i) {
        const uint32_t w = list[i].word;
        if (is_div(w)) {
            return;
        }
        if (!is_zero_divisor_branch(w)) {
            continue;
        }
        if (i + 2 >= count || list[i + 1].word != nop || list[i + 2].word != kZeroDivisorTrap) {
            return;
        }
        // i + 8 < count makes sure all nine words lie in the block.
        const bool overflow_check = i + 8 < count && is_overflow_check(&list[i + 3]);
        const uint32_t length = overflow_check ? 9 : 3;
        for (uint32_t k = 0; k < length; ++k) {
            list[i + k].word = 0;
        }
        return;
    }
}

}  // namespace

// Handles two layouts. In the first, the division sits in the delay slot of the zero-divisor
// branch with the break right after it; the branch and break are zeroed and the division kept. In
// the second, the check follows the division and remove_div_sequence does the work.
int mipsrec_remove_div_by_zero_check_sequence(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i < count; ++i) {
        if (!is_div(list[i].word)) {
            continue;
        }
        // With OP_FLAG_NO_DS the division no longer runs as that branch's slot, so the first
        // layout does not apply.
        const bool in_check_slot = i > 0 && is_zero_divisor_branch(list[i - 1].word) &&
                                   !op_flag_no_ds(list[i - 1].flags) && i + 1 < count &&
                                   list[i + 1].word == kZeroDivisorTrap;
        if (in_check_slot) {
            list[i - 1].word = 0;
            list[i + 1].word = 0;
        } else {
            remove_div_sequence(block, i + 1);
        }
    }
    return 0;
}

// The block's first nine words must equal the routine exactly. The 1 returned makes
// mipsrec_optimize skip every later pass. Example: a1=3 gives v0=2, stores at a0, a0+4 and a0+8,
// and stops when v0 reaches -1.
int mipsrec_replace_memset(mipsrec_state*, mipsrec_block* block) {
    // Clears a1 words from a0, counting down to -1.
    static constexpr uint32_t kMemset[9] = {
        beq(a1, zero, 6),
        addiu(v0, a1, -1),
        addiu(v1, zero, -1),
        sw(zero, 0, a0),
        addiu(v0, v0, -1),
        bne(v0, v1, -3),
        addiu(a0, a0, 4),
        jr(ra),
        nop,
    };
    if (block->opcode_count < 9) {
        return 0;
    }
    for (uint32_t i = 0; i < 9; ++i) {
        if (ops_of(block)[i].word != kMemset[i]) {
            return 0;
        }
    }
    block->flags |= BLOCK_FLAG_NEVER_COMPILE | BLOCK_FLAG_MEMSET;
    return 1;
}

// Walks forward from offset. A new mult/div or mtlo/mthi ends with 0, and an mflo/mfhi gives its
// rd, or LO/HI when rd is 0. A jr ra looks only at its delay slot. Other jumps, branches and the
// block end count as live.
uint32_t get_mfhi_mflo_reg(const mipsrec_block* block, uint32_t offset, const mipsrec_opcode* last, bool sync,
                           bool mflo) {
    const mipsrec_opcode* list = block->opcode_list->ops;
    const uint32_t count = block->opcode_count;
    const uint32_t live = mflo ? REG_LO : REG_HI;
    for (uint32_t i = offset; i < count; ++i) {
        const mipsrec_opcode& op = list[i];
        const uint32_t w = op.word;
        // Once a sync point is passed it stays set, and a later jr ra then ends the search with 0.
        if (op_flag_sync(op.flags)) {
            sync = true;
        }
        if (w == 0) {
            continue;
        }
        if (is_mult_div(w)) {
            return 0;
        }
        if (op_primary(w) == OP_SPECIAL) {
            const uint32_t f = op_funct(w);
            if (f == (mflo ? SP_MTLO : SP_MTHI)) {
                return 0;
            }
            if (f == (mflo ? SP_MFLO : SP_MFHI)) {
                return op_rd(w) ? op_rd(w) : live;
            }
            if (f == SP_JR && op_rs(w) == 31) {
                if (op_flag_no_ds(op.flags) || sync || i + 1 >= count) {
                    return 0;
                }
                const uint32_t slot = list[i + 1].word;
                return is_special(slot, mflo ? SP_MFLO : SP_MFHI) ? (op_rd(slot) ? op_rd(slot) : live) : 0;
            }
            if (f == SP_JR || f == SP_JALR) {
                return live;
            }
        }
        if (is_conditional_branch(w)) {
            const uint32_t target = branch_target_index(i, op);
            const bool forward_local = op_flag_local_branch(op.flags) && target > i && target < count;
            // Only the top-level call (last null) splits at a forward local branch as its first
            // op. Both calls pass last, so neither splits again, and the value is live if either
            // path reads it.
            if (i == offset && !last && forward_local) {
                const uint32_t taken = get_mfhi_mflo_reg(block, target, &op, sync, mflo);
                const uint32_t fallthrough = get_mfhi_mflo_reg(block, i + 1, &op, sync, mflo);
                return taken || fallthrough ? live : 0;
            }
            return live;
        }
    }
    return live;
}

int mipsrec_flag_mults_divs(mipsrec_state*, mipsrec_block* block) {
    cp v[kConstpropRegs];
    mipsrec_consts_init(v);
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        mipsrec_consts_propagate(block, i, v);
        mipsrec_opcode& op = list[i];
        const uint32_t w = op.word;
        // known & value non-zero means some bit of the divisor is known to be 1, so it cannot be
        // zero.
        if (is_div(w) && (v[op_rt(w)].known & v[op_rt(w)].value)) {
            op.flags |= OP_FLAG_NO_DIV_CHECK;
        }
        if (!is_mult_div(w) || is_delay_slot(list, i) || op_flag_no_ds(op.flags)) {
            continue;
        }
        // A flag is set only when exactly one of LO and HI is dead; when both are dead neither
        // flag is set.
        const bool lo_dead = get_mfhi_mflo_reg(block, i + 1, nullptr, false, true) == 0;
        const bool hi_dead = get_mfhi_mflo_reg(block, i + 1, nullptr, false, false) == 0;
        if (lo_dead != hi_dead) {
            op.flags |= lo_dead ? OP_FLAG_NO_LO : OP_FLAG_NO_HI;
        }
        // Clears bits 6 to 15, the rd and sa fields, of the mult/div word.
        op.word &= ~0xFFC0u;
    }
    return 0;
}
