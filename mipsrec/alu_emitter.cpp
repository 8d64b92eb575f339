// Arithmetic, logic, shifts, multiply and divide, the meta-opcodes and the
// COP0 and COP2 moves. Host sequences work on 32-bit registers: their results
// are zero-extended, and a result known to be non-negative is also declared
// sign-extended.

#include "mipsrec/access.h"
#include "mipsrec/code_emitter.h"

namespace {

using namespace asmjit::x86;
using mipsrec_host::T0;
using mipsrec_host::T1;
using mipsrec_host::T2;

// Host results are zero-extended 32-bit values. A value whose bit 31 is also clear reads the same
// whether zero- or sign-extended to 64 bits, so it carries both flags.
constexpr uint8_t kZero = EXT_ZERO;
constexpr uint8_t kNonNegative = EXT_SIGN | EXT_ZERO;

// The host registers of a two-operand form. They can be the same register when the source was
// handed over to the destination.
struct operands {
    mipsrec_host_reg source;
    mipsrec_host_reg dest;
};

mipsrec_regcache* cache_of(mipsrec_cstate* cstate) { return cstate->reg_cache; }

// True when the opcode's hint says the register's value is not needed after this opcode, so its
// host register may be taken over.
bool frees_source(uint32_t flags, uint32_t hint_shift) {
    const uint32_t hint = op_flag_reg_hint(flags, hint_shift);
    return hint == REG_HINT_UNLOAD || hint == REG_HINT_DISCARD;
}

// Source and destination of a two-operand form: when the source dies here,
// its host register becomes the destination's and no copy is needed.
operands rec_alloc_rs_rd(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, uint16_t rs,
                         uint32_t rs_hint_shift, uint16_t rd, uint8_t in_flags, uint8_t out_flags) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_regcache* cache = cache_of(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const mipsrec_host_reg source = mipsrec_alloc_reg_in(cache, jit, rs, in_flags);
    // $zero is never remapped. A source that already is the destination needs no hand-over. The rs
    // < 32 test keeps any register numbered 32 or above (such as a HI or LO source from
    // rec_alu_mv_lo_hi) in its own host register.
    if (rs != 0 && rs != rd && rs < 32 && frees_source(op.flags, rs_hint_shift)) {
        const bool discard = op_flag_reg_hint(op.flags, rs_hint_shift) == REG_HINT_DISCARD;
        // The source's host register is renamed to rd. The discard flag passes on whether the hint
        // was DISCARD rather than UNLOAD.
        mipsrec_remap_reg(cache, jit, source, rd, discard);
        mipsrec_set_reg_out_flags(cache, source, out_flags);
        return {source, source};
    }
    // Otherwise rd gets its own host register, and the caller must copy the source into it.
    return {source, mipsrec_alloc_reg_out(cache, jit, rd, out_flags)};
}

// dest = source, unless they are one register.
void copy_into(Assembler& jit, const operands& r) {
    // This skips a self-move when the allocator already gave both the same host register.
    if (r.dest.id() != r.source.id()) {
        jit.mov(r.dest.r32(), r.source.r32());
    }
}

enum class alu {
    add,
    sub,
    and_,
    or_,
    xor_,
    nor,
    slt,
    sltu
};

// slt and sltu emit nothing here. rec_alu_special handles them on its compare path before it would
// reach this switch.
void emit_alu(Assembler& jit, alu kind, const Gpd& d, const Gpd& t) {
    switch (kind) {
        case alu::add:
            jit.add(d, t);
            break;
        case alu::sub:
            jit.sub(d, t);
            break;
        case alu::and_:
            jit.and_(d, t);
            break;
        case alu::or_:
            jit.or_(d, t);
            break;
        case alu::xor_:
            jit.xor_(d, t);
            break;
        // x86 has no NOR, so it is OR followed by NOT in place: 0x0F nor 0xF0 gives not(0xFF) =
        // 0xFFFFFF00.
        case alu::nor:
            jit.or_(d, t);
            jit.not_(d);
            break;
        default:
            break;
    }
}

// The three-register forms: rd = rs op rt.
void rec_alu_special(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, alu kind) {
    Assembler& jit = rec_jit(cstate);
    const uint32_t w = rec_op(block, index).word;
    const uint16_t rs = uint16_t(op_rs(w)), rt = uint16_t(op_rt(w)), rd = uint16_t(op_rd(w));
    // Writes to $zero are dropped entirely, so neither operand is loaded.
    if (rd == 0) {
        return;
    }
    // A comparison yields only 0 or 1, so its destination is declared non-negative.
    const bool compare = kind == alu::slt || kind == alu::sltu;
    const mipsrec_host_reg t = mipsrec_alloc_reg_in(cache_of(cstate), jit, rt, 0);
    const operands r =
        rec_alloc_rs_rd(cstate, block, index, rs, OP_FLAG_REG_RS_SHIFT, rd, 0, compare ? kNonNegative : kZero);
    const Gpd s32 = r.source.r32(), d32 = r.dest.r32(), t32 = t.r32();
    // cmp reads both sources before movzx writes d. Because of that, this path needs no temporary
    // even when rd is rs or rt.
    if (compare) {
        jit.cmp(s32, t32);
        jit.set(kind == alu::slt ? CondCode::kSignedLT : CondCode::kUnsignedLT, al);
        jit.movzx(d32, al);
        return;
    }
    // Example: SUBU $2, $3, $2. Copying $3 into $2's host register first would lose $2 before the
    // subtract reads it, so eax carries the result instead.
    if (d32.id() == t32.id() && d32.id() != s32.id()) {
        // rd is rt: compute aside so that rt is read before it is replaced.
        jit.mov(eax, s32);
        emit_alu(jit, kind, eax, t32);
        jit.mov(d32, eax);
        return;
    }
    // This is the common case: d is either s itself or a register distinct from t, so overwriting
    // d with s is harmless.
    copy_into(jit, r);
    emit_alu(jit, kind, d32, t32);
}

enum class shift {
    sll,
    srl,
    sra
};

void emit_shift(Assembler& jit, shift kind, const Gpd& d, uint32_t amount) {
    switch (kind) {
        case shift::sll:
            jit.shl(d, amount);
            break;
        case shift::srl:
            jit.shr(d, amount);
            break;
        // sra falls to the default.
        default:
            jit.sar(d, amount);
            break;
    }
}

void emit_shift_cl(Assembler& jit, shift kind, const Gpd& d) {
    switch (kind) {
        case shift::sll:
            jit.shl(d, cl);
            break;
        case shift::srl:
            jit.shr(d, cl);
            break;
        // Counts are taken from cl, as x86 variable shifts require.
        default:
            jit.sar(d, cl);
            break;
    }
}

// SLL, SRL, SRA: rd = rt shifted by the shift amount.
void rec_alu_shift(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, shift kind) {
    const uint32_t w = rec_op(block, index).word;
    const uint16_t rt = uint16_t(op_rt(w)), rd = uint16_t(op_rd(w));
    const uint32_t amount = op_sa(w);
    if (rd == 0) {
        return;
    }
    // A logical right shift by 1 to 31 clears bit 31, so the result is non-negative. SLL, SRA and
    // a zero SRL amount can leave bit 31 set.
    const uint8_t out = kind == shift::srl && amount > 0 ? kNonNegative : kZero;
    const operands r = rec_alloc_rs_rd(cstate, block, index, rt, OP_FLAG_REG_RT_SHIFT, rd, 0, out);
    copy_into(rec_jit(cstate), r);
    // A zero amount leaves only the copy. This is also how a plain register move encoded as SLL
    // comes out.
    if (amount) {
        emit_shift(rec_jit(cstate), kind, r.dest.r32(), amount);
    }
}

// SLLV, SRLV, SRAV: rd = rt shifted by rs & 31 (the host masks the count alike).
void rec_alu_shiftv(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, shift kind) {
    Assembler& jit = rec_jit(cstate);
    const uint32_t w = rec_op(block, index).word;
    const uint16_t rs = uint16_t(op_rs(w)), rt = uint16_t(op_rt(w)), rd = uint16_t(op_rd(w));
    if (rd == 0) {
        return;
    }
    // The count goes to ecx before rt and rd are allocated. The shift then reads cl whatever
    // registers those get.
    const mipsrec_host_reg amount = mipsrec_alloc_reg_in(cache_of(cstate), jit, rs, 0);
    jit.mov(ecx, amount.r32());
    // The result is declared only zero-extended even for SRLV, because a count of 0 can leave bit
    // 31 set.
    const operands r = rec_alloc_rs_rd(cstate, block, index, rt, OP_FLAG_REG_RT_SHIFT, rd, 0, kZero);
    copy_into(jit, r);
    emit_shift_cl(jit, kind, r.dest.r32());
}

// ADDI, ADDIU, SLTI, SLTIU: rt = rs op the sign-extended immediate.
void rec_alu_imm(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool compare, CondCode less) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const uint16_t rs = uint16_t(op_rs(op.word)), rt = uint16_t(op_rt(op.word));
    const int32_t imm = op_simm(op.word);
    if (rt == 0) {
        return;
    }
    // With $zero as source, or when the flag marks the second half of a split constant, the result
    // is a known constant and is emitted through rec_movi instead of host arithmetic.
    if (!compare && (rs == 0 || op_flag_movi(op.flags))) {
        // The upper half comes from movi_temp[rt], saved by the partner LUI. Example: LUI 0x8001
        // then ADDIU -4 gives 0x80010000 + 0xFFFFFFFC, wrapping to 0x8000FFFC.
        const uint32_t base = op_flag_movi(op.flags) ? uint32_t(cstate->movi_temp[rt]) << 16 : 0;
        rec_movi(cstate, block, rt, base + uint32_t(imm));
        return;
    }
    const operands r =
        rec_alloc_rs_rd(cstate, block, index, rs, OP_FLAG_REG_RS_SHIFT, rt, 0, compare ? kNonNegative : kZero);
    if (compare) {
        // The immediate is compared sign-extended in both forms. Only the condition code chosen by
        // the caller makes SLTIU an unsigned compare.
        jit.cmp(r.source.r32(), imm);
        jit.set(less, al);
        jit.movzx(r.dest.r32(), al);
    } else if (r.dest.id() == r.source.id()) {
        jit.add(r.dest.r32(), imm);
    } else {
        jit.lea(r.dest.r32(), dword_ptr(r.source, imm));
    }
}

// ORI, XORI with the zero-extended immediate.
void rec_alu_or_xor(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool is_or) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const uint16_t rs = uint16_t(op_rs(op.word)), rt = uint16_t(op_rt(op.word));
    const uint32_t imm = op_imm(op.word);
    if (rt == 0) {
        return;
    }
    // Only ORI joins a split constant. XORI always computes from rs.
    if (is_or && op_flag_movi(op.flags)) {
        // The saved upper half is ORed with the zero-extended low half. Example: 0x1F80 and 0x1070
        // give 0x1F801070.
        rec_movi(cstate, block, rt, (uint32_t(cstate->movi_temp[rt]) << 16) | imm);
        return;
    }
    const operands r = rec_alloc_rs_rd(cstate, block, index, rs, OP_FLAG_REG_RS_SHIFT, rt, 0, kZero);
    copy_into(jit, r);
    if (is_or) {
        jit.or_(r.dest.r32(), imm);
    } else {
        jit.xor_(r.dest.r32(), imm);
    }
}

// MFHI, MFLO, MTHI, MTLO: a register copy.
void rec_alu_mv_lo_hi(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, uint16_t source,
                      uint16_t dest) {
    if (dest == 0) {
        return;
    }
    // HI and LO sources have no register hint in the opcode's flags, so a hint shift of 0 is
    // passed for them.
    const uint32_t shift = source < 32 ? OP_FLAG_REG_RS_SHIFT : 0;
    const operands r = rec_alloc_rs_rd(cstate, block, index, source, shift, dest, 0, kZero);
    copy_into(rec_jit(cstate), r);
}

// A nonzero rd field names an explicit destination for the low word. Without one, the result goes
// to LO.
uint16_t get_mult_div_lo(uint32_t word) { return uint16_t(op_rd(word) ? op_rd(word) : REG_LO); }

// The same applies to HI with the field read by op_hi_dest.
uint16_t get_mult_div_hi(uint32_t word) { return uint16_t(op_hi_dest(word) ? op_hi_dest(word) : REG_HI); }

// LO from eax and HI from edx, each unless dead.
void store_lo_hi(mipsrec_cstate* cstate, uint32_t word, uint32_t flags) {
    Assembler& jit = rec_jit(cstate);
    // A half marked dead by the opcode's flags is never written, so its host register is not even
    // allocated.
    if (!op_flag_no_lo(flags)) {
        const mipsrec_host_reg lo = mipsrec_alloc_reg_out(cache_of(cstate), jit, get_mult_div_lo(word), kZero);
        jit.mov(lo.r32(), eax);
    }
    if (!op_flag_no_hi(flags)) {
        const mipsrec_host_reg hi = mipsrec_alloc_reg_out(cache_of(cstate), jit, get_mult_div_hi(word), kZero);
        jit.mov(hi.r32(), edx);
    }
}

// MULT, MULTU: one 32 x 32 -> 64-bit host multiply into edx:eax.
void rec_alu_mult(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool is_signed) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const mipsrec_host_reg s = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rs(op.word)), 0);
    const mipsrec_host_reg t = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rt(op.word)), 0);
    // The one-operand multiply takes its first factor from eax and leaves the 64-bit product in
    // edx:eax. store_lo_hi then reads those two registers.
    jit.mov(eax, s.r32());
    if (is_signed) {
        jit.imul(t.r32());
    } else {
        jit.mul(t.r32());
    }
    store_lo_hi(cstate, op.word, op.flags);
}

// DIV, DIVU. The signed division runs on the 64-bit sign-extended values, so
// 0x80000000 / -1 gives LO 0x80000000 and HI 0 without a host fault; a zero
// divisor gives the console's results (LO -1, or 1 for a negative dividend,
// 0xffffffff unsigned; HI the dividend).
void rec_alu_div(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool is_signed) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const mipsrec_host_reg s = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rs(op.word)), 0);
    const mipsrec_host_reg t = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rt(op.word)), 0);
    asmjit::Label by_zero = jit.newLabel(), done = jit.newLabel();
    if (is_signed) {
        jit.movsxd(T0, s.r32());
        jit.movsxd(T1, t.r32());
    } else {
        jit.mov(eax, s.r32());
        jit.mov(ecx, t.r32());
    }
    // When the flags mark the divisor as known nonzero, no test or zero branch is emitted. The
    // division is then done unconditionally.
    if (!op_flag_no_div_check(op.flags)) {
        // ecx is the register tested in both the signed and unsigned forms.
        jit.test(ecx, ecx);
        jit.jz(by_zero);
    }
    if (is_signed) {
        // cqo widens the 64-bit dividend into the pair used by the 128-by-64-bit idiv. The
        // quotient and remainder of 32-bit inputs fit their low halves.
        jit.cqo();
        jit.idiv(T1);
    } else {
        jit.xor_(edx, edx);
        jit.div(ecx);
    }
    if (!op_flag_no_div_check(op.flags)) {
        jit.jmp(done);
        jit.bind(by_zero);
        // HI takes the dividend unchanged.
        jit.mov(edx, s.r32());
        if (is_signed) {
            jit.mov(eax, s.r32());
            // sar gives 0 for a non-negative dividend and -1 for a negative one. NOT flips that,
            // and OR 1 turns 0xFFFFFFFF into itself and 0 into 1. Example: 5 gives LO 0xFFFFFFFF,
            // and -5 gives LO 1.
            jit.sar(eax, 31);
            jit.not_(eax);
            jit.or_(eax, 1);
        } else {
            jit.mov(eax, -1);
        }
        jit.bind(done);
    }
    store_lo_hi(cstate, op.word, op.flags);
}

// Each coprocessor register is a 4-byte slot in its bank. Example: cp0 register 12 sits 48 bytes
// past the bank's start.
uint32_t rec_cop_offset(size_t field, uint32_t reg) { return uint32_t(field + 4 * reg); }

uint32_t cp0_offset(uint32_t reg) { return rec_cop_offset(MIPSREC_STATE_FIELD(regs.cp0), reg); }

uint32_t cp2d_i_offset(uint32_t reg) { return rec_cop_offset(MIPSREC_STATE_FIELD(regs.cp2d), reg); }

// Halfword registers are read from the start of their word slot. On the little-endian x86 host,
// that is their low 16 bits.
uint32_t cp2d_s_offset(uint32_t reg) { return cp2d_i_offset(reg); }

uint32_t cp2c_i_offset(uint32_t reg) { return rec_cop_offset(MIPSREC_STATE_FIELD(regs.cp2c), reg); }

uint32_t cp2c_s_offset(uint32_t reg) { return cp2c_i_offset(reg); }

// The destination of a COP register read: temp_reg when the read is held
// back past a branch, else rt; none for $zero.
uint16_t cop_read_destination(const mipsrec_cstate* cstate, const mipsrec_opcode& op) {
    return rec_holds_back(cstate, op) ? REG_TEMP : uint16_t(op_rt(op.word));
}

void rec_mfc0(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const mipsrec_opcode& op = rec_op(block, index);
    const uint16_t dest = cop_read_destination(cstate, op);
    // A direct read into $zero emits nothing.
    if (dest == 0) {
        return;
    }
    Assembler& jit = rec_jit(cstate);
    const mipsrec_host_reg d = mipsrec_alloc_reg_out(cache_of(cstate), jit, dest, kZero);
    // The cp0 word is loaded from the state straight into the destination's host register.
    jit.mov(d.r32(), jit_state_u32(cp0_offset(op_rd(op.word))));
}

// A COP register read through the host function: the callee writes rt, or
// temp_reg when the read is held back.
void rec_mfc(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    // Any cached copy of the register the callee writes is dealt with first, so a stale host value
    // cannot stand in for the callee's result.
    if (rec_holds_back(cstate, op)) {
        mipsrec_clean_reg_if_loaded(cache_of(cstate), jit, REG_TEMP, true);
        // In the held-back case, delay_slot_index in the state is cleared to 0 before the call.
        jit.mov(jit_state_u8(MIPSREC_STATE_FIELD(delay_slot_index)), 0);
    } else {
        mipsrec_clean_reg_if_loaded(cache_of(cstate), jit, uint16_t(op_rt(op.word)), true);
    }
    call_to_c_wrapper(cstate, mipsrec_mfc_cb, op.word);
}

bool is_status_or_cause(uint32_t word) {
    // These are cp0 registers 12 and 13. They are the ones whose writes rec_mtc0 sends here and
    // whose writes end the block.
    return op_primary(word) == OP_CP0 && (op_rd(word) == 12 || op_rd(word) == 13);
}

// A COP register write through the host function. A write to Status or Cause
// ends the block, so that the dispatcher sees a stop the write raised.
void rec_mtc(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_regcache* cache = cache_of(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    // The callee reads the written value from the state, so rt and the held-back temporary must be
    // current there before the call.
    mipsrec_clean_reg_if_loaded(cache, jit, uint16_t(op_rt(op.word)), false);
    mipsrec_clean_reg_if_loaded(cache, jit, REG_TEMP, false);
    call_to_c_wrapper(cstate, mipsrec_mtc_cb, op.word);
    // An opcode flagged with no delay slot keeps going in the same block even for Status or Cause.
    if (!is_status_or_cause(op.word) || op_flag_no_ds(op.flags)) {
        return;
    }
    // Execution resumes at the opcode after this one. Example: block pc 0x80010000 and index 3
    // give 0x80010010.
    const uint32_t next_pc = block->pc + 4u * (index + 1u);
    // Before leaving generated code, every cached register is freed and written back, and split
    // constants still pending are stored.
    mipsrec_free_regs(cache);
    mipsrec_clean_regs(cache, jit);
    rec_store_movi(cstate);
    mipsrec_load_next_pc_imm(cache, jit, block->pc, next_pc);
    // The exit charges the cycles counted so far plus this opcode's own. The count is then
    // restarted at minus this opcode's cost, so if that cost is counted again the total starts
    // from zero.
    jit_subtract_cycles(jit, uint32_t(cstate->cycles) + mipsrec_cycles_of_opcode(cstate->state, op.word));
    cstate->cycles = -int32_t(mipsrec_cycles_of_opcode(cstate->state, op.word));
    // With block_boundary set, the exit goes to end_of_block. Otherwise it jumps straight through
    // the lookup-table entry of next_pc.
    if (cstate->state->ops.block_boundary) {
        jit_jump_to_entry(jit, MIPSREC_ENTRY(end_of_block));
    } else {
        // This is the entry's offset inside the state: code_lut plus the slot index times the
        // entry size, which depends on lut_32bit.
        const size_t entry =
            MIPSREC_STATE_FIELD(code_lut) + lut_offset(next_pc) * lut_entry_size(cstate->state->lut_32bit);
        jit.lea(mipsrec_host::V1, ptr(mipsrec_host::V4, int32_t(entry)));
        jit_jump_to_entry(jit, MIPSREC_ENTRY(lut_load));
    }
    // Nothing falls through the jump, so the register cache starts empty for whatever is emitted
    // after it.
    mipsrec_regcache_reset(cache);
}

void rec_mtc0(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const uint32_t w = rec_op(block, index).word;
    const uint32_t reg = op_rd(w);
    // Writes to cp0 registers 1, 4, 8, 14 and 15 emit no code.
    if (reg == 1 || reg == 4 || reg == 8 || reg == 14 || reg == 15) {
        return;
    }
    // Status and Cause take the host function, which also tells the caller of
    // cache isolation and raises the interrupt check exactly as the
    // interpreter does.
    if (reg == 12 || reg == 13) {
        rec_mtc(cstate, block, index);
        return;
    }
    Assembler& jit = rec_jit(cstate);
    const mipsrec_host_reg value = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rt(w)), 0);
    // Any other cp0 register is stored straight from rt's host register into its state slot.
    jit.mov(jit_state_u32(cp0_offset(reg)), value.r32());
}

// COP2 data registers whose reads and writes are plain words, halfwords or
// the screen-XY mirror; the others take the host functions.
bool cp2d_inline_read(uint32_t reg) { return reg != 28 && reg != 29; }

// A data write to 15, 28, 30 or 31 takes the host function.
bool cp2d_inline_write(uint32_t reg) { return reg != 15 && reg != 28 && reg != 30 && reg != 31; }

// These data registers are read sign-extended from their low halfword.
bool cp2_signed_half(uint32_t reg) { return reg == 1 || reg == 3 || reg == 5 || (reg >= 8 && reg <= 11); }

// These data registers are read zero-extended from their low halfword, so the result is declared
// non-negative.
bool cp2_unsigned_half(uint32_t reg) { return reg == 7 || (reg >= 16 && reg <= 19); }

// These control registers are read and written sign-extended from their low halfword.
bool cp2c_half(uint32_t reg) {
    return reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
}

// When the state supplies a cop2_transfer callback, every MFC2, CFC2, MTC2 and CTC2 takes the host
// functions instead of inline code.
bool has_cop2_transfer(const mipsrec_cstate* cstate) { return cstate->state->ops.cop2_transfer != nullptr; }

void rec_cp2_do_mfc2(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool control) {
    const mipsrec_opcode& op = rec_op(block, index);
    const uint32_t reg = op_rd(op.word);
    // Control reads are all inline. Data reads of 28 and 29 call out.
    if (has_cop2_transfer(cstate) || (!control && !cp2d_inline_read(reg))) {
        rec_mfc(cstate, block, index);
        return;
    }
    const uint16_t dest = cop_read_destination(cstate, op);
    if (dest == 0) {
        return;
    }
    Assembler& jit = rec_jit(cstate);
    if (control) {
        const mipsrec_host_reg d = mipsrec_alloc_reg_out(cache_of(cstate), jit, dest, kZero);
        if (cp2c_half(reg)) {
            jit.movsx(d.r32(), word_ptr(mipsrec_host::V4, int32_t(cp2c_s_offset(reg))));
        } else {
            jit.mov(d.r32(), jit_state_u32(cp2c_i_offset(reg)));
        }
        return;
    }
    const bool unsigned_half = cp2_unsigned_half(reg);
    const mipsrec_host_reg d = mipsrec_alloc_reg_out(cache_of(cstate), jit, dest, unsigned_half ? kNonNegative : kZero);
    if (cp2_signed_half(reg)) {
        jit.movsx(d.r32(), word_ptr(mipsrec_host::V4, int32_t(cp2d_s_offset(reg))));
    } else if (unsigned_half) {
        jit.movzx(d.r32(), word_ptr(mipsrec_host::V4, int32_t(cp2d_s_offset(reg))));
    } else {
        // A read of register 15 takes register 14's word. Any other data register is a whole word.
        jit.mov(d.r32(), jit_state_u32(cp2d_i_offset(reg == 15 ? 14 : reg)));
    }
}

void rec_cp2_do_mtc2(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool control) {
    const mipsrec_opcode& op = rec_op(block, index);
    const uint32_t reg = op_rd(op.word);
    // Control writes are inline except register 31.
    const bool inline_write = control ? reg != 31 : cp2d_inline_write(reg);
    if (has_cop2_transfer(cstate) || !inline_write) {
        rec_mtc(cstate, block, index);
        return;
    }
    Assembler& jit = rec_jit(cstate);
    const mipsrec_host_reg value = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rt(op.word)), 0);
    // Example: writing 0x00018000 to a half control register stores 0xFFFF8000.
    if (control && cp2c_half(reg)) {
        jit.movsx(eax, value.r16());
        jit.mov(jit_state_u32(cp2c_i_offset(reg)), eax);
    } else {
        // A data write, or a write to a full-word control register, stores rt's whole word.
        jit.mov(jit_state_u32(control ? cp2c_i_offset(reg) : cp2d_i_offset(reg)), value.r32());
    }
}

}  // namespace

void rec_special_SLL(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_shift(c, b, i, shift::sll); }
void rec_special_SRL(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_shift(c, b, i, shift::srl); }
void rec_special_SRA(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_shift(c, b, i, shift::sra); }
void rec_special_SLLV(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_shiftv(c, b, i, shift::sll); }
void rec_special_SRLV(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_shiftv(c, b, i, shift::srl); }
void rec_special_SRAV(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_shiftv(c, b, i, shift::sra); }

void rec_special_MFHI(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_mv_lo_hi(c, b, i, REG_HI, uint16_t(op_rd(rec_op(b, i).word)));
}

void rec_special_MFLO(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_mv_lo_hi(c, b, i, REG_LO, uint16_t(op_rd(rec_op(b, i).word)));
}

void rec_special_MTHI(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_mv_lo_hi(c, b, i, uint16_t(op_rs(rec_op(b, i).word)), REG_HI);
}

void rec_special_MTLO(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_mv_lo_hi(c, b, i, uint16_t(op_rs(rec_op(b, i).word)), REG_LO);
}

void rec_special_MULT(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_mult(c, b, i, true); }
void rec_special_MULTU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_mult(c, b, i, false); }
void rec_special_DIV(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_div(c, b, i, true); }
void rec_special_DIVU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_div(c, b, i, false); }
// ADD and SUB emit the same plain host arithmetic as ADDU and SUBU, and ADDI below does the same
// as ADDIU.
void rec_special_ADD(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::add); }
void rec_special_ADDU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::add); }
void rec_special_SUB(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::sub); }
void rec_special_SUBU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::sub); }
void rec_special_AND(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::and_); }
void rec_special_OR(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::or_); }
void rec_special_XOR(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::xor_); }
void rec_special_NOR(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::nor); }
void rec_special_SLT(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::slt); }
void rec_special_SLTU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_special(c, b, i, alu::sltu); }

void rec_ADDI(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_imm(c, b, i, false, CondCode::kSignedLT);
}
void rec_ADDIU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_imm(c, b, i, false, CondCode::kSignedLT);
}
void rec_SLTI(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_imm(c, b, i, true, CondCode::kSignedLT);
}
void rec_SLTIU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) {
    rec_alu_imm(c, b, i, true, CondCode::kUnsignedLT);
}
void rec_ORI(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_or_xor(c, b, i, true); }
void rec_XORI(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_alu_or_xor(c, b, i, false); }

void rec_ANDI(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    const uint32_t w = rec_op(block, index).word;
    const uint16_t rt = uint16_t(op_rt(w));
    const uint32_t imm = op_imm(w);
    if (rt == 0) {
        return;
    }
    // ANDI's result never exceeds 0xFFFF, so it is declared non-negative.
    const operands r =
        rec_alloc_rs_rd(cstate, block, index, uint16_t(op_rs(w)), OP_FLAG_REG_RS_SHIFT, rt, 0, kNonNegative);
    // The masks 0xFFFF and 0xFF become one zero-extending move that also copies, instead of a copy
    // followed by an AND.
    if (imm == 0xFFFF) {
        jit.movzx(r.dest.r32(), r.source.r16());
    } else if (imm == 0xFF) {
        jit.movzx(r.dest.r32(), r.source.r8());
    } else {
        copy_into(jit, r);
        jit.and_(r.dest.r32(), imm);
    }
}

void rec_LUI(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const mipsrec_opcode& op = rec_op(block, index);
    const uint16_t rt = uint16_t(op_rt(op.word));
    if (rt == 0) {
        return;
    }
    if (op_flag_movi(op.flags)) {
        // Its partner makes the full constant; until then only the state
        // needs the value, at the exits before the partner.
        cstate->movi_temp[rt] = uint16_t(op_imm(op.word));
        // Bit rt of movi_unstored marks the register whose value the state has not yet received.
        // rec_store_movi, called on exits such as rec_mtc's, settles it.
        cstate->movi_unstored |= 1u << rt;
        // rt's old cached value is dead, so it is dropped without being written back.
        mipsrec_discard_reg_if_loaded(cache_of(cstate), rt);
        return;
    }
    // A LUI that is not part of a split constant loads its value shifted into the upper half.
    rec_movi(cstate, block, rt, op_imm(op.word) << 16);
}

void rec_meta_MULT2(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const uint32_t amount = op_mult_shift(op.word);
    const mipsrec_host_reg s = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rs(op.word)), 0);
    // The source is widened to 64 bits, with sign for OP_META_MULT2 and with zeros otherwise. It
    // is then shifted left by the encoded amount, and the high 32 bits are copied down for HI.
    if (op_primary(op.word) == OP_META_MULT2) {
        // Example: rs 0x80000000 shifted by 1 gives LO 0 and HI 0xFFFFFFFF when signed, but HI 1
        // when unsigned.
        jit.movsxd(T0, s.r32());
    } else {
        jit.mov(eax, s.r32());
    }
    if (amount) {
        jit.shl(T0, amount);
    }
    jit.mov(T2, T0);
    jit.shr(T2, 32);
    store_lo_hi(cstate, op.word, op.flags);
}

void rec_meta_MOV(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_regcache* cache = cache_of(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const uint16_t rs = uint16_t(op_rs(op.word)), rd = uint16_t(op_rd(op.word));
    // Copying into $zero or onto itself emits nothing.
    if (rd == 0 || rd == rs) {
        return;
    }
    // A source that dies here is simply renamed to rd, with no instruction emitted.
    if (rs != 0 && frees_source(op.flags, OP_FLAG_REG_RS_SHIFT)) {
        rec_alloc_rs_rd(cstate, block, index, rs, OP_FLAG_REG_RS_SHIFT, rd, 0, kZero);
        return;
    }
    const mipsrec_host_reg s = mipsrec_alloc_reg_in(cache, jit, rs, 0);
    if (op_flag_reg_hint(op.flags, OP_FLAG_REG_RD_SHIFT)) {
        // rd leaves the cache at once: its value goes straight to the state.
        mipsrec_discard_reg_if_loaded(cache, rd);
        jit.mov(jit_guest_reg(rd), s.r32());
        return;
    }
    // rd inherits the source's extension flags, since it holds the same value.
    const mipsrec_host_reg d = mipsrec_alloc_reg_out(cache, jit, rd, mipsrec_get_reg_in_flags(cache, s));
    if (d.id() != s.id()) {
        jit.mov(d.r32(), s.r32());
    }
}

void rec_meta_EXTC_EXTS(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    const uint32_t w = rec_op(block, index).word;
    const uint16_t rd = uint16_t(op_rd(w));
    if (rd == 0) {
        return;
    }
    const operands r = rec_alloc_rs_rd(cstate, block, index, uint16_t(op_rs(w)), OP_FLAG_REG_RS_SHIFT, rd, 0, kZero);
    // EXTC sign-extends the low byte and EXTS the low halfword.
    if (op_meta_sub(w) == META_EXTC) {
        jit.movsx(r.dest.r32(), r.source.r8());
    } else {
        jit.movsx(r.dest.r32(), r.source.r16());
    }
}

void rec_meta_COM(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    const uint32_t w = rec_op(block, index).word;
    const uint16_t rd = uint16_t(op_rd(w));
    if (rd == 0) {
        return;
    }
    const operands r = rec_alloc_rs_rd(cstate, block, index, uint16_t(op_rs(w)), OP_FLAG_REG_RS_SHIFT, rd, 0, kZero);
    copy_into(rec_jit(cstate), r);
    // The complement is taken in place, after the copy, in rd's host register.
    rec_jit(cstate).not_(r.dest.r32());
}

void rec_cp0_MFC0(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_mfc0(c, b, i); }
void rec_cp0_CFC0(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_mfc0(c, b, i); }
void rec_cp0_MTC0(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_mtc0(c, b, i); }
void rec_cp0_CTC0(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_mtc0(c, b, i); }

// RFE takes the host function: it raises the interrupt check exactly as the
// interpreter's does, keeping the flags already raised.
void rec_cp0_RFE(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) { rec_CP(cstate, block, index); }

void rec_cp2_basic_MFC2(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_cp2_do_mfc2(c, b, i, false); }
void rec_cp2_basic_CFC2(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_cp2_do_mfc2(c, b, i, true); }
void rec_cp2_basic_MTC2(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_cp2_do_mtc2(c, b, i, false); }
void rec_cp2_basic_CTC2(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_cp2_do_mtc2(c, b, i, true); }

// The whole opcode word is handed to the host function, which does the coprocessor operation.
void rec_CP(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    call_to_c_wrapper(cstate, mipsrec_cp_cb, rec_op(block, index).word);
}
