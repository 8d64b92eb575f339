/*
 * Answers, from a raw instruction word and the flag words of an opcode list, which registers an
 * instruction reads and writes, whether it touches memory, branches or changes nothing, and where
 * a register's value is next used. Register sets are 64-bit masks with GPRs in bits 0-31, LO in
 * bit 32 and HI in bit 33; the per-register queries, is_nop and the list scans all go through
 * opcode_read_mask and opcode_write_mask. Memory instructions are classed first through the access
 * table, everything else by primary opcode and funct. The scans give up, with -1 or false, at
 * entries they cannot see past, such as SYNC-flagged ones.
 */
#include "mipsrec/opcode.h"

namespace {

// LO's destination comes from the rd field and HI's from bits 6-10, and a zero field means the
// real LO or HI register. A plain mult(a0, a1) has both fields 0, so the mask is bits 32 and 33;
// with rd = 2 the low half goes to v0 instead and the mask is bits 2 and 33.
uint64_t mult_div_writes(uint32_t word) {
    const uint32_t lo = op_rd(word), hi = op_hi_dest(word);
    return reg_bit(lo ? lo : REG_LO) | reg_bit(hi ? hi : REG_HI);
}

// Only rs values below 16 count, so CP0_RFE (rs 16) and the other coprocessor operations are not
// moves.
bool is_cop_move(uint32_t word) {
    const uint32_t op = op_primary(word);
    return (op == OP_CP0 || op == OP_CP2) && op_rs(word) < 16;
}

// The all-zero word is the canonical NOP and reads nothing, although it decodes as SLL r0, r0, 0.
// Immediate shifts read only rt; variable shifts, ALU forms, MULT and DIV take the default and
// read both rs and rt.
uint64_t special_read_mask(uint32_t word) {
    const uint64_t rs = reg_bit(op_rs(word)), rt = reg_bit(op_rt(word));
    switch (op_funct(word)) {
        case SP_SLL:
            return word == 0 ? 0 : rt;
        case SP_SRL:
        case SP_SRA:
            return rt;
        case SP_JR:
        case SP_JALR:
        case SP_MTHI:
        case SP_MTLO:
            return rs;
        case SP_SYSCALL:
        case SP_BREAK:
            return 0;
        case SP_MFHI:
            return reg_bit(REG_HI);
        case SP_MFLO:
            return reg_bit(REG_LO);
        default:
            return rs | rt;
    }
}

// JALR, MFHI, MFLO and the ALU forms write rd through the default; a zero rd yields bit 0, which
// is how is_nop spots results thrown into r0.
uint64_t special_write_mask(uint32_t word) {
    const uint64_t rd = reg_bit(op_rd(word));
    switch (op_funct(word)) {
        case SP_SLL:
            return word == 0 ? 0 : rd;
        case SP_JR:
        case SP_SYSCALL:
        case SP_BREAK:
            return 0;
        case SP_MTHI:
            return reg_bit(REG_HI);
        case SP_MTLO:
            return reg_bit(REG_LO);
        case SP_MULT:
        case SP_MULTU:
        case SP_DIV:
        case SP_DIVU:
            return mult_div_writes(word);
        default:
            return rd;
    }
}

// Recognises forms that leave every register unchanged. For example addu(t0, t0, zero) and or_(t1,
// zero, t1) are NOPs, while subu(t0, zero, t0) is not, since it negates t0.
bool special_is_nop(uint32_t word) {
    const uint32_t rs = op_rs(word), rt = op_rt(word), rd = op_rd(word);
    switch (op_funct(word)) {
        case SP_SLL:
        case SP_SRL:
        case SP_SRA:
            return rd == rt && op_sa(word) == 0;
        case SP_MFHI:
        case SP_MFLO:
            return rd == 0;
        case SP_ADD:
        case SP_ADDU:
            return (rt == 0 && rd == rs) || (rs == 0 && rd == rt);
        case SP_SUB:
        case SP_SUBU:
            return rt == 0 && rd == rs;
        case SP_AND:
            return rd == rs && rs == rt;
        case SP_OR:
            return (rt == 0 && rd == rs) || (rd == rt && (rs == 0 || rs == rd));
        default:
            return false;
    }
}

// A GPR store reads the value it writes; a partial or merged GPR load reads
// the register it merges into.
bool access_reads_rt(const mipsrec_access_info& access) {
    return !access.cop2 && (access.store || access.partial || access.merged);
}

}  // namespace

// Every memory access reads rs as its base; rt is added for stores and for partial or merged
// loads, but never for LWC2 or SWC2, whose rt names a COP2 register. Other words go to the primary
// switch, whose default of rs covers the immediate ALU forms, BLEZ, BGTZ and the REGIMM branches.
uint64_t opcode_read_mask(uint32_t word) {
    const uint64_t rs = reg_bit(op_rs(word)), rt = reg_bit(op_rt(word));
    if (const mipsrec_access_info& access = opcode_access(word); access.bytes) {
        return access_reads_rt(access) ? rs | rt : rs;
    }
    switch (op_primary(word)) {
        case OP_SPECIAL:
            return special_read_mask(word);
        case OP_J:
        case OP_JAL:
        case OP_LUI:
        case OP_UNSERVED:
            return 0;
        case OP_BEQ:
            // BEQ of a register with itself is taken without looking at any register, e.g.
            // beq(zero, zero, off).
            return op_rs(word) == op_rt(word) ? 0 : rs | rt;
        case OP_BNE:
            return rs | rt;
        case OP_CP0:
        case OP_CP2:
            return is_cop_move(word) && (op_rs(word) == CP_MTC || op_rs(word) == CP_CTC) ? rt : 0;
        default:
            return rs;
    }
}

// A memory access writes a GPR only when it is a GPR load, so stores and LWC2 give 0.
uint64_t opcode_write_mask(uint32_t word) {
    const uint64_t rt = reg_bit(op_rt(word));
    if (opcode_access(word).bytes) {
        return is_gpr_load(word) ? rt : 0;
    }
    switch (op_primary(word)) {
        case OP_SPECIAL:
            return special_write_mask(word);
        case OP_REGIMM:
            return op_rt(word) == RI_BLTZAL || op_rt(word) == RI_BGEZAL ? reg_bit(31) : 0;
        case OP_JAL:
            return reg_bit(31);
        case OP_ADDI:
        case OP_ADDIU:
        case OP_SLTI:
        case OP_SLTIU:
        case OP_ANDI:
        case OP_ORI:
        case OP_XORI:
        case OP_LUI:
            return rt;
        case OP_CP0:
        case OP_CP2:
            return is_cop_move(word) && (op_rs(word) == CP_MFC || op_rs(word) == CP_CFC) ? rt : 0;
        // The META multiplies name their LO and HI destinations the same way as SPECIAL MULT,
        // through rd and bits 6-10.
        case OP_META_MULT2:
        case OP_META_MULTU2:
            return mult_div_writes(word);
        case OP_META:
            return reg_bit(op_rd(word));
        default:
            return 0;
    }
}

bool opcode_reads_register(uint32_t word, uint32_t reg) { return opcode_read_mask(word) & reg_bit(reg); }

bool opcode_writes_register(uint32_t word, uint32_t reg) { return opcode_write_mask(word) & reg_bit(reg); }

bool is_gpr_load(uint32_t word) {
    const mipsrec_access_info& access = opcode_access(word);
    return access.bytes && !access.store && !access.cop2;
}

// A load into r0 discards its result, so nothing is left pending for the next instruction. Besides
// GPR loads, MFC and CFC from either coprocessor also count.
bool opcode_has_load_delay(uint32_t word) {
    if (op_rt(word) == 0) {
        return false;
    }
    return is_gpr_load(word) || (is_cop_move(word) && (op_rs(word) == CP_MFC || op_rs(word) == CP_CFC));
}

bool opcode_is_load(uint32_t word) { return opcode_access(word).bytes && !opcode_access(word).store; }

bool opcode_is_store(uint32_t word) { return opcode_access(word).store; }

bool opcode_is_io(uint32_t word) { return opcode_access(word).bytes; }

bool opcode_is_mfc(uint32_t word) { return is_cop_move(word) && (op_rs(word) == CP_MFC || op_rs(word) == CP_CFC); }

// Gives the access width in bits, e.g. 16 for LH or SH; words that do not touch memory report 32.
uint32_t opcode_get_io_size(uint32_t word) {
    const uint32_t bytes = opcode_access(word).bytes;
    return bytes ? 8 * bytes : 32;
}

// Primary opcodes 1 to 7 are REGIMM, J, JAL, BEQ, BNE, BLEZ and BGTZ.
bool has_delay_slot(uint32_t word) {
    const uint32_t op = op_primary(word);
    if (op == OP_SPECIAL) {
        return op_funct(word) == SP_JR || op_funct(word) == SP_JALR;
    }
    return op >= OP_REGIMM && op <= OP_BGTZ;
}

bool is_conditional_branch(uint32_t word) {
    const uint32_t op = op_primary(word);
    return op == OP_REGIMM || (op >= OP_BEQ && op <= OP_BGTZ);
}

bool is_mult_div(uint32_t word) {
    const uint32_t op = op_primary(word);
    if (op == OP_META_MULT2 || op == OP_META_MULTU2) {
        return true;
    }
    return op == OP_SPECIAL && op_funct(word) >= SP_MULT && op_funct(word) <= SP_DIVU;
}

bool is_delay_slot(const mipsrec_opcode* list, uint32_t index) {
    return index > 0 && has_delay_slot(list[index - 1].word) && !op_flag_no_ds(list[index - 1].flags);
}

// index must name a branch. With OP_FLAG_NO_DS its slot instruction is the entry before it (so
// index must be above 0), which is also why is_delay_slot does not count the entry after such a
// branch; otherwise the slot is the entry after it, which the caller must ensure exists.
mipsrec_opcode* get_delay_slot(mipsrec_opcode* list, uint32_t index) {
    return op_flag_no_ds(list[index].flags) ? &list[index - 1] : &list[index + 1];
}

// Branch offsets count words from the delay slot, so the target's index is index + 1 + offset: at
// index 3 an offset of -4 gives index 0. The 64-bit sum keeps a negative target from wrapping to a
// large unsigned value.
bool is_local_branch(const mipsrec_block* block, uint32_t index) {
    const uint32_t word = block->opcode_list->ops[index].word;
    if (!is_conditional_branch(word)) {
        return false;
    }
    const int64_t target = int64_t(index) + 1 + op_simm(word);
    return target >= 0 && target < block->opcode_count;
}

// Bit 3 also means OP_FLAG_LOAD_DELAY and OP_FLAG_NO_LO, so the flag counts only on an instruction
// with a delay slot.
bool should_emulate(const mipsrec_opcode* op) { return op_flag_emulate_branch(op->flags) && has_delay_slot(op->word); }

// Besides jumps, counts branches whose condition cannot fail: BEQ of a register with itself, BLEZ
// with rs equal to rt (blez(zero, off) as mips::blez encodes it), and BGEZ or BGEZAL on r0.
bool is_unconditional_jump(uint32_t word) {
    switch (op_primary(word)) {
        case OP_SPECIAL:
            return op_funct(word) == SP_JR || op_funct(word) == SP_JALR;
        case OP_J:
        case OP_JAL:
            return true;
        case OP_BEQ:
        case OP_BLEZ:
            return op_rs(word) == op_rt(word);
        case OP_REGIMM:
            return (op_rt(word) == RI_BGEZ || op_rt(word) == RI_BGEZAL) && op_rs(word) == 0;
        default:
            return false;
    }
}

// An MTC0 or CTC0 to COP0 register 12 or 13 is treated like SYSCALL, so reg_is_dead stops at it as
// well.
bool is_syscall(uint32_t word) {
    if (op_primary(word) == OP_SPECIAL) {
        return op_funct(word) == SP_SYSCALL;
    }
    return op_primary(word) == OP_CP0 && (op_rs(word) == CP_MTC || op_rs(word) == CP_CTC) &&
           (op_rd(word) == 12 || op_rd(word) == 13);
}

// An instruction that writes r0 counts as a NOP, except GPR loads, MFC0 and JALR, which still
// jumps. BNE or BGTZ with offset 1 land after the delay slot whether taken or not; BNE of a
// register with itself and BGTZ on r0 are never taken. The zero word reaches special_is_nop as SLL
// r0, r0, 0.
bool is_nop(uint32_t word) {
    const uint32_t op = op_primary(word);
    if (opcode_writes_register(word, 0)) {
        const bool mfc0 = op == OP_CP0 && op_rs(word) == CP_MFC;
        const bool jalr = op == OP_SPECIAL && op_funct(word) == SP_JALR;
        return !(is_gpr_load(word) || mfc0 || jalr);
    }
    switch (op) {
        case OP_SPECIAL:
            return special_is_nop(word);
        case OP_BNE:
            return op_simm(word) == 1 || op_rs(word) == op_rt(word);
        case OP_BGTZ:
            return op_simm(word) == 1 || op_rs(word) == 0;
        case OP_ADDI:
        case OP_ADDIU:
        case OP_ORI:
            return op_rs(word) == op_rt(word) && op_imm(word) == 0;
        default:
            return false;
    }
}

// Tells only whether the word has the layout with an rd field (SPECIAL or META), not whether it
// writes rd; JR also returns true.
bool op_writes_rd(uint32_t word) { return op_primary(word) == OP_SPECIAL || op_primary(word) == OP_META; }

// Returns the first index from from onward that reads reg, or -1 when from is out of range or
// SYNC-flagged, or a later SYNC entry, a write to reg, a delay slot or an OP_FLAG_NO_DS branch
// comes first. Reads are tested before these stops, so an entry that reads and overwrites reg, or
// a delay slot that reads it, is still returned.
int find_next_reader(const mipsrec_opcode* list, uint32_t count, uint32_t from, uint32_t reg) {
    if (from >= count || op_flag_sync(list[from].flags)) {
        return -1;
    }
    for (uint32_t i = from; i < count; ++i) {
        const mipsrec_opcode& op = list[i];
        if (i > from && op_flag_sync(op.flags)) {
            return -1;
        }
        if (opcode_reads_register(op.word, reg)) {
            return int(i);
        }
        if ((has_delay_slot(op.word) && op_flag_no_ds(op.flags)) || is_delay_slot(list, i) ||
            opcode_writes_register(op.word, reg)) {
            return -1;
        }
    }
    return -1;
}

// Walks back from index - 1 to the nearest writer of reg; it gives -1 if index or any entry passed
// is SYNC-flagged, any passed entry has a delay slot or reads reg, or the writer is a delay slot.
// The writer is tested before its own flags, so a SYNC-flagged writer is still returned. index
// must lie inside the list.
int find_prev_writer(const mipsrec_opcode* list, uint32_t index, uint32_t reg) {
    if (op_flag_sync(list[index].flags)) {
        return -1;
    }
    for (int i = int(index) - 1; i >= 0; --i) {
        const mipsrec_opcode& op = list[i];
        if (opcode_writes_register(op.word, reg)) {
            return is_delay_slot(list, uint32_t(i)) ? -1 : i;
        }
        if (op_flag_sync(op.flags) || has_delay_slot(op.word) || opcode_reads_register(op.word, reg)) {
            return -1;
        }
    }
    return -1;
}

// The instruction at index itself counts for where the flow goes next: after
// a branch the register must be dead on the taken path as well.
bool reg_is_dead(const mipsrec_opcode* list, uint32_t count, uint32_t index, uint32_t reg) {
    // True only when a later write precedes any read; reaching the list's end, SYSCALL, BREAK or
    // an OP_FLAG_NO_DS branch gives false. At a branch the delay slot decides: dead only if it
    // writes reg without reading it and is not a flagged delayed load of any register. E.g. for
    // [addu(t0, a0, a1), addiu(t0, t1, 1)], t0 at index 0 is dead.
    if (op_flag_sync(list[index].flags) || is_delay_slot(list, index)) {
        return false;
    }
    for (uint32_t i = index; i < count; ++i) {
        const uint32_t word = list[i].word;
        if (i > index && opcode_reads_register(word, reg)) {
            return false;
        }
        if (i > index && opcode_writes_register(word, reg)) {
            return true;
        }
        // The caller sees every register where the run stops (BREAK too).
        if (is_syscall(word) || (op_primary(word) == OP_SPECIAL && op_funct(word) == SP_BREAK)) {
            return false;
        }
        if (has_delay_slot(word)) {
            if (op_flag_no_ds(list[i].flags) || i + 1 >= count) {
                return false;
            }
            const mipsrec_opcode& slot = list[i + 1];
            if (opcode_reads_register(slot.word, reg)) {
                return false;
            }
            // A held-back load writes only after the target's first
            // instruction, which still sees the old value.
            if (op_flag_load_delay(slot.flags) && opcode_has_load_delay(slot.word)) {
                return false;
            }
            return opcode_writes_register(slot.word, reg);
        }
    }
    return false;
}

// Zero words are skipped; flags, branches and delay slots play no part in these range checks.
bool reg_is_read(const mipsrec_opcode* list, uint32_t first, uint32_t end, uint32_t reg) {
    for (uint32_t i = first; i < end; ++i) {
        if (list[i].word && opcode_reads_register(list[i].word, reg)) {
            return true;
        }
    }
    return false;
}

bool reg_is_written(const mipsrec_opcode* list, uint32_t first, uint32_t end, uint32_t reg) {
    for (uint32_t i = first; i < end; ++i) {
        if (list[i].word && opcode_writes_register(list[i].word, reg)) {
            return true;
        }
    }
    return false;
}

bool reg_is_read_or_written(const mipsrec_opcode* list, uint32_t first, uint32_t end, uint32_t reg) {
    return reg_is_read(list, first, end, reg) || reg_is_written(list, first, end, reg);
}
