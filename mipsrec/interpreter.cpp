/*
 * Interprets guest instructions from a block's opcode records, and runs the load-delay cases the
 * rest of the recompiler hands over. An interpreter value holds the current record, its offset in
 * the block and a pending cycle balance. execute dispatches on the primary opcode through constant
 * handler tables. Each handler either returns the next guest pc or, through jump_next, charges its
 * cost and recursively executes the block's following record. Branches pre-charge their cost to
 * current_cycle and run the delay slot out of line as a one-shot record, resolving a branch or a
 * load in that slot. mipsrec_emulate_block and mipsrec_handle_load_delay are the entry points, and
 * both fold the final balance into current_cycle.
 */
#include "mipsrec/interpreter.h"

#include "mipsrec/access.h"
#include "mipsrec/block.h"
#include "mipsrec/opcode.h"

#include <array>

namespace {

// Cursor over one run of records. Handlers read the current record through op and, inside a block,
// step to the next one by offset.
struct interpreter {
    mipsrec_state* state;
    mipsrec_block* block;
    mipsrec_opcode* op;
    // Cycles charged but not yet added to current_cycle; this goes negative after a branch
    // pre-charges its cost.
    int32_t cycles;
    // Executes only the current record: jump_next returns 0 instead of continuing, and branches
    // neither pre-charge cycles nor run a delay slot.
    bool one_shot;
    // Set for one-shot runs, so loads and stores run there never write tags into a record's flags.
    bool no_tagging;
    // Index of op in the block's opcode list; it is only meaningful while in_block holds.
    uint16_t offset;
};

using int_handler = uint32_t (*)(interpreter*);

uint32_t execute(interpreter* inter);

uint32_t* gpr(interpreter* inter) { return inter->state->regs.gpr; }

uint32_t word_of(const interpreter* inter) { return inter->op->word; }

int32_t cpo(const interpreter* inter) { return int32_t(inter->state->cycles_per_op); }

// Writes to r0 are dropped, so r0 always reads zero.
void write_reg(interpreter* inter, uint32_t reg, uint32_t value) {
    if (reg != 0) {
        gpr(inter)[reg] = value;
    }
}

bool in_block(const interpreter* inter) {
    // True only when op is the block's own record at offset. Records built on the stack fail this
    // test, so they use their own pc and never tag block flags.
    return inter->block && inter->block->opcode_list && inter->offset < inter->block->opcode_count &&
           inter->op == &inter->block->opcode_list->ops[inter->offset];
}

// The guest address delta instructions after the current record's slot: from
// the block's pc inside a block, from the record's own pc for a detached one.
uint32_t position_pc(const interpreter* inter, int32_t delta) {
    // Example: block pc 0x80010000, offset 3 and delta 1 give 0x80010010.
    const uint32_t base = in_block(inter) ? inter->block->pc + 4u * inter->offset : inter->op->pc;
    return base + uint32_t(4 * delta);
}

uint32_t int_get_branch_pc(const interpreter* inter) {
    // For a record flagged no_ds, the branch address is taken one slot before the record's
    // position, otherwise at the position itself. The link value, relative targets and the slot
    // address all derive from it.
    return position_pc(inter, op_flag_no_ds(inter->op->flags) ? -1 : 0);
}

// This is the resume address after SYSCALL or BREAK: the record's own position, or one slot past
// it when the record is flagged no_ds.
uint32_t int_get_ds_pc(const interpreter* inter) { return position_pc(inter, op_flag_no_ds(inter->op->flags) ? 1 : 0); }

// Recurses into execute for the next record, so a straight run of n records nests n calls until a
// branch, an exit or the block end returns.
uint32_t jump_skip(interpreter* inter) {
    ++inter->offset;
    if (inter->offset >= inter->block->opcode_count) {
        // A block cut at the end of its entry or its length cap falls through;
        // the caller charges the record the run ended on.
        inter->cycles -= cpo(inter);
        // Example: a three-record block at 0x80010000 returns 0x8001000C after its last record.
        return inter->block->pc + 4u * inter->offset;
    }
    inter->op = &inter->block->opcode_list->ops[inter->offset];
    // Before a record flagged sync runs, the pending cycles are flushed into current_cycle, so
    // that record sees an up-to-date clock.
    if (op_flag_sync(inter->op->flags)) {
        inter->state->current_cycle += uint32_t(inter->cycles);
        inter->cycles = 0;
    }
    mipsrec_record_fallback_instruction(inter->state);
    return execute(inter);
}

// Charges the finished record one cpo. In one-shot mode the 0 returned only ends the shot; callers
// ignore it unless the record raised SYSCALL or BREAK.
uint32_t jump_next(interpreter* inter) {
    inter->cycles += cpo(inter);
    if (inter->one_shot) {
        return 0;
    }
    return jump_skip(inter);
}

uint32_t jump_after_branch(interpreter* inter) {
    inter->cycles += cpo(inter);
    if (inter->one_shot) {
        return 0;
    }
    // The extra increment steps over the delay slot, which int_delay_slot has already run out of
    // line.
    ++inter->offset;
    return jump_skip(inter);
}

// Runs one record out of line (a delay slot, or an instruction at a branch
// target) and adds its cycles to the caller's.
uint32_t run_one_shot(interpreter* inter, mipsrec_block* block, mipsrec_opcode* op, uint16_t offset) {
    // The shot starts at zero cycles with tagging off. Its balance, one cpo from jump_next for a
    // plain instruction, is added to the caller's.
    interpreter shot{inter->state, block, op, 0, true, true, offset};
    mipsrec_record_fallback_instruction(inter->state);
    const uint32_t result = execute(&shot);
    inter->cycles += shot.cycles;
    return result;
}

uint32_t run_detached(interpreter* inter, uint32_t word, uint32_t pc) {
    // A record with no flags and no block, so in_block fails and position_pc works from this pc.
    mipsrec_opcode record{word, 0, pc};
    return run_one_shot(inter, nullptr, &record, 0);
}

// Where a branch or jump at pc goes when taken; rs_value is its rs register.
uint32_t jump_target(uint32_t rs_value, uint32_t word, uint32_t pc) {
    switch (op_primary(word)) {
        case OP_J:
        case OP_JAL:
            // Keeps the top four bits of pc. Example: pc 0x80010000 and target field 0x4000 give
            // 0x80010000.
            return (pc & 0xF0000000u) | (op_target(word) << 2);
        case OP_SPECIAL:
            // JR and JALR go to the register value.
            return rs_value;
        default:
            // Relative to the delay slot. Example: pc 0x80010000 and offset -2 give 0x8000FFFC.
            return pc + 4 + uint32_t(op_simm(word) * 4);
    }
}

// Returns the lowest register above r0 in the write mask. A word that writes none gives 0, which
// write_reg then ignores.
uint32_t link_register(uint32_t word) {
    const uint64_t writes = opcode_write_mask(word);
    for (uint32_t reg = 1; reg < 32; ++reg) {
        if (writes & reg_bit(reg)) {
            return reg;
        }
    }
    return 0;
}

bool exception_raised(const interpreter* inter) {
    // Only SYSCALL and BREAK count here; other exit flags let the caller carry on.
    return inter->state->exit_flags & (EXIT_FLAG_BREAK | EXIT_FLAG_SYSCALL);
}

bool is_gte_command(uint32_t word) { return op_primary(word) == OP_CP2 && (word & (1u << 25)); }

// A branch in the delay slot of a taken branch: it decides now, the
// instruction at the first target runs as its delay slot, and control goes to
// its own target (computed from its own address).
uint32_t branch_in_delay_slot(interpreter* inter, const mipsrec_opcode& slot, uint32_t pc, bool taken) {
    // slot_pc is the address of the branch sitting in the delay slot.
    const uint32_t slot_pc = int_get_branch_pc(inter) + 4;
    if (!taken) {
        // If the outer branch is not taken, execution resumes at the slot branch, which then runs
        // as an ordinary instruction.
        return slot_pc;
    }
    uint32_t* regs = gpr(inter);
    // Decided before the first target runs, on the register values as they are now.
    const bool slot_taken = is_branch_taken(regs, slot.word);
    const uint32_t slot_target = jump_target(regs[op_rs(slot.word)], slot.word, slot_pc);
    write_reg(inter, link_register(slot.word), slot_pc + 8);
    // Charges the slot branch; the first target's cycles come from its own one-shot run.
    inter->cycles += cpo(inter);
    mipsrec_record_fallback_instruction(inter->state);
    run_detached(inter, mipsrec_read_opcode(inter->state, pc), pc);
    // When the slot branch is not taken, the first target falls through to pc + 4.
    return slot_taken ? slot_target : pc + 4;
}

uint32_t int_delay_slot(interpreter* inter, uint32_t pc, bool taken) {
    mipsrec_state* state = inter->state;
    uint32_t* regs = gpr(inter);
    mipsrec_opcode fetched;
    mipsrec_opcode* slot;
    uint16_t slot_offset = 0;
    mipsrec_block* slot_block = nullptr;
    // The slot comes from the block when it follows the branch in the list. Otherwise it is read
    // from guest memory at the next position.
    if (in_block(inter) && inter->offset + 1u < inter->block->opcode_count) {
        slot_offset = uint16_t(inter->offset + 1);
        slot_block = inter->block;
        slot = &inter->block->opcode_list->ops[slot_offset];
    } else {
        const uint32_t slot_pc = position_pc(inter, 1);
        fetched = {mipsrec_read_opcode(state, slot_pc), 0, slot_pc};
        slot = &fetched;
    }
    const uint32_t ds = slot->word;
    const uint32_t epc = state->regs.cp0[14];
    // An RFE in the slot of a jump to EPC + 4 is sent to EPC instead when the word at EPC is a
    // coprocessor 2 command (bit 25 set).
    if (op_primary(ds) == OP_CP0 && op_rs(ds) == CP0_RFE && pc == epc + 4 &&
        is_gte_command(mipsrec_read_opcode(state, epc))) {
        pc = epc;
    }
    if (inter->one_shot) {
        // In one-shot mode the slot is not run and only the target is returned.
        return pc;
    }
    if (has_delay_slot(ds)) {
        return branch_in_delay_slot(inter, *slot, pc, taken);
    }

    const bool load_in_ds = opcode_has_load_delay(ds);
    const uint32_t rs = op_rs(ds), rt = op_rt(ds);
    // The fall-through address is the instruction after the slot.
    uint32_t next = int_get_branch_pc(inter) + 8;
    uint32_t next_op = 0;
    bool run_first = false, save_base = false, keep_next_write = false;
    if (taken) {
        next = pc;
        if (load_in_ds) {
            next_op = mipsrec_read_opcode(state, pc);
            // The order changes only when the instruction at the target reads the load's rt.
            run_first = opcode_reads_register(next_op, rt);
        }
        if (run_first) {
            // If the target rewrites the load's base, its new value is parked so the load still
            // uses the old base. If it writes rt, its value must outlast the load's.
            save_base = opcode_writes_register(next_op, rs);
            keep_next_write = opcode_writes_register(next_op, rt);
            // The target has already run, so execution resumes one instruction past it.
            next = pc + 4;
        }
    }

    // The instruction at the target sits in the load's delay slot: it runs
    // first and sees the old value; a branch there decides on it now.
    bool branch_at_target = false, target_taken = false;
    uint32_t target_rs = 0, next_rs_value = 0;
    // Captured before the target runs, so the load can be given its old base back.
    const uint32_t old_base = regs[rs];
    if (run_first) {
        if (!has_delay_slot(next_op)) {
            run_detached(inter, next_op, pc);
            if (save_base) {
                next_rs_value = regs[rs];
                // Restores the load's base for the slot; the target's value is put back after the
                // load.
                write_reg(inter, rs, old_base);
            }
        } else {
            branch_at_target = true;
            // A branch at the target is decided, and its rs read, before the load lands. Its link
            // write and its own delay slot follow the load.
            target_taken = is_branch_taken(regs, next_op);
            target_rs = regs[op_rs(next_op)];
            inter->cycles += cpo(inter);
            mipsrec_record_fallback_instruction(state);
        }
    }
    // This is rt as the target left it; it is written back over the load's result when
    // keep_next_write is set.
    const uint32_t next_rt_value = regs[rt];
    // Runs the slot itself. Its block and offset are passed so position_pc sees its real place,
    // while tagging stays off.
    const uint32_t slot_result = run_one_shot(inter, slot_block, slot, slot_offset);
    if (exception_raised(inter)) {
        // A SYSCALL or BREAK in the slot returns its resume address at once, before any restore
        // below.
        return slot_result;
    }

    uint32_t result = next;
    if (branch_at_target) {
        // The target is computed from pc, the address of the branch at the target.
        result = target_taken ? jump_target(target_rs, next_op, pc) : pc + 4;
    }
    if (save_base) {
        write_reg(inter, rs, next_rs_value);
    }
    if (keep_next_write) {
        write_reg(inter, rt, next_rt_value);
    }
    if (branch_at_target) {
        write_reg(inter, link_register(next_op), pc + 8);
        if (target_taken) {
            // Runs the target branch's own delay slot at pc + 4; result already points at that
            // branch's destination.
            run_detached(inter, mipsrec_read_opcode(state, pc + 4), pc + 4);
        }
    }
    return result;
}

// Pre-charges the branch, plus its slot when the slot still follows, into current_cycle, and
// leaves -cost pending. The branch's later cpo and the slot's shot bring the balance back to zero.
// Example: with cpo 2 and 6 pending, current_cycle gains 10 and -4 is left.
void update_cycles_before_branch(interpreter* inter) {
    const bool real_slot = !op_flag_no_ds(inter->op->flags);
    const int32_t cost = cpo(inter) + (real_slot ? cpo(inter) : 0);
    inter->cycles += cost;
    inter->state->current_cycle += uint32_t(inter->cycles);
    inter->cycles = -cost;
}

uint32_t int_do_branch(interpreter* inter, uint32_t target) {
    // Re-enters the same block at the target in a fresh interpreter, which adds its own cycles to
    // current_cycle.
    return mipsrec_emulate_block(inter->state, inter->block, target);
}

uint32_t int_branch(interpreter* inter, uint32_t branch_pc, uint32_t word, bool taken) {
    const uint32_t flags = inter->op->flags;
    if (!inter->one_shot) {
        update_cycles_before_branch(inter);
    }
    const uint32_t target = branch_pc + 4 + uint32_t(op_simm(word) * 4);
    // Only forward branches flagged local, inside a block, continue in place; all others hand the
    // target back to the caller.
    const bool local_forward = op_flag_local_branch(flags) && op_simm(word) >= 0 && in_block(inter);
    if (op_flag_no_ds(flags)) {
        if (!taken) {
            // With no_ds no slot is run here, so a branch that is not taken simply continues with
            // the next record.
            return jump_next(inter);
        }
        return !inter->one_shot && local_forward ? int_do_branch(inter, target) : target;
    }
    uint32_t slot_result = 0;
    if (!inter->one_shot) {
        // slot_result is the taken target, or the address the slot handling redirected to.
        slot_result = int_delay_slot(inter, target, taken);
        if (exception_raised(inter)) {
            return slot_result;
        }
    }
    if (taken) {
        if (inter->one_shot) {
            return target;
        }
        return local_forward ? int_do_branch(inter, target) : slot_result;
    }
    // Flagged branches return to the caller when not taken. They return the slot's address when
    // the slot is a branch, so that branch runs normally, and the address past the slot otherwise.
    if (op_flag_emulate_branch(flags)) {
        const bool slot_is_branch = in_block(inter) && inter->offset + 1u < inter->block->opcode_count &&
                                    has_delay_slot(inter->block->opcode_list->ops[inter->offset + 1].word);
        return slot_is_branch ? slot_result : branch_pc + 8;
    }
    // Not taken: the branch is charged and the run continues past the slot inside the block.
    return jump_after_branch(inter);
}

// --- Handlers -------------------------------------------------------------------

uint32_t int_unimplemented(interpreter* inter) {
    inter->state->exit_flags |= EXIT_FLAG_UNKNOWN_OPCODE;
    // Returns the record's own address, so the caller can see where the unknown word sits.
    return position_pc(inter, 0);
}

uint32_t int_syscall_break(interpreter* inter) {
    uint32_t flags = op_funct(word_of(inter)) == SP_SYSCALL ? EXIT_FLAG_SYSCALL : EXIT_FLAG_BREAK;
    if (inter->one_shot) {
        flags |= EXIT_FLAG_DELAY_SLOT_EXCEPTION;
    }
    inter->state->exit_flags |= flags;
    return int_get_ds_pc(inter);
}

uint32_t int_jump(interpreter* inter) {
    const uint32_t w = word_of(inter), branch_pc = int_get_branch_pc(inter);
    const uint32_t target = (branch_pc & 0xF0000000u) | (op_target(w) << 2);
    if (op_primary(w) == OP_JAL) {
        write_reg(inter, 31, branch_pc + 8);
    }
    // With no_ds no delay slot is run here, and the target is returned directly.
    if (op_flag_no_ds(inter->op->flags)) {
        return target;
    }
    return int_delay_slot(inter, target, true);
}

uint32_t int_jumpr(interpreter* inter) {
    const uint32_t w = word_of(inter), branch_pc = int_get_branch_pc(inter);
    // Read before the link write, so a JALR whose rd equals rs jumps to the old value.
    const uint32_t target = gpr(inter)[op_rs(w)];
    if (op_funct(w) == SP_JALR) {
        write_reg(inter, op_rd(w), branch_pc + 8);
    }
    if (op_flag_no_ds(inter->op->flags)) {
        return target;
    }
    return int_delay_slot(inter, target, true);
}

uint32_t int_beq(interpreter* inter) {
    const uint32_t w = word_of(inter);
    const bool equal = gpr(inter)[op_rs(w)] == gpr(inter)[op_rt(w)];
    // BEQ and BNE share the comparison; BNE takes its negation.
    return int_branch(inter, int_get_branch_pc(inter), w, op_primary(w) == OP_BEQ ? equal : !equal);
}

uint32_t int_bgez(interpreter* inter) {
    const uint32_t w = word_of(inter), branch_pc = int_get_branch_pc(inter);
    const bool taken = is_branch_taken(gpr(inter), w);
    // The link is written whether or not the branch is taken, after taken has been decided on the
    // old value.
    if (op_primary(w) == OP_REGIMM && (op_rt(w) == RI_BLTZAL || op_rt(w) == RI_BGEZAL)) {
        write_reg(inter, 31, branch_pc + 8);
    }
    return int_branch(inter, branch_pc, w, taken);
}

void write_mult_result(interpreter* inter, uint32_t lo, uint32_t hi) {
    const uint32_t w = word_of(inter), flags = inter->op->flags;
    if (!op_flag_no_lo(flags)) {
        // A nonzero rd names a general register that receives LO in place of the LO register, and
        // op_hi_dest does the same for HI. The no_lo and no_hi flags drop a half.
        gpr(inter)[op_rd(w) ? op_rd(w) : REG_LO] = lo;
    }
    if (!op_flag_no_hi(flags)) {
        gpr(inter)[op_hi_dest(w) ? op_hi_dest(w) : REG_HI] = hi;
    }
}

uint32_t int_special_MULT(interpreter* inter) {
    const uint32_t w = word_of(inter);
    const uint32_t a = gpr(inter)[op_rs(w)], b = gpr(inter)[op_rt(w)];
    const uint64_t product =
        op_funct(w) == SP_MULT ? uint64_t(int64_t(int32_t(a)) * int64_t(int32_t(b))) : uint64_t(a) * uint64_t(b);
    write_mult_result(inter, uint32_t(product), uint32_t(product >> 32));
    return jump_next(inter);
}

uint32_t int_special_DIV(interpreter* inter) {
    const uint32_t w = word_of(inter);
    const uint32_t a = gpr(inter)[op_rs(w)], b = gpr(inter)[op_rt(w)];
    uint32_t lo, hi;
    if (op_funct(w) == SP_DIVU) {
        // Unsigned division by zero gives all ones in lo and the dividend in hi.
        lo = b ? a / b : 0xFFFFFFFFu;
        hi = b ? a % b : a;
    } else if (b == 0) {
        // Example: -5 / 0 gives lo 1 and hi -5, while 5 / 0 gives lo 0xFFFFFFFF.
        lo = int32_t(a) < 0 ? 1 : 0xFFFFFFFFu;
        hi = a;
    } else if (b == 0xFFFFFFFFu) {
        // Dividing by -1 negates without a host division, since 0x80000000 / -1 overflows in C++;
        // that case gives lo 0x80000000 and hi 0.
        lo = 0u - a;
        hi = 0;
    } else {
        lo = uint32_t(int32_t(a) / int32_t(b));
        hi = uint32_t(int32_t(a) % int32_t(b));
    }
    write_mult_result(inter, lo, hi);
    return jump_next(inter);
}

uint32_t int_META_MULT2(interpreter* inter) {
    const uint32_t w = word_of(inter), value = gpr(inter)[op_rs(w)];
    const uint32_t shift = op_mult_shift(w);
    const uint64_t wide = op_primary(w) == OP_META_MULT2 ? uint64_t(int64_t(int32_t(value))) : uint64_t(value);
    // Shifting a 64-bit value by 64 or more is undefined in C++, so such shifts give 0. Example:
    // signed 0xFFFFFFFF shifted by 4 gives lo 0xFFFFFFF0 and hi 0xFFFFFFFF.
    const uint64_t product = shift < 64 ? wide << shift : 0;
    write_mult_result(inter, uint32_t(product), uint32_t(product >> 32));
    return jump_next(inter);
}

uint32_t alu_special(uint32_t w, uint32_t rs, uint32_t rt) {
    switch (op_funct(w)) {
        case SP_SLL:
            return rt << op_sa(w);
        case SP_SRL:
            return rt >> op_sa(w);
        case SP_SRA:
            return uint32_t(int32_t(rt) >> op_sa(w));
        case SP_SLLV:
            // Variable shifts use only the low five bits of rs.
            return rt << (rs & 31);
        case SP_SRLV:
            return rt >> (rs & 31);
        case SP_SRAV:
            return uint32_t(int32_t(rt) >> (rs & 31));
        case SP_ADD:
        case SP_ADDU:
            // ADD is treated like ADDU, with no overflow check.
            return rs + rt;
        case SP_SUB:
        case SP_SUBU:
            return rs - rt;
        case SP_AND:
            return rs & rt;
        case SP_OR:
            return rs | rt;
        case SP_XOR:
            return rs ^ rt;
        case SP_NOR:
            return ~(rs | rt);
        case SP_SLT:
            return int32_t(rs) < int32_t(rt);
        // Only SLTU reaches the default, because the table routes no other funct to this handler.
        default:  // SLTU
            return rs < rt;
    }
}

uint32_t int_special_alu(interpreter* inter) {
    const uint32_t w = word_of(inter);
    write_reg(inter, op_rd(w), alu_special(w, gpr(inter)[op_rs(w)], gpr(inter)[op_rt(w)]));
    return jump_next(inter);
}

uint32_t int_special_MFHI(interpreter* inter) {
    write_reg(inter, op_rd(word_of(inter)), gpr(inter)[REG_HI]);
    return jump_next(inter);
}

uint32_t int_special_MFLO(interpreter* inter) {
    write_reg(inter, op_rd(word_of(inter)), gpr(inter)[REG_LO]);
    return jump_next(inter);
}

uint32_t int_special_MTHI(interpreter* inter) {
    gpr(inter)[REG_HI] = gpr(inter)[op_rs(word_of(inter))];
    return jump_next(inter);
}

uint32_t int_special_MTLO(interpreter* inter) {
    gpr(inter)[REG_LO] = gpr(inter)[op_rs(word_of(inter))];
    return jump_next(inter);
}

uint32_t alu_immediate(uint32_t w, uint32_t rs) {
    const uint32_t simm = uint32_t(op_simm(w)), imm = op_imm(w);
    switch (op_primary(w)) {
        case OP_SLTI:
            return int32_t(rs) < int32_t(simm);
        case OP_SLTIU:
            // simm is sign-extended, then compared unsigned: immediate 0xFFFF compares against
            // 0xFFFFFFFF.
            return rs < simm;
        case OP_ANDI:
            // The logical immediates are zero-extended.
            return rs & imm;
        case OP_ORI:
            return rs | imm;
        case OP_XORI:
            return rs ^ imm;
        case OP_LUI:
            return imm << 16;
        default:  // ADDI, ADDIU
            return rs + simm;
    }
}

uint32_t int_immediate(interpreter* inter) {
    const uint32_t w = word_of(inter);
    write_reg(inter, op_rt(w), alu_immediate(w, gpr(inter)[op_rs(w)]));
    return jump_next(inter);
}

uint32_t int_META(interpreter* inter);

uint32_t int_io(interpreter* inter, bool gpr_load) {
    const uint32_t w = word_of(inter);
    // Tags go into the record's flags only when it is the block's own record and tagging is on.
    uint32_t* flags = inter->no_tagging || !in_block(inter) ? nullptr : &inter->op->flags;
    const uint32_t value =
        mipsrec_rw(inter->state, w, gpr(inter)[op_rs(w)], gpr(inter)[op_rt(w)], flags, inter->block, inter->offset);
    if (gpr_load) {
        write_reg(inter, op_rt(w), value);
    }
    return jump_next(inter);
}

uint32_t int_load(interpreter* inter) { return int_io(inter, true); }

uint32_t int_LWC2(interpreter* inter) { return int_io(inter, false); }

uint32_t int_store(interpreter* inter) {
    const uint32_t w = word_of(inter);
    uint32_t* flags = inter->no_tagging || !in_block(inter) ? nullptr : &inter->op->flags;
    mipsrec_rw(inter->state, w, gpr(inter)[op_rs(w)], gpr(inter)[op_rt(w)], flags, inter->block, inter->offset);
    // Stores not flagged smc, or run outside a block, just continue.
    if (!op_flag_smc(inter->op->flags) || !in_block(inter)) {
        return jump_next(inter);
    }
    // The store changed the running block: the rest is rebuilt from memory.
    // A former delay slot still lets its branch run first.
    const uint32_t next = position_pc(inter, 1);
    mipsrec_invalidate(inter->state, next, 4);
    if (op_flag_no_ds(inter->op->flags)) {
        return jump_next(inter);
    }
    // Returning next ends this run of the block, and the caller resumes there.
    return next;
}

uint32_t int_cfc(interpreter* inter) {
    const uint32_t w = word_of(inter);
    write_reg(inter, op_rt(w), mipsrec_mfc(inter->state, w));
    return jump_next(inter);
}

uint32_t int_ctc(interpreter* inter) {
    const uint32_t w = word_of(inter);
    mipsrec_mtc(inter->state, w, op_rd(w), gpr(inter)[op_rt(w)]);
    // Writes to CP0 registers 12 or 13 end the run at the next instruction, unless the record is
    // flagged no_ds.
    const bool status_or_cause = op_primary(w) == OP_CP0 && (op_rd(w) == 12 || op_rd(w) == 13);
    if (status_or_cause && !op_flag_no_ds(inter->op->flags)) {
        return position_pc(inter, 1);
    }
    return jump_next(inter);
}

uint32_t int_cp0_RFE(interpreter* inter) {
    mipsrec_rfe(inter->state);
    return jump_next(inter);
}

uint32_t int_CP(interpreter* inter) {
    mipsrec_cp(inter->state, word_of(inter));
    return jump_next(inter);
}

uint32_t int_META_MOV(interpreter* inter) {
    const uint32_t w = word_of(inter);
    write_reg(inter, op_rd(w), gpr(inter)[op_rs(w)]);
    return jump_next(inter);
}

uint32_t int_META_EXTC(interpreter* inter) {
    const uint32_t w = word_of(inter);
    write_reg(inter, op_rd(w), uint32_t(int32_t(int8_t(gpr(inter)[op_rs(w)]))));
    return jump_next(inter);
}

uint32_t int_META_EXTS(interpreter* inter) {
    const uint32_t w = word_of(inter);
    write_reg(inter, op_rd(w), uint32_t(int32_t(int16_t(gpr(inter)[op_rs(w)]))));
    return jump_next(inter);
}

uint32_t int_META_COM(interpreter* inter) {
    const uint32_t w = word_of(inter);
    write_reg(inter, op_rd(w), ~gpr(inter)[op_rs(w)]);
    return jump_next(inter);
}

template <size_t N>
using table = std::array<int_handler, N>;

template <size_t N>
table<N> make_table(int_handler fill, std::initializer_list<std::pair<uint32_t, int_handler>> entries) {
    // Every slot starts as the default handler, then the entries are applied in order, so a later
    // duplicate index wins.
    table<N> t;
    t.fill(fill);
    for (const auto& [index, handler] : entries) {
        t[index] = handler;
    }
    return t;
}

const table<64> int_special = make_table<64>(int_unimplemented, {
                                                                    {SP_SLL, int_special_alu},
                                                                    {SP_SRL, int_special_alu},
                                                                    {SP_SRA, int_special_alu},
                                                                    {SP_SLLV, int_special_alu},
                                                                    {SP_SRLV, int_special_alu},
                                                                    {SP_SRAV, int_special_alu},
                                                                    {SP_JR, int_jumpr},
                                                                    {SP_JALR, int_jumpr},
                                                                    {SP_SYSCALL, int_syscall_break},
                                                                    {SP_BREAK, int_syscall_break},
                                                                    {SP_MFHI, int_special_MFHI},
                                                                    {SP_MTHI, int_special_MTHI},
                                                                    {SP_MFLO, int_special_MFLO},
                                                                    {SP_MTLO, int_special_MTLO},
                                                                    {SP_MULT, int_special_MULT},
                                                                    {SP_MULTU, int_special_MULT},
                                                                    {SP_DIV, int_special_DIV},
                                                                    {SP_DIVU, int_special_DIV},
                                                                    {SP_ADD, int_special_alu},
                                                                    {SP_ADDU, int_special_alu},
                                                                    {SP_SUB, int_special_alu},
                                                                    {SP_SUBU, int_special_alu},
                                                                    {SP_AND, int_special_alu},
                                                                    {SP_OR, int_special_alu},
                                                                    {SP_XOR, int_special_alu},
                                                                    {SP_NOR, int_special_alu},
                                                                    {SP_SLT, int_special_alu},
                                                                    {SP_SLTU, int_special_alu},
                                                                });

const table<32> int_regimm = make_table<32>(int_unimplemented, {
                                                                   {RI_BLTZ, int_bgez},
                                                                   {RI_BGEZ, int_bgez},
                                                                   {RI_BLTZAL, int_bgez},
                                                                   {RI_BGEZAL, int_bgez},
                                                               });

// Any rs value not listed for coprocessor 0 goes to mipsrec_cp.
const table<32> int_cp0 = make_table<32>(int_CP, {
                                                     {CP_MFC, int_cfc},
                                                     {CP_CFC, int_cfc},
                                                     {CP_MTC, int_ctc},
                                                     {CP_CTC, int_ctc},
                                                     {CP0_RFE, int_cp0_RFE},
                                                 });

const table<32> int_cp2_basic = make_table<32>(int_CP, {
                                                           {CP_MFC, int_cfc},
                                                           {CP_CFC, int_cfc},
                                                           {CP_MTC, int_ctc},
                                                           {CP_CTC, int_ctc},
                                                       });

const table<32> int_meta = make_table<32>(int_unimplemented, {
                                                                 {META_MOV, int_META_MOV},
                                                                 {META_EXTC, int_META_EXTC},
                                                                 {META_EXTS, int_META_EXTS},
                                                                 {META_COM, int_META_COM},
                                                             });

uint32_t int_SPECIAL(interpreter* inter) { return int_special[op_funct(word_of(inter))](inter); }

uint32_t int_REGIMM(interpreter* inter) { return int_regimm[op_rt(word_of(inter))](inter); }

uint32_t int_CP0(interpreter* inter) { return int_cp0[op_rs(word_of(inter))](inter); }

uint32_t int_CP2(interpreter* inter) {
    const uint32_t w = word_of(inter);
    // funct 0 selects the move forms by rs; any other word is a coprocessor 2 command passed to
    // mipsrec_cp.
    return op_funct(w) == 0 ? int_cp2_basic[op_rs(w)](inter) : int_CP(inter);
}

uint32_t int_META(interpreter* inter) { return int_meta[op_meta_sub(word_of(inter))](inter); }

const table<64> int_standard = make_table<64>(int_unimplemented, {
                                                                     {OP_SPECIAL, int_SPECIAL},
                                                                     {OP_REGIMM, int_REGIMM},
                                                                     {OP_J, int_jump},
                                                                     {OP_JAL, int_jump},
                                                                     {OP_BEQ, int_beq},
                                                                     {OP_BNE, int_beq},
                                                                     {OP_BLEZ, int_bgez},
                                                                     {OP_BGTZ, int_bgez},
                                                                     {OP_ADDI, int_immediate},
                                                                     {OP_ADDIU, int_immediate},
                                                                     {OP_SLTI, int_immediate},
                                                                     {OP_SLTIU, int_immediate},
                                                                     {OP_ANDI, int_immediate},
                                                                     {OP_ORI, int_immediate},
                                                                     {OP_XORI, int_immediate},
                                                                     {OP_LUI, int_immediate},
                                                                     {OP_CP0, int_CP0},
                                                                     {OP_CP2, int_CP2},
                                                                     {OP_META_MULT2, int_META_MULT2},
                                                                     {OP_META_MULTU2, int_META_MULT2},
                                                                     {OP_META_LWU, int_load},
                                                                     {OP_LB, int_load},
                                                                     {OP_LH, int_load},
                                                                     {OP_LWL, int_load},
                                                                     {OP_LW, int_load},
                                                                     {OP_LBU, int_load},
                                                                     {OP_LHU, int_load},
                                                                     {OP_LWR, int_load},
                                                                     {OP_META_SWU, int_store},
                                                                     {OP_SB, int_store},
                                                                     {OP_SH, int_store},
                                                                     {OP_SWL, int_store},
                                                                     {OP_SW, int_store},
                                                                     {OP_SWR, int_store},
                                                                     {OP_SWC2, int_store},
                                                                     {OP_LWC2, int_LWC2},
                                                                     {OP_META, int_META},
                                                                 });

// Every primary opcode has a handler, and the unlisted ones flag an unknown opcode.
uint32_t execute(interpreter* inter) { return int_standard[op_primary(word_of(inter))](inter); }

// Same mapping as kunseg: adding 0x60000000 wraps to the same value as subtracting 0xA0000000.
uint32_t physical(uint32_t address) { return address >= 0xA0000000u ? address - 0xA0000000u : address & ~0x80000000u; }

}  // namespace

bool is_branch_taken(const uint32_t* regs, uint32_t word) {
    const int32_t rs = int32_t(regs[op_rs(word)]);
    switch (op_primary(word)) {
        case OP_SPECIAL:
            // Among SPECIAL words only JR and JALR count as taken; other words and unknown REGIMM
            // forms are never taken.
            return op_funct(word) == SP_JR || op_funct(word) == SP_JALR;
        case OP_J:
        case OP_JAL:
            return true;
        case OP_BEQ:
            return regs[op_rs(word)] == regs[op_rt(word)];
        case OP_BNE:
            return regs[op_rs(word)] != regs[op_rt(word)];
        case OP_BLEZ:
            return rs <= 0;
        case OP_BGTZ:
            return rs > 0;
        case OP_REGIMM:
            switch (op_rt(word)) {
                case RI_BLTZ:
                case RI_BLTZAL:
                    return rs < 0;
                case RI_BGEZ:
                case RI_BGEZAL:
                    return rs >= 0;
                default:
                    return false;
            }
        default:
            return false;
    }
}

uint32_t mipsrec_emulate_block(mipsrec_state* state, mipsrec_block* block, uint32_t pc) {
    // Measured on physical addresses, so any segment mirror of the block's pc maps to the same
    // record. Example: block 0x80010000 and pc 0xA0010008 give index 2.
    const uint32_t index = (physical(pc) - physical(block->pc)) / 4;
    // A pc below the block wraps to a huge index and is rejected here as well.
    if (!block->opcode_list || index >= block->opcode_count) {
        mipsrec_error("PC 0x%08x is outside block at PC 0x%08x\n", pc, block->pc);
        mipsrec_set_exit_flags(state, EXIT_FLAG_SEGFAULT);
        return 0;
    }
    interpreter inter{state, block, &block->opcode_list->ops[index], 0, false, false, uint16_t(index)};
    mipsrec_record_fallback_instruction(state);
    const uint32_t next = execute(&inter);
    // The extra cpo charges the record the run ended on, which jump_skip left uncharged.
    state->current_cycle += uint32_t(cpo(&inter) + inter.cycles);
    return next;
}

// Runs the instruction at pc while reg still holds its old value, then commits temp_reg into reg
// unless that instruction wrote reg itself. A branch decides and computes its target before the
// commit; its link write and delay slot come after it.
uint32_t mipsrec_handle_load_delay(mipsrec_state* state, mipsrec_block* block, uint32_t pc, uint32_t reg) {
    const uint32_t word = mipsrec_read_opcode(state, pc);
    mipsrec_opcode record{word, 0, pc};
    // The record lives on the stack, so in_block fails and the delay slot is read from memory at
    // pc + 4.
    interpreter inter{state, block, &record, 0, false, false, 0};
    uint32_t* regs = state->regs.gpr;
    uint32_t result;
    if (has_delay_slot(word)) {
        const bool taken = is_branch_taken(regs, word);
        const uint32_t target = jump_target(regs[op_rs(word)], word, pc);
        if (reg != 0) {
            regs[reg] = state->temp_reg;
        }
        write_reg(&inter, link_register(word), pc + 8);
        inter.cycles += cpo(&inter);
        mipsrec_record_fallback_instruction(state);
        // A branch that is not taken still runs its slot, with pc + 8 as the address after it.
        result = taken ? int_delay_slot(&inter, target, true) : int_delay_slot(&inter, pc + 8, false);
    } else {
        inter.one_shot = true;
        mipsrec_record_fallback_instruction(state);
        // In one-shot mode jump_next charges one cpo and returns 0, which is ignored here.
        execute(&inter);
        if (!opcode_writes_register(word, reg) && reg != 0) {
            regs[reg] = state->temp_reg;
        }
        result = pc + 4;
    }
    // No extra cpo is added, unlike in mipsrec_emulate_block, because the handlers have already
    // charged every record run.
    state->current_cycle += uint32_t(inter.cycles);
    return result;
}
