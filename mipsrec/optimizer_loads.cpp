// Load and delay-slot passes: loads in delay slots and before their readers
// keep the R3000A's load delay, and delay slots move in front of their
// branch where the result is the same.

#include "mipsrec/optimizer.h"

#include "mipsrec/optimizer_pass.h"

// Flags a load sitting in a jump's delay slot that is still in place. After an unconditional jump
// it is always delayed. After a conditional branch it is delayed when the target lies outside the
// block or reads the loaded register, since the value is not yet visible there.
int mipsrec_handle_load_delays(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 1; i < count; ++i) {
        mipsrec_opcode& load = list[i];
        const mipsrec_opcode& branch = list[i - 1];
        if (!opcode_has_load_delay(load.word) || !has_delay_slot(branch.word) || op_flag_no_ds(branch.flags)) {
            continue;
        }
        bool delayed;
        if (!is_conditional_branch(branch.word)) {
            delayed = true;
        } else {
            // The slot is at i, so i + offset is the target. Example: branch 5, offset -3, slot 6
            // gives target 3.
            const int64_t target = int64_t(i) + op_simm(branch.word);
            delayed = target < 0 || target >= count || opcode_reads_register(list[target].word, op_rt(load.word));
        }
        if (delayed) {
            load.flags |= OP_FLAG_LOAD_DELAY;
        }
    }
    return 0;
}

// Where a load's next op reads the loaded register, swaps them so the reader runs first and sees
// the old value, as the load delay makes it. It skips a load in a delay slot, a next op that is a
// branch or an LWL/LWR, and a next op that writes the load's base.
int mipsrec_swap_load_delays(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    if (count <= 2) {
        return 0;
    }
    bool swapped = false;
    for (uint32_t i = 0; i + 2 < count; ++i) {
        // After a swap the moved load, now at i+1, is not paired again.
        if (swapped) {
            swapped = false;
            continue;
        }
        const uint32_t load = list[i].word, next = list[i + 1].word;
        if (!is_gpr_load(load) || (i > 0 && has_delay_slot(list[i - 1].word))) {
            continue;
        }
        const uint32_t next_op = op_primary(next);
        if (has_delay_slot(next) || next_op == OP_LWL || next_op == OP_LWR) {
            continue;
        }
        if (!opcode_reads_register(next, op_rt(load)) || opcode_writes_register(next, op_rs(load))) {
            continue;
        }
        const mipsrec_opcode tmp = list[i];
        list[i] = list[i + 1];
        list[i + 1] = tmp;
        swapped = true;
    }
    return 0;
}

// Tells whether the slot may run before its branch. Syscall and break slots never may, and branch
// words with primary opcode 8 or above always may. Otherwise c is the register the branch tests or
// jumps through, and the slot must not write it. Linking branches also refuse slots that touch the
// link register; JAL only refuses a slot that reads it.
bool mipsrec_can_switch_delay_slot(uint32_t branch, uint32_t ds) {
    if (is_special(ds, SP_SYSCALL) || is_special(ds, SP_BREAK)) {
        return false;
    }
    if (op_primary(branch) >= 8) {
        return true;
    }
    const uint32_t rs = op_rs(branch), rt = op_rt(branch);
    uint32_t c;
    switch (op_primary(branch)) {
        case OP_SPECIAL:
            if (op_funct(branch) == SP_JR) {
                c = rs;
                break;
            }
            if (op_funct(branch) == SP_JALR) {
                if (opcode_reads_register(ds, op_rd(branch)) || opcode_writes_register(ds, op_rd(branch))) {
                    return false;
                }
                c = rs;
                break;
            }
            return true;
        case OP_REGIMM:
            switch (op_rt(branch)) {
                case RI_BLTZAL:
                case RI_BGEZAL:
                    if (opcode_reads_register(ds, 31) || opcode_writes_register(ds, 31)) {
                        return false;
                    }
                    [[fallthrough]];
                case RI_BLTZ:
                case RI_BGEZ:
                    if (rs == 0) {
                        return true;
                    }
                    c = rs;
                    break;
                default:
                    return true;
            }
            break;
        case OP_J:
            return true;
        case OP_JAL:
            if (opcode_reads_register(ds, 31)) {
                return false;
            }
            c = 31;
            break;
        case OP_BEQ:
        case OP_BNE:
            // Example: beq t0,t1 with slot addiu t1,t1,1 cannot switch, as the compare would see
            // the new t1.
            if (rt != 0 && opcode_writes_register(ds, rt)) {
                return false;
            }
            [[fallthrough]];
        default:  // BLEZ, BGTZ
            if (rs == 0) {
                return true;
            }
            c = rs;
            break;
    }
    return !opcode_writes_register(ds, c);
}

// Swaps a branch with its slot and marks both NO_DS. It skips zero words, emulated branches,
// branches in a delay slot, slots that are sync points or flagged delayed loads, and pairs
// mipsrec_can_switch_delay_slot refuses.
int mipsrec_switch_delay_slots(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    if (count <= 1) {
        return 0;
    }
    for (uint32_t i = 0; i + 1 < count; ++i) {
        mipsrec_opcode& b = list[i];
        mipsrec_opcode& d = list[i + 1];
        if (!has_delay_slot(b.word) || b.word == 0 || d.word == 0) {
            continue;
        }
        if (op_flag_no_ds(b.flags) || op_flag_emulate_branch(b.flags) || is_delay_slot(list, i)) {
            continue;
        }
        if (op_flag_sync(d.flags) || (op_flag_load_delay(d.flags) && opcode_has_load_delay(d.word))) {
            continue;
        }
        if (!mipsrec_can_switch_delay_slot(b.word, d.word)) {
            continue;
        }
        const mipsrec_opcode branch = b, slot = d;
        // The branch's sync flag moves to the op now first, since control enters there. Each op
        // keeps its own pc.
        b = {slot.word, slot.flags | (branch.flags & OP_FLAG_SYNC) | OP_FLAG_NO_DS, slot.pc};
        d = {branch.word, (branch.flags & ~OP_FLAG_SYNC) | OP_FLAG_NO_DS, branch.pc};
    }
    return 0;
}
