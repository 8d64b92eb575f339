// Operation transforms pass: with constant propagation alongside, operands
// known to be zero, no-ops, shifts, multiplies by powers of two, decided
// branches, LUI pairs and unaligned pairs are rewritten into cheaper forms.

#include "mipsrec/optimizer.h"

#include "mipsrec/constprop.h"
#include "mipsrec/optimizer_pass.h"

namespace {

// Replaces a source field by $zero when constant propagation proves that register is zero. rs and
// rt choose which fields are sources for this opcode, and a field that is already 0 is left alone.
void patch_zero(uint32_t& word, const cp* v, bool rs, bool rt) {
    if (rs && op_rs(word) && is_known_zero(v, op_rs(word))) {
        word = with_rs(word, 0);
    }
    if (rt && op_rt(word) && is_known_zero(v, op_rt(word))) {
        word = with_rt(word, 0);
    }
}

// A base register known to be 0, 0x80000000 or 0xA0000000 is replaced by $zero, so these three
// bases are treated as interchangeable with zero.
void patch_known_zero_base(uint32_t& word, const cp* v) {
    const uint32_t rs = op_rs(word);
    if (rs && is_known(v, rs)) {
        const uint32_t value = v[rs].value;
        if (value == 0 || value == 0x80000000u || value == 0xA0000000u) {
            word = with_rs(word, 0);
        }
    }
}

// Decides, per opcode, which register fields are read and may therefore be patched. Destination
// fields must never be patched.
void mipsrec_patch_known_zero(mipsrec_opcode& op, const cp* v) {
    uint32_t& w = op.word;
    // A nonzero access size marks a memory access. For these, only the stored value and the base
    // are candidates.
    if (const mipsrec_access_info& access = opcode_access(w); access.bytes) {
        // A COP2 store's rt names a coprocessor register, not a GPR.
        if (access.store && !access.cop2) {
            patch_zero(w, v, false, true);
        }
        patch_known_zero_base(w, v);
        return;
    }
    switch (op_primary(w)) {
        case OP_SPECIAL:
            switch (op_funct(w)) {
                case SP_SYSCALL:
                case SP_BREAK:
                // MFHI and MFLO read no GPR, and SYSCALL and BREAK have no register fields.
                case SP_MFHI:
                case SP_MFLO:
                    break;
                case SP_JR:
                case SP_JALR:
                case SP_MTHI:
                case SP_MTLO:
                    patch_zero(w, v, true, false);
                    break;
                // Immediate shifts read only rt; their rs field is unused.
                case SP_SLL:
                case SP_SRL:
                case SP_SRA:
                    patch_zero(w, v, false, true);
                    break;
                default:
                    patch_zero(w, v, true, true);
                    break;
            }
            break;
        case OP_BEQ:
        case OP_BNE:
            patch_zero(w, v, true, true);
            break;
        // These read rs only; their rt is a destination or a sub-opcode.
        case OP_REGIMM:
        case OP_BLEZ:
        case OP_BGTZ:
        case OP_ADDI:
        case OP_ADDIU:
        case OP_SLTI:
        case OP_SLTIU:
        case OP_ANDI:
        case OP_ORI:
        case OP_XORI:
        case OP_META_MULT2:
        case OP_META_MULTU2:
        case OP_META:
            patch_zero(w, v, true, false);
            break;
        case OP_CP0:
            if (op_rs(w) == CP_MTC || op_rs(w) == CP_CTC) {
                patch_zero(w, v, false, true);
            }
            break;
        case OP_CP2:
            // Only the register moves to COP2 (funct 0) read a GPR in rt.
            if (op_funct(w) == 0 && (op_rs(w) == CP_MTC || op_rs(w) == CP_CTC)) {
                patch_zero(w, v, false, true);
            }
            break;
        default:
            break;
    }
}

// beq $zero,$zero with the same offset is always taken.
uint32_t beq_always(uint32_t word) { return mips::beq(mips::zero, mips::zero, op_simm(word)); }

// Zero is excluded; 0x40 passes, while 0x48 fails because 0x48 & 0x47 is nonzero.
bool is_power_of_two(uint32_t value) { return value && !(value & (value - 1)); }

// Rewrites MULT/MULTU by a known power of two into a shift-based meta multiply. The non-constant
// register goes into rs and the constant one into rt. Bits 6 to 15 are kept, and the low six bits
// carry the shift.
void transform_mult(mipsrec_opcode& op, const cp* v) {
    const uint32_t w = op.word, funct = op_funct(w);
    // For MULT, 0x80000000 is negative, so it is not accepted as a power of two.
    const uint32_t limit = funct == SP_MULT ? 0x7FFFFFFFu : 0xFFFFFFFFu;
    uint32_t constant_reg, other;
    if (is_known(v, op_rs(w)) && is_power_of_two(v[op_rs(w)].value) && v[op_rs(w)].value <= limit) {
        constant_reg = op_rs(w);
        other = op_rt(w);
    } else if (is_known(v, op_rt(w)) && is_power_of_two(v[op_rt(w)].value) && v[op_rt(w)].value <= limit) {
        constant_reg = op_rt(w);
        other = op_rs(w);
    } else {
        return;
    }
    // For example, a constant of 8 gives a shift of 3.
    const uint32_t shift = __builtin_ctz(v[constant_reg].value);
    const uint32_t primary = funct == SP_MULT ? OP_META_MULT2 : OP_META_MULTU2;
    op.word = primary << 26 | other << 21 | constant_reg << 16 | (w & 0xFFC0) | shift;
}

// The sign-extension pair sll rA, rB, n; sra rC, rA, n.
void mipsrec_optimize_sll_sra(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    const uint32_t n = op_sa(list[i].word);
    // One of the pair gets cleared, so neither may sit in a delay slot.
    if (is_delay_slot(list, i)) {
        return;
    }
    const uint32_t rA = op_rd(list[i].word), rB = op_rt(list[i].word);
    // The SRA must be the very next instruction that reads rA, with the same shift amount and rA
    // as its source.
    const int found = find_next_reader(list, count, i + 1, rA);
    if (found < 0) {
        return;
    }
    const uint32_t j = uint32_t(found);
    const uint32_t sra = list[j].word;
    if (!is_special(sra, SP_SRA) || op_sa(sra) != n || op_rt(sra) != rA || is_delay_slot(list, j)) {
        return;
    }
    const uint32_t rC = op_rd(sra);
    // Both are moved to rC so rA is never written. This needs rA to be dead after the SRA and rC
    // to be untouched between the two.
    if (rA != rB && rC != rA) {
        if (!reg_is_dead(list, count, j, rA) || reg_is_read_or_written(list, i, j, rC)) {
            return;
        }
        list[i].word = with_rd(list[i].word, rC);
        list[j].word = with_rt(sra, rC);
    } else if (rA == rB && rC != rA) {
        if (!reg_is_dead(list, count, j, rA)) {
            return;
        }
    }
    // Where the single remaining instruction goes: with rA = rB the source
    // stays intact up to the SRA; otherwise rC is free from the SLL on.
    const uint32_t keep = rA == rB ? j : i, drop = rA == rB ? i : j;
    // If rB comes from an unsigned byte or halfword load that matches the shift, the sign
    // extension can be folded into a signed load instead.
    const int w = find_prev_writer(list, i, rB);
    const uint32_t unsigned_load = n == 24 ? OP_LBU : OP_LHU;
    if (w >= 0 && op_primary(list[w].word) == unsigned_load && !reg_is_read(list, i + 1, j, rB)) {
        mipsrec_opcode& load = list[w];
        const uint32_t target = op_rt(load.word);
        // The load now yields a signed value in target. That is acceptable only if target is rC or
        // nothing reads target afterwards.
        if (target == rC || reg_is_dead(list, count, j, target)) {
            load.word = (load.word & 0x03FFFFFF) | ((n == 24 ? OP_LB : OP_LH) << 26);
            const bool rc_free =
                !reg_is_read_or_written(list, uint32_t(w) + 1, i, rC) && !reg_is_read_or_written(list, i + 1, j, rC);
            if (target == rC) {
                list[i].word = list[j].word = 0;
            } else if (rc_free) {
                load.word = with_rt(load.word, rC);
                list[i].word = list[j].word = 0;
            } else {
                list[keep].word = make_meta(META_MOV, rC, target);
                list[drop].word = 0;
            }
            return;
        }
    }
    // Fallback: a single sign-extend meta of the byte (shift 24) or halfword (shift 16).
    list[keep].word = make_meta(n == 24 ? META_EXTC : META_EXTS, rC, rB);
    list[drop].word = 0;
}

// Relies on mipsrec_patch_known_zero having already turned known-zero sources into register 0, so
// the rs == 0 and rt == 0 tests also catch registers only known to be zero.
void transform_special(mipsrec_block* block, uint32_t i, const cp* v) {
    mipsrec_opcode& op = ops_of(block)[i];
    uint32_t w = op.word;
    const uint32_t rs = op_rs(w), rt = op_rt(w), rd = op_rd(w);
    switch (op_funct(w)) {
        case SP_SLLV:
        case SP_SRLV:
        case SP_SRAV:
            // All five shift bits must be known. For example, known 0x1F with value 0x23 becomes a
            // shift by 3.
            if ((v[rs].known & 31) != 31) {
                return;
            }
            // Subtracting 4 from the funct maps SLLV, SRLV and SRAV to SLL, SRL and SRA.
            w = op.word = mips::special(op_funct(w) - 4, 0, rt, rd, v[rs].value & 31);
            [[fallthrough]];
        case SP_SLL:
        case SP_SRL:
        case SP_SRA:
            // A shift by 0 is a plain move. An SLL by 16 or 24 may start a sign-extension pair.
            if (op_sa(w) == 0) {
                op.word = make_meta(META_MOV, rd, rt);
            } else if (op_funct(w) == SP_SLL && (op_sa(w) == 16 || op_sa(w) == 24)) {
                mipsrec_optimize_sll_sra(block, i);
            }
            return;
        case SP_MULT:
        case SP_MULTU:
            transform_mult(op, v);
            return;
        case SP_ADD:
        case SP_ADDU:
        case SP_OR:
            if (rs == 0) {
                op.word = make_meta(META_MOV, rd, rt);
                return;
            }
            [[fallthrough]];
        // Subtracting zero is a move, and so is ADD, ADDU or OR with rt zero, reached here by
        // fallthrough.
        case SP_SUB:
        case SP_SUBU:
            if (rt == 0) {
                op.word = make_meta(META_MOV, rd, rs);
            }
            return;
        case SP_NOR:
            // NOR with zero is a bitwise complement of the other operand.
            if (rs == 0) {
                op.word = make_meta(META_COM, rd, rt);
            } else if (rt == 0) {
                op.word = make_meta(META_COM, rd, rs);
            }
            return;
        default:
            return;
    }
}

// A bit known in both values and different proves them unequal. For example, low bits known 1 and
// 0 differ even if all other bits are unknown.
bool some_bit_differs(const cp& a, const cp& b) { return (a.known & b.known & (a.value ^ b.value)) != 0; }

void transform_beq_bne(mipsrec_block* block, uint32_t i, const cp* v) {
    mipsrec_opcode& op = ops_of(block)[i];
    const uint32_t w = op.word, rs = op_rs(w), rt = op_rt(w);
    // Equal operands make BEQ always taken and BNE never taken; proven-different operands do the
    // reverse.
    const bool equal = rs == rt || (is_known(v, rs) && is_known(v, rt) && v[rs].value == v[rt].value);
    const bool differ = some_bit_differs(v[rs], v[rt]);
    if (op_primary(w) == OP_BEQ) {
        if (equal) {
            op.word = beq_always(w);
            return;
        }
        if (differ) {
            nullify_branch(block, i);
            return;
        }
    } else {
        if (differ) {
            op.word = beq_always(w);
            return;
        }
        if (is_known(v, rs) && is_known(v, rt) && v[rs].value == v[rt].value) {
            nullify_branch(block, i);
            return;
        }
    }
    // A comparison against $zero is put in a form with the register in rs and $zero in rt.
    if (rs == 0) {
        op.word = with_rt(with_rs(w, rt), 0);
    }
}

// LWL and LWR are no partners: they merge into the LUI's value, which the
// pair would replace by the full address.
bool is_lui_pair_reader(const mipsrec_opcode& op) {
    // ADDI, ADDIU and ORI complete a LUI pair. Other GPR loads qualify only when their load is not
    // delayed.
    const uint32_t primary = op_primary(op.word);
    if (primary == OP_ADDI || primary == OP_ADDIU || primary == OP_ORI) {
        return true;
    }
    if (primary == OP_LWL || primary == OP_LWR) {
        return false;
    }
    return is_gpr_load(op.word) && !op_flag_load_delay(op.flags);
}

// If rX is overwritten before any use as a value (a stored value or a non-load read), the LUI only
// feeds load and store bases. Its immediate can then be rebased: 0x8001 becomes 0x0001, 0xA001
// becomes 0x0001, and 0x1F80 is unchanged.
void mipsrec_modify_lui(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    if (is_delay_slot(list, i)) {
        return;
    }
    const uint32_t rX = op_rt(list[i].word);
    for (uint32_t j = i + 1; j < block->opcode_count; ++j) {
        const uint32_t w = list[j].word;
        const bool gpr_store = opcode_is_store(w) && op_primary(w) != OP_SWC2;
        // A load that reads rX reads it only as a base, which the rewrite permits.
        if ((gpr_store && op_rt(w) == rX) || (!opcode_is_load(w) && opcode_reads_register(w, rX))) {
            return;
        }
        if (opcode_writes_register(w, rX)) {
            // A held-back load leaves the LUI's value visible at the branch
            // target; LWL and LWR merge into it.
            const bool keeps_value = op_primary(w) == OP_LWL || op_primary(w) == OP_LWR ||
                                     (op_flag_load_delay(list[j].flags) && opcode_has_load_delay(w));
            if (!keeps_value) {
                const uint32_t imm = op_imm(list[i].word);
                list[i].word = with_imm(list[i].word, imm < 0xA000 ? imm & 0x7FFF : imm - 0xA000);
            }
            return;
        }
        // The scan ends after a branch's delay slot, where the value may escape the block.
        if (has_delay_slot(list[j - 1].word)) {
            return;
        }
    }
}

// Two cases. The LUI is dropped when propagation already gives rX exactly imm << 16 and the
// instruction is not sync-flagged. Otherwise, for lui rX,0, the next reader reads $zero instead,
// provided that reader overwrites rX or rX is dead after it.
void mipsrec_remove_useless_lui(mipsrec_block* block, uint32_t i, const cp* v) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    const uint32_t w = list[i].word, rX = op_rt(w), imm = op_imm(w);
    if (!op_flag_sync(list[i].flags) && is_known(v, rX) && v[rX].value == imm << 16) {
        list[i].word = 0;
        return;
    }
    if (imm != 0 || rX == 0 || is_delay_slot(list, i)) {
        return;
    }
    const int found = find_next_reader(list, count, i + 1, rX);
    if (found < 0) {
        return;
    }
    mipsrec_opcode& reader = list[found];
    const uint32_t primary = op_primary(reader.word);
    // An unaligned load merges into its target: its rt is not a plain source.
    if ((primary == OP_LWL || primary == OP_LWR || primary == OP_META_LWU) && op_rt(reader.word) == rX) {
        return;
    }
    if (!opcode_writes_register(reader.word, rX) && !reg_is_dead(list, count, uint32_t(found), rX)) {
        return;
    }
    uint32_t r = reader.word;
    if (op_rs(r) == rX) {
        r = with_rs(r, 0);
    }
    // rt is replaced only when the reader reads it, since for many opcodes rt is the destination.
    if (op_rt(r) == rX && opcode_reads_register(r, rX)) {
        r = with_rt(r, 0);
    }
    reader.word = r;
    list[i].word = 0;
}

// Earlier LUI steps may have cleared the word or left it otherwise unsuitable, hence the checks.
// Both halves get OP_FLAG_MOVI when the next reader reads and writes rX with a nonzero immediate.
void mipsrec_lui_to_movi(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t w = list[i].word;
    if (op_primary(w) != OP_LUI || w == 0 || is_delay_slot(list, i)) {
        return;
    }
    const uint32_t rX = op_rt(w);
    const int found = find_next_reader(list, block->opcode_count, i + 1, rX);
    if (found < 0) {
        return;
    }
    mipsrec_opcode& reader = list[found];
    if (is_lui_pair_reader(reader) && op_imm(reader.word) != 0 && op_rs(reader.word) == rX &&
        op_rt(reader.word) == rX) {
        list[i].flags |= OP_FLAG_MOVI;
        reader.flags |= OP_FLAG_MOVI;
    }
}

// Fuses an LWL/LWR or SWL/SWR pair on the same base and register into one unaligned meta load or
// store at the right-hand offset.
void merge_unaligned(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t w = list[i].word;
    // An instruction in a delay slot is not merged.
    if (i > 0 && has_delay_slot(list[i - 1].word)) {
        return;
    }
    const uint32_t rs = op_rs(w), rt = op_rt(w);
    const bool load = op_primary(w) == OP_LWL || op_primary(w) == OP_LWR;
    int j = -1;
    if (load) {
        // LWL and LWR merge into rt, so the partner load is the next reader of rt.
        j = find_next_reader(list, block->opcode_count, i + 1, rt);
    } else {
        for (uint32_t k = i + 1; k < block->opcode_count && j < 0; ++k) {
            // XOR with 4 turns LWL into LWR and SWL into SWR, and back.
            if (op_primary(list[k].word) == (op_primary(w) ^ 4)) {
                j = int(k);
            } else if (has_delay_slot(list[k].word) || is_delay_slot(list, k) || opcode_is_store(list[k].word) ||
                       opcode_writes_register(list[k].word, rs) || opcode_writes_register(list[k].word, rt)) {
                break;
            }
        }
    }
    if (j < 0 || is_delay_slot(list, uint32_t(j))) {
        return;
    }
    const uint32_t p = list[j].word;
    if (op_primary(p) != (op_primary(w) ^ 4) || op_rs(p) != rs || op_rt(p) != rt) {
        return;
    }
    if (reg_is_written(list, i + 1, uint32_t(j), rs)) {
        return;
    }
    const bool first_is_left = op_primary(w) == OP_LWL || op_primary(w) == OP_SWL;
    const int32_t left = first_is_left ? op_simm(w) : op_simm(p);
    const int32_t right = first_is_left ? op_simm(p) : op_simm(w);
    // The offsets must cover one word, for example lwl rt, 3(rs) with lwr rt, 0(rs), which gives
    // an offset of 0.
    if (left != right + 3) {
        return;
    }
    list[i].word = mips::itype(load ? OP_META_LWU : OP_META_SWU, rs, rt, uint32_t(right));
    list[j].word = 0;
}

void transform_op(mipsrec_block* block, uint32_t i, const cp* v) {
    mipsrec_opcode& op = ops_of(block)[i];
    const uint32_t w = op.word, rs = op_rs(w), rt = op_rt(w);
    switch (op_primary(w)) {
        case OP_SPECIAL:
            transform_special(block, i, v);
            break;
        case OP_REGIMM:
            // When the sign bit of rs is known, BLTZ and BGEZ are decided.
            if ((op_rt(w) == RI_BLTZ || op_rt(w) == RI_BGEZ) && (v[rs].known & 0x80000000u)) {
                const bool negative = v[rs].value & 0x80000000u;
                if (negative == (op_rt(w) == RI_BLTZ)) {
                    op.word = beq_always(w);
                } else {
                    nullify_branch(block, i);
                }
            }
            break;
        case OP_BEQ:
        case OP_BNE:
            transform_beq_bne(block, i, v);
            break;
        case OP_BLEZ:
        case OP_BGTZ:
            // Only a known negative rs is decided: BLEZ is then always taken and BGTZ never. Zero
            // and positive values are left as they are.
            if ((v[rs].known & v[rs].value & 0x80000000u)) {
                if (op_primary(w) == OP_BLEZ) {
                    op.word = beq_always(w);
                } else {
                    nullify_branch(block, i);
                }
            }
            break;
        case OP_ADDI:
        case OP_ADDIU:
        case OP_ORI:
            if (op_imm(w) == 0) {
                op.word = make_meta(META_MOV, rt, rs);
            }
            break;
        case OP_ANDI:
            // When every bit outside the mask is known zero, the AND changes nothing and becomes a
            // move, or nothing at all if the source and destination are the same.
            if (bits_are_known_zero(v, rs, ~op_imm(w))) {
                op.word = rs == rt ? 0 : make_meta(META_MOV, rt, rs);
            }
            break;
        case OP_LUI:
            // The order matters: the immediate is rebased first, the LUI may then be cleared, and
            // lui_to_movi checks for that.
            mipsrec_modify_lui(block, i);
            mipsrec_remove_useless_lui(block, i, v);
            mipsrec_lui_to_movi(block, i);
            break;
        case OP_LWL:
        case OP_LWR:
        case OP_SWL:
        case OP_SWR:
            merge_unaligned(block, i);
            break;
        default:
            break;
    }
}

}  // namespace

// Per instruction: the constants are propagated, known zeros are patched in, no-ops are cleared (a
// branch no-op is nullified so its delay slot is handled), and then the opcode-specific rewrite
// runs.
int mipsrec_transform_ops(mipsrec_state*, mipsrec_block* block) {
    cp v[kConstpropRegs];
    mipsrec_consts_init(v);
    mipsrec_opcode* list = ops_of(block);
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        mipsrec_consts_propagate(block, i, v);
        mipsrec_opcode& op = list[i];
        mipsrec_patch_known_zero(op, v);
        if (op.word && is_nop(op.word)) {
            if (has_delay_slot(op.word)) {
                nullify_branch(block, i);
            } else {
                op.word = 0;
            }
        }
        // Cleared words and primary opcodes of 47 or above are skipped.
        if (op.word == 0 || op_primary(op.word) >= 47) {
            continue;
        }
        transform_op(block, i, v);
    }
    return 0;
}
