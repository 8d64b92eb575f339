#include "mipsrec/optimizer.h"

#include "mipsrec/access.h"
#include "mipsrec/constprop.h"
#include "mipsrec/opcode.h"

namespace {

using cp = mipsrec_constprop_data;

constexpr uint32_t kBreak7 = 0x0007000D;
constexpr uint32_t kBreak6 = 0x0006000D;

mipsrec_opcode* ops_of(mipsrec_block* block) { return block->opcode_list->ops; }

bool is_special(uint32_t word, uint32_t funct) {
    return word && op_primary(word) == OP_SPECIAL && op_funct(word) == funct;
}

bool is_div(uint32_t word) { return is_special(word, SP_DIV) || is_special(word, SP_DIVU); }

uint32_t branch_target_index(uint32_t index, const mipsrec_opcode& op) {
    return uint32_t(int32_t(index) + 1 + op_simm(op.word) - (op_flag_no_ds(op.flags) ? 1 : 0));
}

// --- 1. Division checks -----------------------------------------------------

void remove_div_sequence(mipsrec_block* block, uint32_t from) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = from; i < count; ++i) {
        const uint32_t w = list[i].word;
        if (is_div(w))
            return;
        if ((w & 0xFC1FFFFF) != 0x14000002)
            continue;
        if (i + 2 >= count || list[i + 1].word != 0 || list[i + 2].word != kBreak7)
            return;
        const bool overflow_check = i + 8 < count && list[i + 3].word == 0x2401FFFF &&
                                    (list[i + 4].word & 0xFC1FFFFF) == 0x14010004 && list[i + 5].word == 0x3C018000 &&
                                    (list[i + 6].word & 0x141FFFFF) == 0x14010002 && list[i + 7].word == 0 &&
                                    list[i + 8].word == kBreak6;
        const uint32_t length = overflow_check ? 9 : 3;
        for (uint32_t k = 0; k < length; ++k)
            list[i + k].word = 0;
        return;
    }
}

// --- 8. Operation transforms ------------------------------------------------

void patch_zero(uint32_t& word, const cp* v, bool rs, bool rt) {
    if (rs && op_rs(word) && is_known_zero(v, op_rs(word)))
        word = with_rs(word, 0);
    if (rt && op_rt(word) && is_known_zero(v, op_rt(word)))
        word = with_rt(word, 0);
}

void patch_known_zero_base(uint32_t& word, const cp* v) {
    const uint32_t rs = op_rs(word);
    if (rs && is_known(v, rs)) {
        const uint32_t value = v[rs].value;
        if (value == 0 || value == 0x80000000u || value == 0xA0000000u)
            word = with_rs(word, 0);
    }
}

void mipsrec_patch_known_zero(mipsrec_opcode& op, const cp* v) {
    uint32_t& w = op.word;
    if (const mipsrec_access_info& access = opcode_access(w); access.bytes) {
        if (access.store && !access.cop2)
            patch_zero(w, v, false, true);
        patch_known_zero_base(w, v);
        return;
    }
    switch (op_primary(w)) {
        case OP_SPECIAL:
            switch (op_funct(w)) {
                case SP_SYSCALL:
                case SP_BREAK:
                case SP_MFHI:
                case SP_MFLO:
                    break;
                case SP_JR:
                case SP_JALR:
                case SP_MTHI:
                case SP_MTLO:
                    patch_zero(w, v, true, false);
                    break;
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
            if (op_rs(w) == CP_MTC || op_rs(w) == CP_CTC)
                patch_zero(w, v, false, true);
            break;
        case OP_CP2:
            if (op_funct(w) == 0 && (op_rs(w) == CP_MTC || op_rs(w) == CP_CTC))
                patch_zero(w, v, false, true);
            break;
        default:
            break;
    }
}

uint32_t beq_always(uint32_t word) { return make_itype(OP_BEQ, 0, 0, op_imm(word)); }

bool is_power_of_two(uint32_t value) { return value && !(value & (value - 1)); }

void transform_mult(mipsrec_opcode& op, const cp* v) {
    const uint32_t w = op.word, funct = op_funct(w);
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
    const uint32_t shift = __builtin_ctz(v[constant_reg].value);
    const uint32_t primary = funct == SP_MULT ? OP_META_MULT2 : OP_META_MULTU2;
    op.word = primary << 26 | other << 21 | constant_reg << 16 | (w & 0xFFC0) | shift;
}

// The sign-extension pair sll rA, rB, n; sra rC, rA, n.
void mipsrec_optimize_sll_sra(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    const uint32_t n = op_sa(list[i].word);
    if (is_delay_slot(list, i))
        return;
    const uint32_t rA = op_rd(list[i].word), rB = op_rt(list[i].word);
    const int found = find_next_reader(list, count, i + 1, rA);
    if (found < 0)
        return;
    const uint32_t j = uint32_t(found);
    const uint32_t sra = list[j].word;
    if (!is_special(sra, SP_SRA) || op_sa(sra) != n || op_rt(sra) != rA || is_delay_slot(list, j))
        return;
    const uint32_t rC = op_rd(sra);
    if (rA != rB && rC != rA) {
        if (!reg_is_dead(list, count, j, rA) || reg_is_read_or_written(list, i, j, rC))
            return;
        list[i].word = with_rd(list[i].word, rC);
        list[j].word = with_rt(sra, rC);
    } else if (rA == rB && rC != rA) {
        if (!reg_is_dead(list, count, j, rA))
            return;
    }
    // Where the single remaining instruction goes: with rA = rB the source
    // stays intact up to the SRA; otherwise rC is free from the SLL on.
    const uint32_t keep = rA == rB ? j : i, drop = rA == rB ? i : j;
    const int w = find_prev_writer(list, i, rB);
    const uint32_t unsigned_load = n == 24 ? OP_LBU : OP_LHU;
    if (w >= 0 && op_primary(list[w].word) == unsigned_load && !reg_is_read(list, i + 1, j, rB)) {
        mipsrec_opcode& load = list[w];
        const uint32_t target = op_rt(load.word);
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
    list[keep].word = make_meta(n == 24 ? META_EXTC : META_EXTS, rC, rB);
    list[drop].word = 0;
}

void transform_special(mipsrec_block* block, uint32_t i, const cp* v) {
    mipsrec_opcode& op = ops_of(block)[i];
    uint32_t w = op.word;
    const uint32_t rs = op_rs(w), rt = op_rt(w), rd = op_rd(w);
    switch (op_funct(w)) {
        case SP_SLLV:
        case SP_SRLV:
        case SP_SRAV:
            if ((v[rs].known & 31) != 31)
                return;
            w = op.word = make_special(op_funct(w) - 4, 0, rt, rd, v[rs].value & 31);
            [[fallthrough]];
        case SP_SLL:
        case SP_SRL:
        case SP_SRA:
            if (op_sa(w) == 0)
                op.word = make_meta(META_MOV, rd, rt);
            else if (op_funct(w) == SP_SLL && (op_sa(w) == 16 || op_sa(w) == 24))
                mipsrec_optimize_sll_sra(block, i);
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
        case SP_SUB:
        case SP_SUBU:
            if (rt == 0)
                op.word = make_meta(META_MOV, rd, rs);
            return;
        case SP_NOR:
            if (rs == 0)
                op.word = make_meta(META_COM, rd, rt);
            else if (rt == 0)
                op.word = make_meta(META_COM, rd, rs);
            return;
        default:
            return;
    }
}

bool some_bit_differs(const cp& a, const cp& b) { return (a.known & b.known & (a.value ^ b.value)) != 0; }

void transform_beq_bne(mipsrec_block* block, uint32_t i, const cp* v) {
    mipsrec_opcode& op = ops_of(block)[i];
    const uint32_t w = op.word, rs = op_rs(w), rt = op_rt(w);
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
    if (rs == 0)
        op.word = with_rt(with_rs(w, rt), 0);
}

// LWL and LWR are no partners: they merge into the LUI's value, which the
// pair would replace by the full address.
bool is_lui_pair_reader(const mipsrec_opcode& op) {
    const uint32_t primary = op_primary(op.word);
    if (primary == OP_ADDI || primary == OP_ADDIU || primary == OP_ORI)
        return true;
    if (primary == OP_LWL || primary == OP_LWR)
        return false;
    return is_gpr_load(op.word) && !op_flag_load_delay(op.flags);
}

void mipsrec_modify_lui(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    if (is_delay_slot(list, i))
        return;
    const uint32_t rX = op_rt(list[i].word);
    for (uint32_t j = i + 1; j < block->opcode_count; ++j) {
        const uint32_t w = list[j].word;
        const bool gpr_store = opcode_is_store(w) && op_primary(w) != OP_SWC2;
        if ((gpr_store && op_rt(w) == rX) || (!opcode_is_load(w) && opcode_reads_register(w, rX)))
            return;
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
        if (has_delay_slot(list[j - 1].word))
            return;
    }
}

void mipsrec_remove_useless_lui(mipsrec_block* block, uint32_t i, const cp* v) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    const uint32_t w = list[i].word, rX = op_rt(w), imm = op_imm(w);
    if (!op_flag_sync(list[i].flags) && is_known(v, rX) && v[rX].value == imm << 16) {
        list[i].word = 0;
        return;
    }
    if (imm != 0 || rX == 0 || is_delay_slot(list, i))
        return;
    const int found = find_next_reader(list, count, i + 1, rX);
    if (found < 0)
        return;
    mipsrec_opcode& reader = list[found];
    const uint32_t primary = op_primary(reader.word);
    // An unaligned load merges into its target: its rt is not a plain source.
    if ((primary == OP_LWL || primary == OP_LWR || primary == OP_META_LWU) && op_rt(reader.word) == rX)
        return;
    if (!opcode_writes_register(reader.word, rX) && !reg_is_dead(list, count, uint32_t(found), rX))
        return;
    uint32_t r = reader.word;
    if (op_rs(r) == rX)
        r = with_rs(r, 0);
    if (op_rt(r) == rX && opcode_reads_register(r, rX))
        r = with_rt(r, 0);
    reader.word = r;
    list[i].word = 0;
}

void mipsrec_lui_to_movi(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t w = list[i].word;
    if (op_primary(w) != OP_LUI || w == 0 || is_delay_slot(list, i))
        return;
    const uint32_t rX = op_rt(w);
    const int found = find_next_reader(list, block->opcode_count, i + 1, rX);
    if (found < 0)
        return;
    mipsrec_opcode& reader = list[found];
    if (is_lui_pair_reader(reader) && op_imm(reader.word) != 0 && op_rs(reader.word) == rX &&
        op_rt(reader.word) == rX) {
        list[i].flags |= OP_FLAG_MOVI;
        reader.flags |= OP_FLAG_MOVI;
    }
}

void merge_unaligned(mipsrec_block* block, uint32_t i) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t w = list[i].word;
    if (i > 0 && has_delay_slot(list[i - 1].word))
        return;
    const uint32_t rs = op_rs(w), rt = op_rt(w);
    const bool load = op_primary(w) == OP_LWL || op_primary(w) == OP_LWR;
    int j = -1;
    if (load) {
        j = find_next_reader(list, block->opcode_count, i + 1, rt);
    } else {
        for (uint32_t k = i + 1; k < block->opcode_count && j < 0; ++k) {
            if (op_primary(list[k].word) == (op_primary(w) ^ 4))
                j = int(k);
            else if (has_delay_slot(list[k].word) || is_delay_slot(list, k) || opcode_is_store(list[k].word) ||
                     opcode_writes_register(list[k].word, rs) || opcode_writes_register(list[k].word, rt))
                break;
        }
    }
    if (j < 0 || is_delay_slot(list, uint32_t(j)))
        return;
    const uint32_t p = list[j].word;
    if (op_primary(p) != (op_primary(w) ^ 4) || op_rs(p) != rs || op_rt(p) != rt)
        return;
    if (reg_is_written(list, i + 1, uint32_t(j), rs))
        return;
    const bool first_is_left = op_primary(w) == OP_LWL || op_primary(w) == OP_SWL;
    const int32_t left = first_is_left ? op_simm(w) : op_simm(p);
    const int32_t right = first_is_left ? op_simm(p) : op_simm(w);
    if (left != right + 3)
        return;
    list[i].word = make_itype(load ? OP_META_LWU : OP_META_SWU, rs, rt, uint32_t(right));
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
            if ((op_rt(w) == RI_BLTZ || op_rt(w) == RI_BGEZ) && (v[rs].known & 0x80000000u)) {
                const bool negative = v[rs].value & 0x80000000u;
                if (negative == (op_rt(w) == RI_BLTZ))
                    op.word = beq_always(w);
                else
                    nullify_branch(block, i);
            }
            break;
        case OP_BEQ:
        case OP_BNE:
            transform_beq_bne(block, i, v);
            break;
        case OP_BLEZ:
        case OP_BGTZ:
            if ((v[rs].known & v[rs].value & 0x80000000u)) {
                if (op_primary(w) == OP_BLEZ)
                    op.word = beq_always(w);
                else
                    nullify_branch(block, i);
            }
            break;
        case OP_ADDI:
        case OP_ADDIU:
        case OP_ORI:
            if (op_imm(w) == 0)
                op.word = make_meta(META_MOV, rt, rs);
            break;
        case OP_ANDI:
            if (bits_are_known_zero(v, rs, ~op_imm(w)))
                op.word = rs == rt ? 0 : make_meta(META_MOV, rt, rs);
            break;
        case OP_LUI:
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

// --- 10. I/O flags ------------------------------------------------------------

bool is_flagged_store(const mipsrec_access_info& access) { return access.store && !access.cop2 && !access.merged; }

// The bytes a store surely writes from its address on: one for SWL and SWR.
uint32_t store_size(const mipsrec_access_info& access) { return access.partial ? 1 : access.bytes; }

bool block_writes_own_text(const mipsrec_block* block, uint32_t address, uint32_t size) {
    const uint32_t start = kunseg(block->pc);
    const uint64_t end = uint64_t(start) + 4u * block->opcode_count;
    return address < end && start < uint64_t(address) + size;
}

uint32_t io_flags_for_entry(const mipsrec_state* state, uint32_t entry, bool kuseg, uint32_t address, bool store,
                            uint32_t word) {
    const uint32_t no_mask = kuseg ? OP_FLAG_NO_MASK : 0;
    switch (entry) {
        case MAP_RAM:
            return with_io_mode(no_mask, IO_MODE_RAM);
        case MAP_RAM_MIRROR_1:
        case MAP_RAM_MIRROR_2:
        case MAP_RAM_MIRROR_3:
            return with_io_mode(kuseg && state->mirrors_in_place ? OP_FLAG_NO_MASK : 0, IO_MODE_RAM);
        case MAP_BIOS:
            return with_io_mode(no_mask, IO_MODE_BIOS);
        case MAP_SCRATCHPAD:
            return with_io_mode(no_mask | OP_FLAG_NO_INVALIDATE, IO_MODE_SCRATCH);
        case MAP_DEVICE_REGISTERS:
            if (state->ops.direct_io && state->ops.direct_io(address, store, uint8_t(opcode_get_io_size(word))))
                return with_io_mode(no_mask, IO_MODE_DIRECT_HW);
            return with_io_mode(0, IO_MODE_HW);
        default:
            return 0;
    }
}

bool ram_has_callbacks(const mipsrec_state* state, bool store) {
    return state->map_count > 0 && mipsrec_access_has_callbacks(mipsrec_final_map(&state->maps[MAP_RAM]), store);
}

// The entry that holds every byte the access may touch, or MAP_NONE.
uint32_t access_entry(const mipsrec_state* state, const cp* v, uint32_t rs, int32_t imm, uint32_t size) {
    const uint32_t first = mipsrec_get_constprop_map(state, v, rs, int16_t(imm));
    const int32_t last_imm = imm + int32_t(size) - 1;
    if (size == 1 || first == MAP_NONE)
        return first;
    if (last_imm > INT16_MAX)
        return MAP_NONE;
    return mipsrec_get_constprop_map(state, v, rs, int16_t(last_imm)) == first ? first : MAP_NONE;
}

void flag_io_access(mipsrec_state* state, mipsrec_opcode& op, const cp* v) {
    const uint32_t w = op.word, rs = op_rs(w);
    const bool store = opcode_is_store(w);
    op.flags = with_io_mode(op.flags, IO_MODE_UNKNOWN);
    if (v[rs].known | v[rs].sign) {
        const uint32_t entry = access_entry(state, v, rs, op_simm(w), opcode_get_io_size(w) / 8);
        const cp address = mipsrec_constprop_add(v[rs], constprop_constant(uint32_t(op_simm(w))));
        const bool kuseg = (address.known & 0xE0000000u) == 0xE0000000u && !(address.value & 0xE0000000u);
        bool callbacks = false;
        if (entry < state->map_count)
            callbacks = mipsrec_access_has_callbacks(mipsrec_final_map(&state->maps[entry]), store);
        if (!(store && callbacks)) {
            const uint32_t flags = io_flags_for_entry(state, entry, kuseg, kunseg(address.value), store, w);
            op.flags |= flags;
        }
    }
    if (op_flag_io_mode(op.flags) == IO_MODE_UNKNOWN && rs == 29 && !ram_has_callbacks(state, store))
        op.flags = with_io_mode(op.flags, state->opt_flags & OPT_STACK_HITS_RAM ? IO_MODE_RAM : IO_MODE_DIRECT);
}

// --- 12. Early unloading ----------------------------------------------------------

bool stops_the_run(uint32_t word) { return is_special(word, SP_BREAK) || is_special(word, SP_SYSCALL); }

void mipsrec_add_reg_op(mipsrec_opcode& op, uint32_t reg, uint32_t hint) {
    const uint32_t w = op.word;
    if (reg == 0 || reg >= 32)
        return;
    if (op_writes_rd(w) && op_rd(w) == reg)
        op.flags |= hint << OP_FLAG_REG_RD_SHIFT;
    else if (op_rs(w) == reg)
        op.flags |= hint << OP_FLAG_REG_RS_SHIFT;
    else if (op_rt(w) == reg)
        op.flags |= hint << OP_FLAG_REG_RT_SHIFT;
}

struct unload_tracker {
    int last_read[34];
    int last_write[34];
    uint64_t dirty;
    uint64_t loaded;
    int last_sync;

    void reset() {
        for (int& r : last_read)
            r = -1;
        for (int& w : last_write)
            w = -1;
        dirty = loaded = 0;
    }

    int latest_use(uint32_t reg) const { return last_read[reg] > last_write[reg] ? last_read[reg] : last_write[reg]; }

    void unload_all(mipsrec_opcode* list) {
        for (uint32_t reg = 1; reg < 32; ++reg)
            if (latest_use(reg) >= 0)
                mipsrec_add_reg_op(list[latest_use(reg)], reg, REG_HINT_UNLOAD);
    }
};

}  // namespace

void nullify_branch(mipsrec_block* block, uint32_t index) {
    mipsrec_opcode* list = ops_of(block);
    mipsrec_opcode& branch = list[index];
    // The points a local or an emulated branch made are recomputed without it.
    const bool made_syncs =
        (is_conditional_branch(branch.word) && op_flag_local_branch(branch.flags)) || should_emulate(&branch);
    if (!op_flag_no_ds(branch.flags) && index + 1 < block->opcode_count) {
        mipsrec_opcode& slot = list[index + 1];
        const uint32_t primary = op_primary(slot.word);
        if (is_gpr_load(slot.word) || primary == OP_LWC2)
            slot.flags &= ~OP_FLAG_LOAD_DELAY;
    }
    branch.word = 0;
    branch.flags = 0;
    if (made_syncs)
        mipsrec_reset_syncs(block);
}

void mipsrec_reset_syncs(mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i < count; ++i)
        list[i].flags &= ~OP_FLAG_SYNC;
    for (uint32_t i = 0; i < count; ++i) {
        const mipsrec_opcode& op = list[i];
        if (is_conditional_branch(op.word) && op_flag_local_branch(op.flags)) {
            const uint32_t target = branch_target_index(i, op);
            if (target < count)
                list[target].flags |= OP_FLAG_SYNC;
        }
        if (should_emulate(&op) && i + 2 < count)
            list[i + 2].flags |= OP_FLAG_SYNC;
    }
}

int mipsrec_remove_div_by_zero_check_sequence(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i < count; ++i) {
        if (!is_div(list[i].word))
            continue;
        const bool in_check_slot = i > 0 && (list[i - 1].word & 0xFC1FFFFF) == 0x14000002 &&
                                   !op_flag_no_ds(list[i - 1].flags) && i + 1 < count && list[i + 1].word == kBreak7;
        if (in_check_slot) {
            list[i - 1].word = 0;
            list[i + 1].word = 0;
        } else {
            remove_div_sequence(block, i + 1);
        }
    }
    return 0;
}

int mipsrec_replace_memset(mipsrec_state*, mipsrec_block* block) {
    static constexpr uint32_t kMemset[9] = {0x10A00006, 0x24A2FFFF, 0x2403FFFF, 0xAC800000, 0x2442FFFF,
                                            0x1443FFFD, 0x24840004, 0x03E00008, 0x00000000};
    if (block->opcode_count < 9)
        return 0;
    for (uint32_t i = 0; i < 9; ++i)
        if (ops_of(block)[i].word != kMemset[i])
            return 0;
    block->flags |= BLOCK_FLAG_NEVER_COMPILE | BLOCK_FLAG_MEMSET;
    return 1;
}

int mipsrec_detect_impossible_branches(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        const uint32_t next = list[i + 1].word;
        const bool rfe_group = next >= 0x42000000u && next <= 0x421FFFFFu;
        if (!has_delay_slot(list[i].word) || !(has_delay_slot(next) || rfe_group))
            continue;
        if (list[i].word == next) {
            list[i + 1].word = 0;
        } else {
            list[i].flags |= OP_FLAG_EMULATE_BRANCH;
            if (i + 2 < count)
                list[i + 2].flags |= OP_FLAG_SYNC;
        }
    }
    return 0;
}

int mipsrec_handle_load_delays(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 1; i < count; ++i) {
        mipsrec_opcode& load = list[i];
        const mipsrec_opcode& branch = list[i - 1];
        if (!opcode_has_load_delay(load.word) || !has_delay_slot(branch.word) || op_flag_no_ds(branch.flags))
            continue;
        bool delayed;
        if (!is_conditional_branch(branch.word)) {
            delayed = true;
        } else {
            const int64_t target = int64_t(i) + op_simm(branch.word);
            delayed = target < 0 || target >= count || opcode_reads_register(list[target].word, op_rt(load.word));
        }
        if (delayed)
            load.flags |= OP_FLAG_LOAD_DELAY;
    }
    return 0;
}

int mipsrec_swap_load_delays(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    if (count <= 2)
        return 0;
    bool swapped = false;
    for (uint32_t i = 0; i + 2 < count; ++i) {
        if (swapped) {
            swapped = false;
            continue;
        }
        const uint32_t load = list[i].word, next = list[i + 1].word;
        if (!is_gpr_load(load) || (i > 0 && has_delay_slot(list[i - 1].word)))
            continue;
        const uint32_t next_op = op_primary(next);
        if (has_delay_slot(next) || next_op == OP_LWL || next_op == OP_LWR)
            continue;
        if (!opcode_reads_register(next, op_rt(load)) || opcode_writes_register(next, op_rs(load)))
            continue;
        const mipsrec_opcode tmp = list[i];
        list[i] = list[i + 1];
        list[i + 1] = tmp;
        swapped = true;
    }
    return 0;
}

int mipsrec_transform_branches(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        const uint32_t w = list[i].word;
        if (op_primary(w) != OP_J || (i > 0 && is_delay_slot(list, i)))
            continue;
        const uint32_t pc = block->pc + 4 * i;
        const uint32_t target = (pc & 0xF0000000u) | (op_target(w) << 2);
        const int64_t offset = (int64_t(target) - int64_t(pc + 4)) / 4;
        if (offset >= INT16_MIN && offset <= INT16_MAX)
            list[i].word = make_itype(OP_BEQ, 0, 0, uint32_t(offset));
    }
    return 0;
}

int mipsrec_local_branches(mipsrec_state* state, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    if (!state->ops.block_boundary) {
        for (uint32_t i = 0; i < count; ++i) {
            mipsrec_opcode& op = list[i];
            if (!is_conditional_branch(op.word) || op_flag_emulate_branch(op.flags))
                continue;
            const int64_t target = int64_t(i) + 1 + op_simm(op.word);
            if (target < 0 || target >= count)
                continue;
            if (i + 1 < count && is_gpr_load(list[i + 1].word) && op_flag_load_delay(list[i + 1].flags))
                continue;
            if (should_emulate(&list[target]))
                continue;
            if (target > 0 && has_delay_slot(list[target - 1].word))
                continue;
            op.flags |= OP_FLAG_LOCAL_BRANCH;
        }
    }
    mipsrec_reset_syncs(block);
    return 0;
}

int mipsrec_transform_ops(mipsrec_state*, mipsrec_block* block) {
    cp v[kConstpropRegs];
    mipsrec_consts_init(v);
    mipsrec_opcode* list = ops_of(block);
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        mipsrec_consts_propagate(block, i, v);
        mipsrec_opcode& op = list[i];
        mipsrec_patch_known_zero(op, v);
        if (op.word && is_nop(op.word)) {
            if (has_delay_slot(op.word))
                nullify_branch(block, i);
            else
                op.word = 0;
        }
        if (op.word == 0 || op_primary(op.word) >= 47)
            continue;
        transform_op(block, i, v);
    }
    return 0;
}

bool mipsrec_can_switch_delay_slot(uint32_t branch, uint32_t ds) {
    if (is_special(ds, SP_SYSCALL) || is_special(ds, SP_BREAK))
        return false;
    if (op_primary(branch) >= 8)
        return true;
    const uint32_t rs = op_rs(branch), rt = op_rt(branch);
    uint32_t c;
    switch (op_primary(branch)) {
        case OP_SPECIAL:
            if (op_funct(branch) == SP_JR) {
                c = rs;
                break;
            }
            if (op_funct(branch) == SP_JALR) {
                if (opcode_reads_register(ds, op_rd(branch)) || opcode_writes_register(ds, op_rd(branch)))
                    return false;
                c = rs;
                break;
            }
            return true;
        case OP_REGIMM:
            switch (op_rt(branch)) {
                case RI_BLTZAL:
                case RI_BGEZAL:
                    if (opcode_reads_register(ds, 31) || opcode_writes_register(ds, 31))
                        return false;
                    [[fallthrough]];
                case RI_BLTZ:
                case RI_BGEZ:
                    if (rs == 0)
                        return true;
                    c = rs;
                    break;
                default:
                    return true;
            }
            break;
        case OP_J:
            return true;
        case OP_JAL:
            if (opcode_reads_register(ds, 31))
                return false;
            c = 31;
            break;
        case OP_BEQ:
        case OP_BNE:
            if (rt != 0 && opcode_writes_register(ds, rt))
                return false;
            [[fallthrough]];
        default:  // BLEZ, BGTZ
            if (rs == 0)
                return true;
            c = rs;
            break;
    }
    return !opcode_writes_register(ds, c);
}

int mipsrec_switch_delay_slots(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    if (count <= 1)
        return 0;
    for (uint32_t i = 0; i + 1 < count; ++i) {
        mipsrec_opcode& b = list[i];
        mipsrec_opcode& d = list[i + 1];
        if (!has_delay_slot(b.word) || b.word == 0 || d.word == 0)
            continue;
        if (op_flag_no_ds(b.flags) || op_flag_emulate_branch(b.flags) || is_delay_slot(list, i))
            continue;
        if (op_flag_sync(d.flags) || (op_flag_load_delay(d.flags) && opcode_has_load_delay(d.word)))
            continue;
        if (!mipsrec_can_switch_delay_slot(b.word, d.word))
            continue;
        const mipsrec_opcode branch = b, slot = d;
        b = {slot.word, slot.flags | (branch.flags & OP_FLAG_SYNC) | OP_FLAG_NO_DS, slot.pc};
        d = {branch.word, (branch.flags & ~OP_FLAG_SYNC) | OP_FLAG_NO_DS, branch.pc};
    }
    return 0;
}

int mipsrec_flag_io(mipsrec_state* state, mipsrec_block* block) {
    cp v[kConstpropRegs];
    mipsrec_consts_init(v);
    mipsrec_opcode* list = ops_of(block);
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        mipsrec_consts_propagate(block, i, v);
        mipsrec_opcode& op = list[i];
        const uint32_t w = op.word, rs = op_rs(w);
        const mipsrec_access_info& access = opcode_access(w);
        if (is_flagged_store(access)) {
            if ((rs == 28 || rs == 29) && !ram_has_callbacks(state, true))
                op.flags |= OP_FLAG_NO_INVALIDATE;
            if (is_known(v, rs) &&
                block_writes_own_text(block, kunseg(v[rs].value + uint32_t(op_simm(w))), store_size(access))) {
                op.flags |= OP_FLAG_SMC;
                block->flags |= BLOCK_FLAG_NEVER_COMPILE;
            }
        }
        // The merged pairs keep no mode: their halves may lie in two entries.
        if (access.bytes && !access.merged)
            flag_io_access(state, op, v);
    }
    return 0;
}

uint32_t get_mfhi_mflo_reg(const mipsrec_block* block, uint32_t offset, const mipsrec_opcode* last, bool sync,
                           bool mflo) {
    const mipsrec_opcode* list = block->opcode_list->ops;
    const uint32_t count = block->opcode_count;
    const uint32_t live = mflo ? REG_LO : REG_HI;
    for (uint32_t i = offset; i < count; ++i) {
        const mipsrec_opcode& op = list[i];
        const uint32_t w = op.word;
        if (op_flag_sync(op.flags))
            sync = true;
        if (w == 0)
            continue;
        if (is_mult_div(w))
            return 0;
        if (op_primary(w) == OP_SPECIAL) {
            const uint32_t f = op_funct(w);
            if (f == (mflo ? SP_MTLO : SP_MTHI))
                return 0;
            if (f == (mflo ? SP_MFLO : SP_MFHI))
                return op_rd(w) ? op_rd(w) : live;
            if (f == SP_JR && op_rs(w) == 31) {
                if (op_flag_no_ds(op.flags) || sync || i + 1 >= count)
                    return 0;
                const uint32_t slot = list[i + 1].word;
                return is_special(slot, mflo ? SP_MFLO : SP_MFHI) ? (op_rd(slot) ? op_rd(slot) : live) : 0;
            }
            if (f == SP_JR || f == SP_JALR)
                return live;
        }
        if (is_conditional_branch(w)) {
            const uint32_t target = branch_target_index(i, op);
            const bool forward_local = op_flag_local_branch(op.flags) && target > i && target < count;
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
        if (is_div(w) && (v[op_rt(w)].known & v[op_rt(w)].value))
            op.flags |= OP_FLAG_NO_DIV_CHECK;
        if (!is_mult_div(w) || is_delay_slot(list, i) || op_flag_no_ds(op.flags))
            continue;
        const bool lo_dead = get_mfhi_mflo_reg(block, i + 1, nullptr, false, true) == 0;
        const bool hi_dead = get_mfhi_mflo_reg(block, i + 1, nullptr, false, false) == 0;
        if (lo_dead != hi_dead)
            op.flags |= lo_dead ? OP_FLAG_NO_LO : OP_FLAG_NO_HI;
        op.word &= ~0xFFC0u;
    }
    return 0;
}

int mipsrec_early_unload(mipsrec_state*, mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    unload_tracker t;
    t.reset();
    t.last_sync = 0;
    int pending_load = -1;
    for (uint32_t i = 0; i < count; ++i) {
        mipsrec_opcode& op = list[i];
        if (pending_load >= 0) {
            t.last_write[pending_load] = int(i);
            t.dirty |= reg_bit(uint32_t(pending_load));
            pending_load = -1;
        }
        // A stop in the middle of the block (BREAK) hands the registers to
        // the caller: nothing may be left unwritten across it.
        if (op_flag_sync(op.flags) || should_emulate(&op) || stops_the_run(op.word)) {
            t.unload_all(list);
            t.reset();
            t.last_sync = int(i);
        }
        const uint64_t reads = opcode_read_mask(op.word) & ~reg_bit(0);
        uint64_t writes = opcode_write_mask(op.word) & ~reg_bit(0);
        if (op_flag_load_delay(op.flags) && opcode_has_load_delay(op.word)) {
            writes &= ~reg_bit(op_rt(op.word));
            pending_load = int(op_rt(op.word));
        }
        for (uint32_t reg = 1; reg < 34; ++reg) {
            if (!(reads & reg_bit(reg)))
                continue;
            if ((t.dirty & reg_bit(reg)) && t.last_write[reg] < t.last_sync) {
                mipsrec_add_reg_op(list[t.last_write[reg]], reg, REG_HINT_CLEAN);
                t.dirty &= ~reg_bit(reg);
            }
            t.loaded |= reg_bit(reg);
            t.last_read[reg] = int(i);
        }
        for (uint32_t reg = 1; reg < 34; ++reg) {
            if (!(writes & reg_bit(reg)))
                continue;
            const bool dirty = t.dirty & reg_bit(reg), loaded = t.loaded & reg_bit(reg);
            const int use = t.latest_use(reg);
            if ((dirty && t.last_write[reg] < t.last_sync) || (loaded && t.last_read[reg] < t.last_sync)) {
                if (use >= 0)
                    mipsrec_add_reg_op(list[use], reg, REG_HINT_UNLOAD);
            } else if (!(reads & reg_bit(reg)) && (dirty || loaded) && use >= 0) {
                mipsrec_add_reg_op(list[use], reg, REG_HINT_DISCARD);
            }
            t.loaded &= ~reg_bit(reg);
            t.dirty |= reg_bit(reg);
            t.last_write[reg] = int(i);
        }
        if (has_delay_slot(op.word))
            t.last_sync = int(i) + (op_flag_no_ds(op.flags) ? 1 : 2);
    }
    t.unload_all(list);
    return 0;
}

int mipsrec_test_preload_pc(mipsrec_state*, mipsrec_block* block) {
    const mipsrec_opcode* list = ops_of(block);
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        const mipsrec_opcode& op = list[i];
        if (i > 0 && op_flag_sync(op.flags))
            return 0;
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

int mipsrec_optimize(mipsrec_state* state, mipsrec_block* block) {
    using pass = int (*)(mipsrec_state*, mipsrec_block*);
    static constexpr pass kPasses[] = {
        mipsrec_remove_div_by_zero_check_sequence,
        mipsrec_replace_memset,
        mipsrec_detect_impossible_branches,
        mipsrec_handle_load_delays,
        mipsrec_swap_load_delays,
        mipsrec_transform_branches,
        mipsrec_local_branches,
        mipsrec_transform_ops,
        mipsrec_switch_delay_slots,
        mipsrec_flag_io,
        mipsrec_flag_mults_divs,
        mipsrec_early_unload,
        mipsrec_test_preload_pc,
    };
    for (pass p : kPasses) {
        const int result = p(state, block);
        if (result)
            return result;
    }
    return 0;
}

void mipsrec_detect_idle(mipsrec_block* block) {
    mipsrec_opcode* list = ops_of(block);
    const uint32_t count = block->opcode_count;
    for (uint32_t i = 0; i < count; ++i) {
        mipsrec_opcode& branch = list[i];
        if (!is_conditional_branch(branch.word) || !op_flag_local_branch(branch.flags))
            continue;
        const uint32_t target = branch_target_index(i, branch);
        if (target >= i)
            continue;
        const uint32_t end = op_flag_no_ds(branch.flags) ? i : i + 1;
        if (end >= count)
            continue;
        bool idle = true;
        uint64_t written = 0, read_first = 0;
        for (uint32_t k = target; k <= end && idle; ++k) {
            const mipsrec_opcode& op = list[k];
            const uint32_t w = op.word, primary = op_primary(w);
            const uint32_t mode = op_flag_io_mode(op.flags);
            const bool fast_load = mode == IO_MODE_DIRECT || mode == IO_MODE_RAM || mode == IO_MODE_BIOS ||
                                   mode == IO_MODE_SCRATCH || mode == IO_MODE_DIRECT_HW;
            if (is_unconditional_jump(w) || is_syscall(w) || opcode_is_store(w) || primary == OP_CP0 ||
                primary == OP_CP2 || (opcode_is_load(w) && !fast_load) || (k > target && op_flag_sync(op.flags)))
                idle = false;
            read_first |= opcode_read_mask(w) & ~written;
            written |= opcode_write_mask(w);
        }
        if (idle && !(read_first & written & ~reg_bit(0)))
            branch.flags |= OP_FLAG_IDLE_LOOP;
    }
}
