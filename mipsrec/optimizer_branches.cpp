// Branch passes: impossible branches emulated, jumps turned into branches,
// branches inside the block made local with their synchronisation points,
// idle loops and the need for the pc found.

#include "mipsrec/optimizer.h"

#include "mipsrec/optimizer_pass.h"

// Turns the branch at index into a nop by zeroing its word and flags. A delay slot still in place
// behind it then runs as plain fall-through code, so a GPR or LWC2 load there loses its load-delay
// flag.
void nullify_branch(mipsrec_block* block, uint32_t index) {
    mipsrec_opcode* list = ops_of(block);
    mipsrec_opcode& branch = list[index];
    // The points a local or an emulated branch made are recomputed without it.
    const bool made_syncs =
        (is_conditional_branch(branch.word) && op_flag_local_branch(branch.flags)) || should_emulate(&branch);
    // The slot is only looked at when it still follows the branch (no OP_FLAG_NO_DS) and lies
    // inside the block.
    if (!op_flag_no_ds(branch.flags) && index + 1 < block->opcode_count) {
        mipsrec_opcode& slot = list[index + 1];
        const uint32_t primary = op_primary(slot.word);
        if (is_gpr_load(slot.word) || primary == OP_LWC2) {
            slot.flags &= ~OP_FLAG_LOAD_DELAY;
        }
    }
    branch.word = 0;
    branch.flags = 0;
    // Rebuilding the sync points walks the whole block, so it runs only when the removed branch
    // had set one.
    if (made_syncs) {
        mipsrec_reset_syncs(block);
    }
}

// Clears every sync flag, then sets it again on each local conditional branch's target and two ops
// past each emulated branch, which is the op after its delay slot. A changed or removed branch
// thus leaves no stale point. Clearing comes first in a separate loop because a target may lie
// before its branch.
void mipsrec_reset_syncs(mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i < count; ++i) {
        list[i].flags &= ~OP_FLAG_SYNC;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const mipsrec_opcode& op = list[i];
        if (is_conditional_branch(op.word) && op_flag_local_branch(op.flags)) {
            const uint32_t target = branch_target_index(i, op);
            // Out-of-block targets, including ones that would be negative and wrap as unsigned,
            // get no flag.
            if (target < count) {
                list[target].flags |= OP_FLAG_SYNC;
            }
        }
        if (should_emulate(&op) && i + 2 < count) {
            list[i + 2].flags |= OP_FLAG_SYNC;
        }
    }
}

// Finds a branch whose delay slot holds another branch or an RFE-group CP0 op. An identical second
// copy is just zeroed. Otherwise the first is flagged for emulation and the op after the slot
// becomes a sync point. Example: branches at 3 and 4 flag op 3 and set a sync on op 5.
int mipsrec_detect_impossible_branches(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const uint32_t next = list[i + 1].word;
        const bool rfe_group = op_primary(next) == OP_CP0 && op_rs(next) == CP0_RFE;
        if (!has_delay_slot(list[i].word) || !(has_delay_slot(next) || rfe_group)) {
            continue;
        }
        if (list[i].word == next) {
            list[i + 1].word = 0;
        } else {
            list[i].flags |= OP_FLAG_EMULATE_BRANCH;
            if (i + 2 < count) {
                list[i + 2].flags |= OP_FLAG_SYNC;
            }
        }
    }
    return 0;
}

// Rewrites a J that is not itself in a delay slot as beq zero,zero, which is always taken, when
// its target is within a signed 16-bit word offset of the delay slot. Example: block pc
// 0x80010000, i=2, target 0x80010020 gives offset (0x80010020-0x8001000C)/4 = 5.
int mipsrec_transform_branches(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        const uint32_t w = list[i].word;
        if (op_primary(w) != OP_J || (i > 0 && is_delay_slot(list, i))) {
            continue;
        }
        const uint32_t pc = block->pc + 4 * i;
        // The target keeps the top four bits of the J's own address, as this line computes it.
        const uint32_t target = (pc & 0xF0000000u) | (op_target(w) << 2);
        const int64_t offset = (int64_t(target) - int64_t(pc + 4)) / 4;
        if (offset >= INT16_MIN && offset <= INT16_MAX) {
            list[i].word = mips::beq(mips::zero, mips::zero, int(offset));
        }
    }
    return 0;
}

// Unless the block_boundary option is set, marks conditional branches local when their target lies
// in the block. It skips emulated branches, branches whose delay-slot load carries the load-delay
// flag, targets that are emulated branches, and targets sitting in another op's delay slot.
int mipsrec_local_branches(mipsrec_state* state, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    if (!state->ops.block_boundary) {
        for (uint32_t i = 0; i < count; ++i) {
            mipsrec_opcode& op = list[i];
            if (!is_conditional_branch(op.word) || op_flag_emulate_branch(op.flags)) {
                continue;
            }
            // The offset counts from the delay slot. Example: i=4, offset -3 gives target 2.
            const int64_t target = int64_t(i) + 1 + op_simm(op.word);
            if (target < 0 || target >= count) {
                continue;
            }
            if (i + 1 < count && is_gpr_load(list[i + 1].word) && op_flag_load_delay(list[i + 1].flags)) {
                continue;
            }
            if (should_emulate(&list[target])) {
                continue;
            }
            if (target > 0 && has_delay_slot(list[target - 1].word)) {
                continue;
            }
            op.flags |= OP_FLAG_LOCAL_BRANCH;
        }
    }
    // Runs even when no branch was marked, so sync points from emulated branches are rebuilt too.
    mipsrec_reset_syncs(block);
    return 0;
}

// Scans from the block start up to its first inner sync point. It sets BLOCK_FLAG_PRELOAD_PC if it
// first meets a J, JAL, linking REGIMM branch, JALR with non-zero rd, syscall, break or non-local
// conditional branch.
int mipsrec_test_preload_pc(mipsrec_state*, mipsrec_block* block) {
    const mipsrec_opcode* list = ops_of(block);
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        const mipsrec_opcode& op = list[i];
        // Op 0 is skipped because the block's entry may itself carry a sync flag.
        if (i > 0 && op_flag_sync(op.flags)) {
            return 0;
        }
        const uint32_t w = op.word, primary = op_primary(w);
        bool needs_pc = primary == OP_J || primary == OP_JAL;
        needs_pc |= primary == OP_REGIMM && (op_rt(w) == RI_BLTZAL || op_rt(w) == RI_BGEZAL);
        needs_pc |= is_special(w, SP_JALR) && op_rd(w) != 0;
        needs_pc |= is_special(w, SP_SYSCALL) || is_special(w, SP_BREAK);
        needs_pc |= is_conditional_branch(w) && !op_flag_local_branch(op.flags);
        if (needs_pc) {
            block->flags |= BLOCK_FLAG_PRELOAD_PC;
            return 0;
        }
    }
    return 0;
}

// Flags a local backward branch as an idle loop. The body (target through delay slot) must have no
// jumps, syscalls, stores, CP0 or CP2 ops, slow-mode loads or inner sync points. It also must not
// read, before writing, any non-zero register it writes.
void mipsrec_detect_idle(mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i < count; ++i) {
        mipsrec_opcode& branch = list[i];
        if (!is_conditional_branch(branch.word) || !op_flag_local_branch(branch.flags)) {
            continue;
        }
        const uint32_t target = branch_target_index(i, branch);
        if (target >= i) {
            continue;
        }
        // With the slot moved ahead of the branch, the branch is the body's last op.
        const uint32_t end = op_flag_no_ds(branch.flags) ? i : i + 1;
        if (end >= count) {
            continue;
        }
        bool idle = true;
        uint64_t written = 0, read_first = 0;
        for (uint32_t k = target; k <= end && idle; ++k) {
            const mipsrec_opcode& op = list[k];
            const uint32_t w = op.word, primary = op_primary(w);
            const uint32_t mode = op_flag_io_mode(op.flags);
            const bool fast_load = mode == IO_MODE_DIRECT || mode == IO_MODE_RAM || mode == IO_MODE_BIOS ||
                                   mode == IO_MODE_SCRATCH || mode == IO_MODE_DIRECT_HW;
            if (is_unconditional_jump(w) || is_syscall(w) || opcode_is_store(w) || primary == OP_CP0 ||
                primary == OP_CP2 || (opcode_is_load(w) && !fast_load) || (k > target && op_flag_sync(op.flags))) {
                idle = false;
            }
            // Reads are counted before the same op's writes. Example: addiu t0,t0,-1 puts t0 in
            // both masks, so a counting loop is never idle, while lw t0,0(a0) then bne t0,zero
            // leaves only a0 in read_first.
            read_first |= opcode_read_mask(w) & ~written;
            written |= opcode_write_mask(w);
        }
        if (idle && !(read_first & written & ~reg_bit(0))) {
            branch.flags |= OP_FLAG_IDLE_LOOP;
        }
    }
}
