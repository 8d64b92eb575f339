/*
 * Turns a block's opcode list, one instruction at a time, into x86 code through asmjit.
 * mipsrec_rec_opcode frames each instruction: it emits a sync point where one is flagged,
 * dispatches through nested handler tables keyed by the primary, function, rt, rs or meta field,
 * then applies register hints. Branches and jumps end in mipsrec_emit_end_of_block, which writes
 * the link and next pc, emits the delay slot, stores every cached register and LUI half, charges
 * cycles and leaves for a dispatcher entry. Pending cycles, unstored LUI halves and the delay-slot
 * flags live in mipsrec_cstate and are shared by every emitter here, and each exit resets the
 * register cache.
 */
#include "mipsrec/code_emitter.h"

#include "mipsrec/store_observer.h"

#include <array>

namespace {

using namespace asmjit::x86;
using asmjit::Label;
using mipsrec_host::R0;
using mipsrec_host::V0;
using mipsrec_host::V1;
using mipsrec_host::V4;

using handler_table64 = std::array<mipsrec_rec_handler, 64>;
using handler_table32 = std::array<mipsrec_rec_handler, 32>;

uint32_t cycles_of(const mipsrec_cstate* cstate, uint32_t word) {
    return mipsrec_cycles_of_opcode(cstate->state, word);
}

// Zeroing after the charge keeps the same cycles from being subtracted twice; the count may be
// negative after rec_b.
void flush_cycles(mipsrec_cstate* cstate) {
    jit_subtract_cycles(rec_jit(cstate), uint32_t(cstate->cycles));
    cstate->cycles = 0;
}

// The code label of the synchronisation point at index, made on first use.
mipsrec_target* target_of(mipsrec_cstate* cstate, uint16_t index) {
    // Targets are keyed by instruction index in the offset field, so every jump to one index
    // shares one label.
    for (uint32_t i = 0; i < cstate->target_count; ++i) {
        if (cstate->targets[i].offset == index) {
            return &cstate->targets[i];
        }
    }
    // A full table fails the compile, and callers then skip binding or jumping.
    if (cstate->target_count == kMaxTargets) {
        cstate->error = kCompileNoBranchTarget;
        return nullptr;
    }
    mipsrec_target& target = cstate->targets[cstate->target_count++];
    target = {rec_jit(cstate).newLabel().id(), index, false};
    return &target;
}

void record_local_branch(mipsrec_cstate* cstate, uint16_t target_index, const Label& label) {
    // A full table fails the compile the same way target_of does, and the jump is left unrecorded.
    if (cstate->local_branch_count == kMaxLocalBranches) {
        cstate->error = kCompileNoBranchTarget;
        return;
    }
    cstate->local_branches[cstate->local_branch_count++] = {label.id(), target_index};
}

// Code arriving here (a local branch, or the dispatcher through an inner LUT
// entry) finds every guest register in the state and its cycles charged.
void emit_sync_point(mipsrec_cstate* cstate, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    flush_cycles(cstate);
    rec_store_movi(cstate);
    mipsrec_storeback_regs(cstate->reg_cache, jit);
    // The label is bound only after the store-back and reset, so arrivals skip those stores and
    // the code after it assumes no guest register is held in a host register.
    mipsrec_regcache_reset(cstate->reg_cache);
    if (mipsrec_target* target = target_of(cstate, index)) {
        jit.bind(Label(target->label));
        target->bound = true;
    }
}

void unknown_opcode(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    // Exits at the instruction's own address: index 5 of a block at 0x80010000 gives 0x80010014.
    rec_exit_early(cstate, block, index, EXIT_FLAG_UNKNOWN_OPCODE, block->pc + 4u * index);
}

void update_ra_register(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t reg, uint32_t link) {
    rec_movi(cstate, block, reg, link);
}

void rec_delay_slot(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    // While this is set, mipsrec_exception_flags adds the delay-slot flag and mipsrec_rec_opcode
    // emits no sync point for the slot.
    cstate->emitting_delay_slot = true;
    mipsrec_rec_opcode(cstate, block, index);
    cstate->emitting_delay_slot = false;
}

// The delay slot emitted in place: it runs on inside this block.
void rec_delay_slot_in_place(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    // mipsrec_rec_opcode clears ds_in_place once the slot is done, so the flag holds only while
    // the slot itself is emitted.
    cstate->ds_in_place = true;
    rec_delay_slot(cstate, block, index);
}

void mipsrec_jump_to_ds_check(mipsrec_cstate* cstate, uint32_t reg) {
    Assembler& jit = rec_jit(cstate);
    // V1 carries a guest register number (the slot's rt), not its value.
    jit.mov(V1.r32(), reg);
    jit_jump_to_entry(jit, MIPSREC_ENTRY(load_delay_check));
}

// Back to the dispatcher with V0 holding the next pc: straight to the LUT
// load when the successor is known and no boundary callback must see it.
void mipsrec_jump_to_known_eob(mipsrec_cstate* cstate, bool constant, uint32_t next_pc) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_state* state = cstate->state;
    if (constant && !state->ops.block_boundary) {
        // The entry's byte offset from V4 is the code_lut field offset plus the LUT index times an
        // entry size chosen by lut_32bit; it must fit a signed 32-bit displacement.
        const size_t entry = MIPSREC_STATE_FIELD(code_lut) + lut_offset(next_pc) * lut_entry_size(state->lut_32bit);
        jit.lea(V1, ptr(V4, int32_t(entry)));
        jit_jump_to_entry(jit, MIPSREC_ENTRY(lut_load));
    } else {
        jit_jump_to_entry(jit, MIPSREC_ENTRY(end_of_block));
    }
}

// --- Branches ---------------------------------------------------------------------

enum class compare {
    equal,
    not_equal,
    less_or_equal_zero,
    greater_zero,
    less_zero,
    greater_or_equal_zero
};

// Signed conditions match the signed tests against zero; after test rs,rs they read the sign and
// zero flags of rs as a compare with zero would.
CondCode taken_condition(compare kind) {
    switch (kind) {
        case compare::equal:
            return CondCode::kEqual;
        case compare::not_equal:
            return CondCode::kNotEqual;
        case compare::less_or_equal_zero:
            return CondCode::kSignedLE;
        case compare::greater_zero:
            return CondCode::kSignedGT;
        case compare::less_zero:
            return CondCode::kSignedLT;
        default:
            return CondCode::kSignedGE;
    }
}

bool real_delay_slot(const mipsrec_block* block, uint16_t index) {
    // False for a no-DS branch and for a branch that is the block's last opcode: with 5 opcodes,
    // index 4 has no slot.
    return !op_flag_no_ds(rec_op(block, index).flags) && index + 1 < block->opcode_count;
}

void rec_b(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, compare kind, bool link,
           bool unconditional, bool compare_with_zero) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_regcache* cache = cstate->reg_cache;
    const mipsrec_opcode& op = rec_op(block, index);
    const bool no_ds = op_flag_no_ds(op.flags), local = op_flag_local_branch(op.flags);
    // A delay slot is emitted on every path it runs on, a NOP one too: its
    // framing counts it as a compiled instruction.
    const bool has_ds = real_delay_slot(block, index);
    const bool ds_is_nop = !has_ds || rec_op(block, index + 1).word == 0;
    const uint32_t branch_cycles = cycles_of(cstate, op.word);
    // One charge covers the pending cycles, the branch and its slot, so the slot is paid for
    // whether or not the branch is taken.
    const uint32_t cycles =
        uint32_t(cstate->cycles) + branch_cycles + (has_ds ? cycles_of(cstate, rec_op(block, index + 1).word) : 0);
    // The running count starts at minus the branch's own cost, so a later sum that adds it back,
    // as mipsrec_emit_end_of_block does, nets zero for a branch already charged.
    cstate->cycles = -int32_t(branch_cycles);
    // Counted from the slot after the branch, one fewer for a no-DS branch: index 3 with offset 2
    // gives 6, or 5 with no-DS, i.e. 0x80010018 or 0x80010014 in a block at 0x80010000.
    const int32_t target_index = int32_t(index) + 1 + op_simm(op.word) - (no_ds ? 1 : 0);
    const uint32_t target_pc = block->pc + 4u * uint32_t(target_index);
    const uint32_t link_pc = get_branch_pc(block, index, 2);
    const bool backward = target_index <= int32_t(index);

    bool direct = false;
    if (!unconditional) {
        const mipsrec_host_reg rs = mipsrec_alloc_reg_in(cache, jit, uint16_t(op_rs(op.word)), 0);
        const mipsrec_host_reg rt =
            compare_with_zero ? rs : mipsrec_alloc_reg_in(cache, jit, uint16_t(op_rt(op.word)), 0);
        mipsrec_do_early_unload(cstate, block, index);
        // A direct branch needs no code on its taken path: it jumps forward within the block,
        // writes no link, runs no real slot and leaves nothing dirty, so one conditional jump
        // reaches the target label.
        direct = local && !backward && !link && ds_is_nop && !mipsrec_has_dirty_regs(cache);
        // A NOP delay slot of a direct branch is counted before the jump
        // (framing it allocates nothing, so rs and rt stay intact).
        if (direct && has_ds) {
            rec_delay_slot(cstate, block, uint16_t(index + 1));
        }
        // The charge is emitted before the compare, so the conditional jump reads the compare's
        // flags.
        jit_subtract_cycles(jit, cycles);
        if (compare_with_zero) {
            jit.test(rs.r32(), rs.r32());
        } else {
            jit.cmp(rs.r32(), rt.r32());
        }
    } else {
        jit_subtract_cycles(jit, cycles);
    }

    const CondCode taken = taken_condition(kind);
    Label fall_through = jit.newLabel();
    mipsrec_regcache* saved = nullptr;
    // The taken path's rec_store_movi clears this mask; the not-taken path restores it, because
    // its LUI halves are still unstored there.
    const uint32_t movi_unstored = cstate->movi_unstored;
    if (!unconditional && direct) {
        if (mipsrec_target* target = target_of(cstate, uint16_t(target_index))) {
            jit.j(taken, Label(target->label));
            record_local_branch(cstate, uint16_t(target_index), Label(target->label));
        }
        mipsrec_free_regs(cache);
        return;
    }
    if (!unconditional) {
        jit.j(negateCond(taken), fall_through);
        mipsrec_free_regs(cache);
        // The cache state saved here is restored at the fall-through label, so the taken path's
        // cleaning does not change what the not-taken path believes is cached; a failed save only
        // sets the error.
        saved = mipsrec_regcache_enter_branch(cache);
        if (!saved) {
            cstate->error = kCompileOutOfMemory;
        }
    }

    // Taken path.
    if (local) {
        if (link) {
            update_ra_register(cstate, block, 31, link_pc);
        }
        if (has_ds) {
            rec_delay_slot_in_place(cstate, block, uint16_t(index + 1));
        }
        // Targets are sync points and exits, and both expect every register in the state.
        mipsrec_clean_regs(cache, jit);
        rec_store_movi(cstate);
        if (op_flag_idle_loop(op.flags)) {
            // The loop would only wait: what is left of the run is spent.
            jit.xor_(eax, eax);
            // Zeroes R0 only when it is positive.
            jit.test(R0.r32(), R0.r32());
            jit.cmovg(R0.r32(), eax);
        } else if (mipsrec_target* target = target_of(cstate, uint16_t(target_index))) {
            const Label label(target->label);
            if (backward) {
                // A backward loop repeats only while R0 is positive; otherwise it falls into the
                // block exit emitted below.
                jit.test(R0.r32(), R0.r32());
                jit.jg(label);
            } else {
                jit.jmp(label);
            }
            record_local_branch(cstate, uint16_t(target_index), label);
        }
    }
    if (!local || backward) {
        // For a local backward branch the slot was already emitted in place, so the exit neither
        // emits it again nor jumps to the load-delay check; update_cycles is false because the
        // charge came before the compare.
        cstate->ds_in_place = local;
        mipsrec_emit_end_of_block(cstate, block, index, kNoRegister, target_pc, link ? 31 : 0, link ? link_pc : 0,
                                  false);
    }
    if (unconditional) {
        return;
    }

    // Not taken.
    jit.bind(fall_through);
    if (saved) {
        mipsrec_regcache_leave_branch(cache, saved);
    }
    cstate->movi_unstored = movi_unstored;
    if (link) {
        update_ra_register(cstate, block, 31, link_pc);
    }
    if (has_ds) {
        rec_delay_slot_in_place(cstate, block, uint16_t(index + 1));
    }
}

uint32_t jump_target(const mipsrec_block* block, uint32_t word) {
    // The top four bits of the block's pc are joined with the 26-bit field shifted by two: a block
    // at 0x80012340 with field 0x4000 jumps to 0x80010000.
    return (block->pc & 0xF0000000u) | (op_target(word) << 2);
}

// --- Handlers of this part ----------------------------------------------------------

void rec_J(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    mipsrec_emit_end_of_block(cstate, block, index, kNoRegister, jump_target(block, rec_op(block, index).word), 0, 0,
                              true);
}

void rec_JAL(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    mipsrec_emit_end_of_block(cstate, block, index, kNoRegister, jump_target(block, rec_op(block, index).word), 31,
                              get_branch_pc(block, index, 2), true);
}

void rec_special_JR(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    mipsrec_emit_end_of_block(cstate, block, index, uint16_t(op_rs(rec_op(block, index).word)), 0, 0, 0, true);
}

void rec_special_JALR(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const uint32_t word = rec_op(block, index).word;
    const uint16_t rd = uint16_t(op_rd(word));
    // With rd zero the link value is zero, and mipsrec_emit_end_of_block then writes no register.
    mipsrec_emit_end_of_block(cstate, block, index, uint16_t(op_rs(word)), 0, rd,
                              rd ? get_branch_pc(block, index, 2) : 0, true);
}

void rec_BEQ(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const uint32_t word = rec_op(block, index).word;
    // rs equal to rt always compares equal, so the branch is emitted as unconditional; an rt of
    // zero compares rs with zero.
    rec_b(cstate, block, index, compare::equal, false, op_rs(word) == op_rt(word), op_rt(word) == 0);
}

void rec_BNE(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    rec_b(cstate, block, index, compare::not_equal, false, false, op_rt(rec_op(block, index).word) == 0);
}

void rec_BLEZ(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    // Register 0 always satisfies less-or-equal zero, so the branch is unconditional.
    rec_b(cstate, block, index, compare::less_or_equal_zero, false, op_rs(rec_op(block, index).word) == 0, true);
}

void rec_BGTZ(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    rec_b(cstate, block, index, compare::greater_zero, false, false, true);
}

void rec_regimm_BLTZ(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    rec_b(cstate, block, index, compare::less_zero, false, false, true);
}

void rec_regimm_BGEZ(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    rec_b(cstate, block, index, compare::greater_or_equal_zero, false, op_rs(rec_op(block, index).word) == 0, true);
}

void rec_regimm_BLTZAL(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    rec_b(cstate, block, index, compare::less_zero, true, false, true);
}

void rec_regimm_BGEZAL(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    rec_b(cstate, block, index, compare::greater_or_equal_zero, true, op_rs(rec_op(block, index).word) == 0, true);
}

uint32_t mipsrec_exception_flags(const mipsrec_cstate* cstate, uint32_t word) {
    // Any funct other than SYSCALL gets the BREAK flag.
    uint32_t flags = op_funct(word) == SP_SYSCALL ? EXIT_FLAG_SYSCALL : EXIT_FLAG_BREAK;
    if (cstate->emitting_delay_slot) {
        flags |= EXIT_FLAG_DELAY_SLOT_EXCEPTION;
    }
    return flags;
}

void rec_special_exception(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const uint32_t word = rec_op(block, index).word;
    rec_exit_early(cstate, block, index, mipsrec_exception_flags(cstate, word), get_ds_pc(block, index, 0));
}

// --- Dispatch tables ----------------------------------------------------------------------

template <typename Table>
Table make_table(std::initializer_list<std::pair<uint32_t, mipsrec_rec_handler>> entries,
                 mipsrec_rec_handler fill = nullptr) {
    Table table;
    // Unlisted indices keep the fill value. The default is null, which or_unknown maps to
    // unknown_opcode; the coprocessor tables use rec_CP, so their dispatchers call without that
    // check.
    table.fill(fill);
    for (const auto& [index, handler] : entries) {
        table[index] = handler;
    }
    return table;
}

const handler_table64 rec_special = make_table<handler_table64>({
    {SP_SLL, rec_special_SLL},         {SP_SRL, rec_special_SRL},   {SP_SRA, rec_special_SRA},
    {SP_SLLV, rec_special_SLLV},       {SP_SRLV, rec_special_SRLV}, {SP_SRAV, rec_special_SRAV},
    {SP_JR, rec_special_JR},           {SP_JALR, rec_special_JALR}, {SP_SYSCALL, rec_special_exception},
    {SP_BREAK, rec_special_exception}, {SP_MFHI, rec_special_MFHI}, {SP_MTHI, rec_special_MTHI},
    {SP_MFLO, rec_special_MFLO},       {SP_MTLO, rec_special_MTLO}, {SP_MULT, rec_special_MULT},
    {SP_MULTU, rec_special_MULTU},     {SP_DIV, rec_special_DIV},   {SP_DIVU, rec_special_DIVU},
    {SP_ADD, rec_special_ADD},         {SP_ADDU, rec_special_ADDU}, {SP_SUB, rec_special_SUB},
    {SP_SUBU, rec_special_SUBU},       {SP_AND, rec_special_AND},   {SP_OR, rec_special_OR},
    {SP_XOR, rec_special_XOR},         {SP_NOR, rec_special_NOR},   {SP_SLT, rec_special_SLT},
    {SP_SLTU, rec_special_SLTU},
});

const handler_table32 rec_regimm = make_table<handler_table32>({
    {RI_BLTZ, rec_regimm_BLTZ},
    {RI_BGEZ, rec_regimm_BGEZ},
    {RI_BLTZAL, rec_regimm_BLTZAL},
    {RI_BGEZAL, rec_regimm_BGEZAL},
});

// Unknown COP0 operations, and COP2 forms that are no register move, go to
// the coprocessor call as the interpreter sends them.
const handler_table32 rec_cp0 = make_table<handler_table32>(
    {
        {CP_MFC, rec_cp0_MFC0},
        {CP_CFC, rec_cp0_CFC0},
        {CP_MTC, rec_cp0_MTC0},
        {CP_CTC, rec_cp0_CTC0},
        {CP0_RFE, rec_cp0_RFE},
    },
    rec_CP);

const handler_table32 rec_cp2_basic = make_table<handler_table32>(
    {
        {CP_MFC, rec_cp2_basic_MFC2},
        {CP_CFC, rec_cp2_basic_CFC2},
        {CP_MTC, rec_cp2_basic_MTC2},
        {CP_CTC, rec_cp2_basic_CTC2},
    },
    rec_CP);

const handler_table32 rec_meta = make_table<handler_table32>({
    {META_MOV, rec_meta_MOV},
    {META_EXTC, rec_meta_EXTC_EXTS},
    {META_EXTS, rec_meta_EXTC_EXTS},
    {META_COM, rec_meta_COM},
});

mipsrec_rec_handler or_unknown(mipsrec_rec_handler handler) { return handler ? handler : unknown_opcode; }

void rec_SPECIAL(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    or_unknown(rec_special[op_funct(rec_op(block, index).word)])(cstate, block, index);
}

void rec_REGIMM(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    or_unknown(rec_regimm[op_rt(rec_op(block, index).word)])(cstate, block, index);
}

void rec_CP0(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    rec_cp0[op_rs(rec_op(block, index).word)](cstate, block, index);
}

void rec_CP2(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const uint32_t word = rec_op(block, index).word;
    // A nonzero function field goes straight to the coprocessor call; only function zero is looked
    // up by rs.
    if (op_funct(word) != 0) {
        rec_CP(cstate, block, index);
    } else {
        rec_cp2_basic[op_rs(word)](cstate, block, index);
    }
}

void rec_META(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    or_unknown(rec_meta[op_meta_sub(rec_op(block, index).word)])(cstate, block, index);
}

const handler_table64 rec_standard = make_table<handler_table64>({
    {OP_SPECIAL, rec_SPECIAL},
    {OP_REGIMM, rec_REGIMM},
    {OP_J, rec_J},
    {OP_JAL, rec_JAL},
    {OP_BEQ, rec_BEQ},
    {OP_BNE, rec_BNE},
    {OP_BLEZ, rec_BLEZ},
    {OP_BGTZ, rec_BGTZ},
    {OP_ADDI, rec_ADDI},
    {OP_ADDIU, rec_ADDIU},
    {OP_SLTI, rec_SLTI},
    {OP_SLTIU, rec_SLTIU},
    {OP_ANDI, rec_ANDI},
    {OP_ORI, rec_ORI},
    {OP_XORI, rec_XORI},
    {OP_LUI, rec_LUI},
    {OP_CP0, rec_CP0},
    {OP_CP2, rec_CP2},
    {OP_META_MULT2, rec_meta_MULT2},
    {OP_META_MULTU2, rec_meta_MULT2},
    {OP_META_LWU, rec_meta_LWU},
    {OP_META_SWU, rec_meta_SWU},
    {OP_LB, rec_LB},
    {OP_LH, rec_LH},
    {OP_LWL, rec_LWL},
    {OP_LW, rec_LW},
    {OP_LBU, rec_LBU},
    {OP_LHU, rec_LHU},
    {OP_LWR, rec_LWR},
    {OP_SB, rec_SB},
    {OP_SH, rec_SH},
    {OP_SWL, rec_SWL},
    {OP_SW, rec_SW},
    {OP_SWR, rec_SWR},
    {OP_LWC2, rec_LW},
    {OP_SWC2, rec_SW},
    {OP_META, rec_META},
});

}  // namespace

uint32_t get_branch_pc(const mipsrec_block* block, uint16_t index, int32_t offset) {
    // A no-DS branch is counted from one place earlier: for a block at 0x1000 with index 3 and
    // offset 2, this gives 0x1010 when flagged and 0x1014 when not.
    const int32_t moved = op_flag_no_ds(rec_op(block, index).flags) ? -1 : 0;
    return block->pc + 4u * uint32_t(int32_t(index) + moved + offset);
}

uint32_t get_ds_pc(const mipsrec_block* block, uint16_t index, int32_t offset) {
    // The counterpart for a slot instruction, counted from one place later.
    const int32_t moved = op_flag_no_ds(rec_op(block, index).flags) ? 1 : 0;
    return block->pc + 4u * uint32_t(int32_t(index) + moved + offset);
}

bool rec_holds_back(const mipsrec_cstate* cstate, const mipsrec_opcode& op) {
    return op_flag_load_delay(op.flags) && opcode_has_load_delay(op.word) && !cstate->ds_in_place;
}

void rec_movi(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t reg, uint32_t value) {
    if (reg == 0) {
        return;
    }
    Assembler& jit = rec_jit(cstate);
    const mipsrec_host_reg native = mipsrec_alloc_reg_out(cstate->reg_cache, jit, reg, 0);
    mipsrec_load_imm(cstate->reg_cache, jit, native, block->pc, value);
    mipsrec_free_reg(cstate->reg_cache, native);
    // The constant replaces the whole register, so no pending LUI half may be stored over it
    // later; the bound keeps the shift under 32.
    if (reg < 32) {
        cstate->movi_unstored &= ~(1u << reg);
    }
}

void rec_store_movi(mipsrec_cstate* cstate) {
    for (uint32_t reg = 1; reg < 32; ++reg) {
        if (cstate->movi_unstored & (1u << reg)) {
            // movi_temp holds the upper half: a value of 0x1F80 is stored as 0x1F800000 into the
            // register's slot in the state.
            rec_jit(cstate).mov(jit_guest_reg(reg), uint32_t(cstate->movi_temp[reg]) << 16);
        }
    }
    cstate->movi_unstored = 0;
}

void call_to_c_wrapper(mipsrec_cstate* cstate, mipsrec_c_wrapper function, uint32_t argument) {
    jit_call_rw_wrapper(rec_jit(cstate), reinterpret_cast<const void*>(function), argument);
}

void mipsrec_do_early_unload(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const mipsrec_opcode& op = rec_op(block, index);
    const uint32_t fields[3][2] = {
        {op_rd(op.word), OP_FLAG_REG_RD_SHIFT},
        {op_rt(op.word), OP_FLAG_REG_RT_SHIFT},
        {op_rs(op.word), OP_FLAG_REG_RS_SHIFT},
    };
    // The order is rd, rt, rs; register 0 is skipped, and other hints leave the register as it is.
    for (const auto& [reg, shift] : fields) {
        if (reg == 0) {
            continue;
        }
        switch (op_flag_reg_hint(op.flags, shift)) {
            case REG_HINT_UNLOAD:
                mipsrec_clean_reg_if_loaded(cstate->reg_cache, rec_jit(cstate), uint16_t(reg), true);
                break;
            case REG_HINT_CLEAN:
                mipsrec_clean_reg_if_loaded(cstate->reg_cache, rec_jit(cstate), uint16_t(reg), false);
                break;
            case REG_HINT_DISCARD:
                mipsrec_discard_reg_if_loaded(cstate->reg_cache, uint16_t(reg));
                break;
            default:
                break;
        }
    }
}

void mipsrec_rec_opcode(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const bool observed = mipsrec_store_observer_matches(cstate->state, block->pc + 4u * index);

    // Nothing arrives inside a delay slot emitted with its branch: a point
    // left there by a rewrite is no synchronisation point of this code.
    const bool sync = op_flag_sync(op.flags) && !cstate->emitting_delay_slot;
    // The sync label comes first, so the before-observer and the counters also run for code
    // arriving there.
    if (sync) {
        emit_sync_point(cstate, index);
    }
    if (observed) {
        mipsrec_rec_observed_store(cstate, block, index, STORE_OBSERVER_BEFORE);
    }
    // Each way into the code, the block start or a sync point, counts as one compiled entry.
    if (index == 0 || sync) {
        mipsrec_emit_increment_dispatch_counter(jit, MIPSREC_STATE_FIELD(stats.compiled_entries));
    }
    mipsrec_emit_increment_dispatch_counter(jit, MIPSREC_STATE_FIELD(stats.compiled_instructions));

    // An all-zero word emits nothing but is still counted.
    if (op.word != 0) {
        or_unknown(rec_standard[op_primary(op.word)])(cstate, block, index);
    }
    mipsrec_free_regs(cstate->reg_cache);

    if (observed) {
        mipsrec_rec_observed_store(cstate, block, index, STORE_OBSERVER_AFTER);
    }
    const bool branch_with_slot = has_delay_slot(op.word) && real_delay_slot(block, index);
    // After a branch with a real slot, the slot's hints are applied here because the branch
    // emitted the slot itself.
    mipsrec_do_early_unload(cstate, block, uint16_t(branch_with_slot ? index + 1 : index));
    cstate->ds_in_place = false;
}

void mipsrec_emit_end_of_block(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, uint16_t reg_new_pc,
                               uint32_t imm, uint16_t ra_reg, uint32_t link, bool update_cycles) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_regcache* cache = cstate->reg_cache;
    const mipsrec_opcode& op = rec_op(block, index);
    uint32_t cycles = uint32_t(cstate->cycles) + cycles_of(cstate, op.word);

    // If the link register is also the jump register, the next pc is read first and the link
    // written after, so the jump uses the old value.
    if (link && ra_reg != reg_new_pc) {
        update_ra_register(cstate, block, ra_reg, link);
    }
    if (reg_new_pc == kNoRegister) {
        mipsrec_load_next_pc_imm(cache, jit, block->pc, imm);
    } else {
        mipsrec_load_next_pc(cache, jit, reg_new_pc);
    }
    if (link && ra_reg == reg_new_pc) {
        update_ra_register(cstate, block, ra_reg, link);
    }

    // Local branches emit their slot in place in rec_b, and a no-DS branch's slot runs before it.
    const bool emits_slot = has_delay_slot(op.word) && !op_flag_no_ds(op.flags) && !op_flag_local_branch(op.flags);
    if (emits_slot && real_delay_slot(block, index)) {
        rec_delay_slot(cstate, block, uint16_t(index + 1));
        cycles += cycles_of(cstate, rec_op(block, index + 1).word);
    }

    mipsrec_clean_regs(cache, jit);
    rec_store_movi(cstate);
    if (update_cycles) {
        jit_subtract_cycles(jit, cycles);
    }

    const mipsrec_opcode* slot = nullptr;
    // The slot sits before a no-DS branch and after any other; a branch ending the block without
    // no-DS has none.
    if (has_delay_slot(op.word) && (op_flag_no_ds(op.flags) || real_delay_slot(block, index))) {
        slot = op_flag_no_ds(op.flags) ? &rec_op(block, index - 1) : &rec_op(block, index + 1);
    }
    // A load in the slot with its delayed value pending hands its rt to the check; slots emitted
    // in place never do.
    if (slot && op_flag_load_delay(slot->flags) && opcode_has_load_delay(slot->word) && !cstate->ds_in_place) {
        mipsrec_jump_to_ds_check(cstate, op_rt(slot->word));
    } else {
        // Only an immediate next pc can take the direct LUT jump.
        mipsrec_jump_to_known_eob(cstate, reg_new_pc == kNoRegister, imm);
    }
    mipsrec_regcache_reset(cache);
}

void mipsrec_emit_fall_through(mipsrec_cstate* cstate, const mipsrec_block* block) {
    Assembler& jit = rec_jit(cstate);
    // The address after the last instruction: a block at 0x80010000 with 8 opcodes continues at
    // 0x80010020.
    const uint32_t next_pc = block->pc + 4u * block->opcode_count;
    mipsrec_clean_regs(cstate->reg_cache, jit);
    rec_store_movi(cstate);
    mipsrec_load_next_pc_imm(cstate->reg_cache, jit, block->pc, next_pc);
    flush_cycles(cstate);
    mipsrec_jump_to_known_eob(cstate, true, next_pc);
    mipsrec_regcache_reset(cstate->reg_cache);
}

void rec_exit_early(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, uint32_t exit_flags,
                    uint32_t pc) {
    Assembler& jit = rec_jit(cstate);
    // Ends the run at once: target_cycle loses the R0 cycles left, current_cycle is set to match
    // and R0 is zeroed, so with target 1000 and R0 300 both become 700.
    jit.or_(jit_state_u32(MIPSREC_STATE_FIELD(exit_flags)), exit_flags);
    jit.mov(eax, jit_state_u32(MIPSREC_STATE_FIELD(target_cycle)));
    jit.sub(eax, R0.r32());
    jit.mov(jit_state_u32(MIPSREC_STATE_FIELD(target_cycle)), eax);
    jit.mov(jit_state_u32(MIPSREC_STATE_FIELD(current_cycle)), eax);
    jit.xor_(R0.r32(), R0.r32());
    mipsrec_emit_end_of_block(cstate, block, index, kNoRegister, pc, 0, 0, true);
}

void mipsrec_emit_jump_to_interpreter(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_clean_regs(cstate->reg_cache, jit);
    rec_store_movi(cstate);
    // The interpreter entry takes the instruction's pc in V0 and the block pointer in V1.
    jit.mov(V0.r32(), block->pc + 4u * index);
    jit.mov(V1, reinterpret_cast<uint64_t>(block));
    jit_subtract_cycles(jit, uint32_t(cstate->cycles));
    jit_jump_to_entry(jit, MIPSREC_ENTRY(interpreter));
    mipsrec_regcache_reset(cstate->reg_cache);
}
