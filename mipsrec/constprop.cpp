/*
 * Tracks, for each of the 32 guest registers, which bits are known, their values, and which bits
 * are copies of bit 31, stepping forward one opcode at a time through a block.
 * mipsrec_consts_propagate moves the table from before opcode index-1 to before opcode index. It
 * resets at sync points, then narrows a register from a branch that was not taken, then applies
 * the previous opcode's effect through propagate_effect and its per-class helpers. Addition,
 * subtraction and comparison are exposed for reuse. mipsrec_get_constprop_map turns a base
 * register plus offset into a memory-map index when the whole address range falls inside one map.
 */
#include "mipsrec/constprop.h"

#include "mipsrec/opcode.h"

namespace {

using cp = mipsrec_constprop_data;

// Nothing is known: there are no known bits and no sign copies.
constexpr cp kUnknown{0, 0, 0};

// Mask of the n highest bits, e.g. top_bits(4) = 0xF0000000. The n == 0 and n >= 32 cases avoid a
// shift by 32, which C++ leaves undefined.
uint32_t top_bits(uint32_t n) { return n == 0 ? 0 : n >= 32 ? 0xFFFFFFFFu : ~0u << (32 - n); }

// Mask of the n lowest bits, e.g. low_bits(5) = 0x1F. The n >= 32 case is split out for the same
// shift-width reason.
uint32_t low_bits(uint32_t n) { return n >= 32 ? 0xFFFFFFFFu : (1u << n) - 1; }

// Clears value bits outside known, so value is always a subset of known and entries combine bit by
// bit.
cp normalized(cp e) {
    e.value &= e.known;
    return e;
}

// Bits k..31 all copies of bit 31: the value lies in [-2^k, 2^k). Answers k,
// or 32 when nothing is known about the sign.
uint32_t sign_floor(uint32_t mask) {
    if (!(mask & 0x80000000u)) {
        return 32;
    }
    const uint32_t holes = ~mask;
    // Bits above the highest hole are copies. For example, mask 0xFFFF8000 gives holes 0x7FFF and
    // clz 17, so k = 15 and the value lies in [-32768, 32768).
    return holes == 0 ? 0 : 32 - __builtin_clz(holes);
}

// The sign mask of an operand: its sign field, or else the run of known
// bits below bit 31 that equal it.
uint32_t get_sign_mask(const cp& e) {
    if (e.sign) {
        return e.sign;
    }
    if (!(e.known & 0x80000000u)) {
        return 0;
    }
    // These are the known bits equal to bit 31: the known ones of a known-negative value,
    // otherwise its known zeros.
    const uint32_t copies = e.known & ~(e.value ^ ((e.value & 0x80000000u) ? ~0u : 0u));
    const uint32_t others = ~copies;
    if (others == 0) {
        return 0xFFFFFFFFu;
    }
    // Only the unbroken run from bit 31 downward counts. For example, constant 0xFFFFFF80 has
    // others = 0x7F and clz 25, which gives mask 0xFFFFFF80.
    return top_bits(__builtin_clz(others));
}

int32_t sra32(uint32_t v, uint32_t s) { return int32_t(v) >> s; }

// The s vacated low bits are known zeros, and sign copies move up with the bits they describe.
cp shift_left(const cp& e, uint32_t s) { return normalized({e.value << s, (e.known << s) | low_bits(s), e.sign << s}); }

cp shift_right(const cp& e, uint32_t s) {
    // A logical shift by s fills the top s bits with known zeros. After any nonzero shift, bit 31
    // is a known zero, so the sign copies are dropped.
    return normalized({e.value >> s, (e.known >> s) | top_bits(s), s == 0 ? e.sign : 0});
}

cp shift_right_arith(const cp& e, uint32_t s) {
    // An unknown bit 31 is still a copy of itself, so it joins the sign mask, and the arithmetic
    // shift spreads it. For example, an unknown value shifted by 4 gets sign 0xF8000000.
    const uint32_t sign = e.sign | ((e.known & 0x80000000u) ? 0 : 0x80000000u);
    // A known bit 31 is replicated as known into the vacated bits; otherwise the vacated bits stay
    // unknown.
    const uint32_t known = (e.known & 0x80000000u) ? uint32_t(sra32(e.known, s)) : e.known >> s;
    return normalized({uint32_t(sra32(e.value, s)), known, uint32_t(sra32(sign, s))});
}

cp with_ori_sign(cp result, uint32_t sign) {
    // ORI and XORI change only the low 16 bits, so copies there no longer hold, while copies in
    // the upper half still do.
    result.sign = (sign & 0xFFFFu) ? 0xFFFF0000u : sign;
    return result;
}

// Sign-extends from bit (7 for a byte, 15 for a halfword), so every bit above it becomes a copy of
// it.
cp sign_extend(const cp& e, uint32_t bit) {
    const uint32_t high = ~low_bits(bit + 1);
    cp out;
    out.value = (e.value & (1u << bit)) ? e.value | high : e.value & ~high;
    if (e.known & (1u << bit)) {
        // When the extended bit is known, the bits above it become known too.
        out.known = (e.known & low_bits(bit + 1)) | high;
        out.sign = 0;
    } else {
        // When the extended bit is unknown, only the bits below it stay known, and that bit and
        // all above are marked as copies of bit 31, e.g. 0xFFFFFF80 for bit 7.
        out.known = e.known & low_bits(bit);
        out.sign = ~low_bits(bit);
    }
    return normalized(out);
}

// Narrows the branch operands along the fall-through path, where the branch condition is known to
// have been false. It writes v directly, bypassing set.
void refine_not_taken(const mipsrec_opcode& branch, cp* v) {
    const uint32_t w = branch.word, rs = op_rs(w), rt = op_rt(w);
    const auto set_bit31 = [&](bool one) {
        v[rs].known |= 0x80000000u;
        v[rs].value = one ? v[rs].value | 0x80000000u : v[rs].value & ~0x80000000u;
    };
    switch (op_primary(w)) {
        case OP_REGIMM:
            // A BLTZ that is not taken means rs >= 0, so bit 31 is zero. The linking form skips rs
            // == 31 because the link write replaces that register.
            if (op_rt(w) == RI_BLTZ || (op_rt(w) == RI_BLTZAL && rs != 31)) {
                set_bit31(false);
            } else if (op_rt(w) == RI_BGEZ || (op_rt(w) == RI_BGEZAL && rs != 31)) {
                set_bit31(true);
            }
            break;
        case OP_BLEZ:
            // A BLEZ that is not taken means rs > 0, so bit 31 is zero.
            set_bit31(false);
            break;
        case OP_BNE:
            // A BNE that is not taken means rs == rt, so when one side is register 0 the other
            // must be zero. Other pairs are left as they are.
            if (rs == 0) {
                v[rt] = constprop_constant(0);
            } else if (rt == 0) {
                v[rs] = constprop_constant(0);
            }
            break;
        default:
            break;
    }
}

cp mfc2_data(uint32_t reg) {
    switch (reg) {
        case 1:
        case 3:
        case 5:
        case 8:
        case 9:
        case 10:
        case 11:
            return {0, 0, 0xFFFF8000u};
        case 7:
        case 16:
        case 17:
        case 18:
        case 19:
            return {0, 0xFFFF0000u, 0};
        default:
            // Register numbers not listed above give an entry with nothing known.
            return kUnknown;
    }
}

cp cfc2_control(uint32_t reg) {
    switch (reg) {
        case 4:
        case 12:
        case 20:
        case 26:
        case 27:
        case 29:
        case 30:
            return {0, 0, 0xFFFF8000u};
        default:
            return kUnknown;
    }
}

// Writes to register 0 are dropped, so it keeps its constant-zero entry.
void set(cp* v, uint32_t reg, const cp& e) {
    if (reg != 0) {
        v[reg] = e;
    }
}

void propagate_special(const mipsrec_opcode& op, cp* v) {
    const uint32_t w = op.word, rs = op_rs(w), rt = op_rt(w), rd = op_rd(w);
    switch (op_funct(w)) {
        case SP_SLL:
            set(v, rd, shift_left(v[rt], op_sa(w)));
            break;
        case SP_SRL:
            set(v, rd, shift_right(v[rt], op_sa(w)));
            break;
        case SP_SRA:
            set(v, rd, shift_right_arith(v[rt], op_sa(w)));
            break;
        case SP_SLLV:
        case SP_SRLV:
        case SP_SRAV:
            // The shift amount is usable only when the low 5 bits of rs are all known; the shift
            // reads no other bits of rs.
            if ((v[rs].known & 31) == 31) {
                const uint32_t s = v[rs].value & 31;
                const uint32_t f = op_funct(w);
                set(v, rd,
                    f == SP_SLLV   ? shift_left(v[rt], s)
                    : f == SP_SRLV ? shift_right(v[rt], s)
                                   : shift_right_arith(v[rt], s));
            } else {
                set(v, rd, kUnknown);
            }
            break;
        case SP_MFHI:
        case SP_MFLO:
            set(v, rd, kUnknown);
            break;
        case SP_JALR:
            set(v, rd, constprop_constant(op.pc + 8));
            break;
        case SP_MULT:
        case SP_MULTU:
        case SP_DIV:
        case SP_DIVU:
            set(v, rd, kUnknown);
            set(v, op_hi_dest(w), kUnknown);
            break;
        case SP_ADD:
        case SP_ADDU:
            // Adding a known zero copies the other operand whole, including its sign mask, which
            // the general add would widen by one bit.
            if (is_known_zero(v, rs)) {
                set(v, rd, v[rt]);
            } else if (is_known_zero(v, rt)) {
                set(v, rd, v[rs]);
            } else {
                mipsrec_propagate_addi(rs, rd, &v[rt], v);
            }
            break;
        case SP_SUB:
        case SP_SUBU:
            // x - x is zero even when x is unknown.
            if (rs == rt) {
                set(v, rd, constprop_constant(0));
            } else {
                mipsrec_propagate_sub(rs, rt, rd, v);
            }
            break;
        case SP_AND: {
            const cp a = v[rs], b = v[rt];
            // An AND bit is known where both inputs are known or where either input is a known
            // zero.
            const uint32_t known = (a.known & b.known) | (a.known & ~a.value) | (b.known & ~b.value);
            set(v, rd, normalized({a.value & b.value & a.known & b.known, known, a.sign & b.sign}));
            break;
        }
        case SP_OR:
        case SP_NOR: {
            const cp a = v[rs], b = v[rt];
            // A known one in either input makes the OR bit one and the NOR bit zero, so those bits
            // are known whatever the other side holds.
            const uint32_t ones = (a.known & a.value) | (b.known & b.value);
            const uint32_t known = (a.known & b.known) | ones;
            // For NOR, the complement is masked to bits known on both sides. At the ones positions
            // it is already zero, which matches the known NOR result.
            const uint32_t value = op_funct(w) == SP_OR ? ones : ~(a.value | b.value) & a.known & b.known;
            set(v, rd, normalized({value, known, a.sign & b.sign}));
            break;
        }
        case SP_XOR: {
            const cp a = v[rs], b = v[rt];
            set(v, rd, normalized({a.value ^ b.value, a.known & b.known, a.sign & b.sign}));
            break;
        }
        case SP_SLT:
        case SP_SLTU: {
            const cp rt_entry = v[rt];
            mipsrec_propagate_slt(rs, rd, op_funct(w) == SP_SLT, &rt_entry, v);
            break;
        }
        default:
            break;
    }
}

// rd gets rs shifted left by s and op_hi_dest gets the bits pushed past bit 31. Either destination
// is skipped when its field is zero.
void propagate_mult2(uint32_t w, cp* v) {
    const cp rs = v[op_rs(w)];
    const uint32_t s = op_mult_shift(w);
    const bool is_signed = op_primary(w) == OP_META_MULT2;
    if (op_rd(w)) {
        set(v, op_rd(w), s >= 32 ? constprop_constant(0) : shift_left(rs, s));
    }
    if (!op_hi_dest(w)) {
        return;
    }
    cp hi;
    if (s >= 32) {
        hi = shift_left(rs, s - 32);
    } else if (s >= 1) {
        // The high word is the top s bits of rs. For example, s = 4 gives rs shifted right by 28,
        // arithmetically when signed.
        hi = is_signed ? shift_right_arith(rs, 32 - s) : shift_right(rs, 32 - s);
    } else if (!is_signed) {
        hi = constprop_constant(0);
    } else if (rs.known & 0x80000000u) {
        hi = constprop_constant((rs.value & 0x80000000u) ? 0xFFFFFFFFu : 0);
    } else {
        hi = {0, 0, 0xFFFFFFFFu};
    }
    set(v, op_hi_dest(w), hi);
}

void propagate_unaligned_load(uint32_t w, cp* v) {
    const cp base = v[op_rs(w)];
    const uint32_t rt = op_rt(w);
    // LWL and LWR keep part of the old rt, which can only be identified when the byte position
    // within the word is known.
    if ((base.known & 3) != 3) {
        set(v, rt, kUnknown);
        return;
    }
    const uint32_t p = (base.value + uint32_t(op_simm(w))) & 3;
    // From the byte offset p, LWL keeps the low 24 - 8p bits of the old value and LWR keeps the
    // top 8p bits. For example, p = 3 gives an LWL mask of 0 and an LWR mask of 0xFFFFFF00. The
    // loaded bytes are unknown.
    const uint32_t keep = op_primary(w) == OP_LWL ? low_bits(24 - 8 * p) : top_bits(8 * p);
    set(v, rt, normalized({v[rt].value, v[rt].known & keep, 0}));
}

void propagate_cop(uint32_t w, cp* v) {
    const uint32_t rs = op_rs(w), rt = op_rt(w);
    // Of the coprocessor forms, only MFC and CFC write a general register; all others leave the
    // table unchanged.
    if (rs != CP_MFC && rs != CP_CFC) {
        return;
    }
    if (op_primary(w) == OP_CP0) {
        set(v, rt, kUnknown);
    } else {
        set(v, rt, rs == CP_MFC ? mfc2_data(op_rd(w)) : cfc2_control(op_rd(w)));
    }
}

void propagate_meta(uint32_t w, cp* v) {
    const cp rs = v[op_rs(w)];
    switch (op_meta_sub(w)) {
        case META_MOV:
            set(v, op_rd(w), rs);
            break;
        case META_EXTC:
            set(v, op_rd(w), sign_extend(rs, 7));
            break;
        case META_EXTS:
            set(v, op_rd(w), sign_extend(rs, 15));
            break;
        case META_COM:
            set(v, op_rd(w), normalized({~rs.value, rs.known, rs.sign}));
            break;
        default:
            break;
    }
}

// A narrow load gives its upper bits: copies of its sign bit, or zeros.
void propagate_gpr_load(uint32_t w, cp* v) {
    const mipsrec_access_info& access = opcode_access(w);
    // These are the bits above the loaded width, e.g. 0xFFFFFF00 for one byte; a full word has
    // none.
    const uint32_t upper = access.bytes < 4 ? ~0u << (8 * access.bytes) : 0;
    // A sign-extending load marks the upper bits and the loaded top bit as copies of bit 31
    // (0xFFFFFF80 for a byte). A zero-extending load makes the upper bits known zeros.
    if (access.partial) {
        propagate_unaligned_load(w, v);
    } else if (access.sign_extends) {
        set(v, op_rt(w), {0, 0, upper | 1u << (8 * access.bytes - 1)});
    } else {
        set(v, op_rt(w), {0, upper, 0});
    }
}

void propagate_effect(const mipsrec_opcode& op, cp* v) {
    const uint32_t w = op.word, rs = op_rs(w), rt = op_rt(w);
    const uint32_t imm = op_imm(w), simm = uint32_t(op_simm(w));
    // Loads are checked before the primary switch, so every load form goes through the access
    // table.
    if (is_gpr_load(w)) {
        propagate_gpr_load(w, v);
        return;
    }
    switch (op_primary(w)) {
        case OP_SPECIAL:
            propagate_special(op, v);
            break;
        case OP_JAL:
            set(v, 31, constprop_constant(op.pc + 8));
            break;
        case OP_ADDI:
        case OP_ADDIU:
            // Adding zero copies rs whole instead of widening its sign range.
            if (imm == 0) {
                set(v, rt, v[rs]);
            } else {
                const cp operand = constprop_constant(simm);
                mipsrec_propagate_addi(rs, rt, &operand, v);
            }
            break;
        case OP_SLTI:
        case OP_SLTIU: {
            const cp operand = constprop_constant(simm);
            mipsrec_propagate_slt(rs, rt, op_primary(w) == OP_SLTI, &operand, v);
            break;
        }
        case OP_ANDI:
            set(v, rt, normalized({v[rs].value & imm, v[rs].known | ~imm, 0}));
            break;
        case OP_ORI:
            set(v, rt, with_ori_sign(normalized({v[rs].value | imm, v[rs].known | imm, 0}), v[rs].sign));
            break;
        case OP_XORI:
            set(v, rt, with_ori_sign(normalized({v[rs].value ^ imm, v[rs].known, 0}), v[rs].sign));
            break;
        case OP_LUI:
            set(v, rt, constprop_constant(imm << 16));
            break;
        case OP_CP0:
        case OP_CP2:
            propagate_cop(w, v);
            break;
        case OP_META_MULT2:
        case OP_META_MULTU2:
            propagate_mult2(w, v);
            break;
        case OP_META:
            propagate_meta(w, v);
            break;
        default:
            break;
    }
}

}  // namespace

// Every register starts unknown except r0, which always reads zero.
void mipsrec_consts_init(mipsrec_constprop_data* v) {
    for (uint32_t i = 0; i < kConstpropRegs; ++i) {
        v[i] = kUnknown;
    }
    v[0] = constprop_constant(0);
}

mipsrec_constprop_data mipsrec_constprop_add(mipsrec_constprop_data a, mipsrec_constprop_data b) {
    // Normalizing lets value double as the mask of known ones.
    a = normalized(a);
    b = normalized(b);
    // Carry analysis on the smallest and largest sums the known bits allow.
    const uint32_t a_zero = a.known & ~a.value, b_zero = b.known & ~b.value;
    const uint32_t a_one = a.value, b_one = b.value;
    // sum_max sets every unknown bit of both operands to one, and sum_min leaves them all zero.
    const uint32_t sum_max = ~a_zero + ~b_zero;
    const uint32_t sum_min = a_one + b_one;
    // sum ^ x ^ y gives the carry into each bit. Where even the largest operands carry nothing in,
    // no operands can, and where the smallest already carry in, all do.
    const uint32_t carry_zero = ~(sum_max ^ a_zero ^ b_zero);
    const uint32_t carry_one = sum_min ^ a_one ^ b_one;
    // A sum bit is known where both operand bits and its carry-in are known. For example, constant
    // 1 plus a value whose bit 0 is known zero gives bit 0 known one and the rest unknown.
    const uint32_t known = a.known & b.known & (carry_zero | carry_one);
    cp out{sum_min & known, known, 0};
    // Operands in [-2^ka, 2^ka) and [-2^kb, 2^kb) sum into [-2^k, 2^k), with k one past the
    // larger, so bits k..31 are copies. Two sign-extended halfwords (15 each) give sign
    // 0xFFFF0000.
    const uint32_t ka = sign_floor(get_sign_mask(a)), kb = sign_floor(get_sign_mask(b));
    const uint32_t k = (ka > kb ? ka : kb) + 1;
    if (k < 32) {
        out.sign = ~0u << k;
    }
    return out;
}

void mipsrec_propagate_addi(uint32_t rs, uint32_t rd, const mipsrec_constprop_data* operand,
                            mipsrec_constprop_data* v) {
    set(v, rd, mipsrec_constprop_add(v[rs], *operand));
}

void mipsrec_propagate_sub(uint32_t rs, uint32_t rt, uint32_t rd, mipsrec_constprop_data* v) {
    // Negates rt as its complement plus one and then adds. Complementing keeps the known set and
    // the sign copies.
    const cp complement = normalized({~v[rt].value, v[rt].known, v[rt].sign});
    const cp negated = mipsrec_constprop_add(complement, constprop_constant(1));
    set(v, rd, mipsrec_constprop_add(v[rs], negated));
}

void mipsrec_propagate_slt(uint32_t rs, uint32_t rd, bool is_signed, const mipsrec_constprop_data* rt,
                           mipsrec_constprop_data* v) {
    const cp a = normalized(v[rs]), b = normalized(*rt);
    const uint32_t both = a.known & b.known;
    // The default result has bits 1..31 known zero and bit 0 unknown.
    cp out{0, 0xFFFFFFFEu, 0};
    // When signed and the sign bits are known and differ, the negative operand is the smaller one.
    if (is_signed && (both & 0x80000000u) && ((a.value ^ b.value) & 0x80000000u)) {
        out = constprop_constant((a.value & 0x80000000u) ? 1 : 0);
        set(v, rd, out);
        return;
    }
    // Scans from the top while both bits are known. The first differing bit decides, and a holding
    // the zero means a < b. Reaching an unknown bit first leaves the default, and 32 equal bits
    // give 0. Equal sign bits make the signed and unsigned orders agree. For example, 3 vs 5 first
    // differ at bit 2, which gives 1.
    for (int bit = 31; bit >= 0; --bit) {
        const uint32_t m = 1u << bit;
        if (!(both & m)) {
            break;
        }
        if ((a.value ^ b.value) & m) {
            out = constprop_constant((a.value & m) ? 0 : 1);
            break;
        }
        if (bit == 0) {
            out = constprop_constant(0);
        }
    }
    set(v, rd, out);
}

uint32_t mipsrec_get_constprop_map(const mipsrec_state* state, const mipsrec_constprop_data* v, uint32_t reg,
                                   int16_t imm) {
    const cp e = normalized(v[reg]);
    // Sign copies matter only while bit 31 itself is open: then the value
    // lies between its negative and its non-negative extreme.
    const bool open_sign = !(e.known & 0x80000000u) && (e.sign & 0x80000000u);
    // Without an open sign, an unknown bit 31 is taken as set, so both bounds lie in the upper
    // alias.
    const uint32_t min_value = open_sign ? e.value | e.sign : e.value | (e.known & 0x80000000u ? 0 : 0x80000000u);
    // The largest value sets every unknown bit, except the sign copies when the sign is open.
    const uint32_t max_value = open_sign ? (e.value | ~e.known) & ~e.sign : e.value | ~e.known;
    const uint32_t lo = min_value + uint32_t(int32_t(imm));
    const uint32_t hi = max_value + uint32_t(int32_t(imm));
    // Both ends must lie in the same 512 MiB segment. For example, constant 0x80010000 with imm -4
    // gives lo = hi = 0x8000FFFC, in segment 4.
    if ((lo >> 29) != (hi >> 29)) {
        return MAP_NONE;
    }
    // With bit 31 open the bounds describe only the upper alias; it names the
    // same memory as the lower one only in KSEG0.
    if (!open_sign && !(e.known & 0x80000000u) && (lo >> 29) != 4) {
        return MAP_NONE;
    }
    // Addresses from 0xA0000000 upward lose that base, and lower ones lose only bit 31, e.g.
    // 0x8000FFFC becomes 0xFFFC.
    const auto physical = [](uint32_t a) { return a >= 0xA0000000u ? a - 0xA0000000u : a & ~0x80000000u; };
    const uint32_t plo = physical(lo), phi = physical(hi);
    for (uint32_t i = 0; i < state->map_count; ++i) {
        const mipsrec_mem_map& map = state->maps[i];
        // The map must hold the whole range. 64-bit arithmetic keeps pc + length from wrapping.
        if (plo >= map.pc && uint64_t(phi) < uint64_t(map.pc) + map.length) {
            return i;
        }
    }
    return MAP_NONE;
}

void mipsrec_consts_propagate(const mipsrec_block* block, uint32_t index, mipsrec_constprop_data* v) {
    // The first opcode has no predecessor, so the caller's initial table stands.
    if (index == 0) {
        return;
    }
    const mipsrec_opcode* list = block->opcode_list->ops;
    v[0] = constprop_constant(0);
    // A sync point can be reached from elsewhere, so nothing carried in still holds.
    if (op_flag_sync(list[index].flags)) {
        mipsrec_consts_init(v);
        return;
    }
    if (index > 1 && !op_flag_sync(list[index - 1].flags)) {
        // The branch is the previous opcode when it has no delay slot, otherwise the opcode before
        // its delay slot. Refining first lets the delay slot's own write to rs take precedence.
        const mipsrec_opcode& branch = op_flag_no_ds(list[index - 1].flags) ? list[index - 1] : list[index - 2];
        if (has_delay_slot(branch.word)) {
            refine_not_taken(branch, v);
        }
    }
    const mipsrec_opcode& prev = list[index - 1];
    if (op_primary(prev.word) < 61) {
        propagate_effect(prev, v);
    }
    // Helpers such as refine_not_taken write v directly and may have touched r0.
    v[0] = constprop_constant(0);
}
