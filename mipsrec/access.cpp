/*
 * Carries out the memory and coprocessor accesses that recompiled code hands to the host.
 * mipsrec_rw finds the map entry holding an address and follows its mirrors to the final entry. It
 * then takes that entry's callbacks or plain host access and performs loads, stores, partial and
 * straddling words and coprocessor 2 transfers. The generic callback also tags an opcode with the
 * I/O path it needed and marks its block for recompiling. Load results reach rt through
 * deliver_load, which honours a pending load delay.
 */
#include "mipsrec/access.h"

#include "mipsrec/blockcache.h"
#include "mipsrec/opcode.h"

#include <cstring>

namespace {

constexpr uint32_t kStatus = 12, kCause = 13;

uint8_t default_lb(mipsrec_state*, uint32_t, void* host, uint32_t) { return *static_cast<const uint8_t*>(host); }

// host already points at the addressed byte; memcpy reads unaligned halfwords and words without
// alignment demands.
uint16_t default_lh(mipsrec_state*, uint32_t, void* host, uint32_t) {
    uint16_t value;
    std::memcpy(&value, host, sizeof value);
    return value;
}

uint32_t default_lw(mipsrec_state*, uint32_t, void* host, uint32_t) {
    uint32_t value;
    std::memcpy(&value, host, sizeof value);
    return value;
}

// Default stores invalidate recompiled code over the bytes written unless OPT_INVALIDATE_DMA_ONLY
// is set.
void invalidate_store(mipsrec_state* state, uint32_t address, uint32_t length) {
    if (!(state->opt_flags & OPT_INVALIDATE_DMA_ONLY)) {
        mipsrec_invalidate(state, address, length);
    }
}

void default_sb(mipsrec_state* state, uint32_t, void* host, uint32_t address, uint8_t value) {
    *static_cast<uint8_t*>(host) = value;
    invalidate_store(state, address, 1);
}

void default_sh(mipsrec_state* state, uint32_t, void* host, uint32_t address, uint16_t value) {
    std::memcpy(host, &value, sizeof value);
    invalidate_store(state, address, 2);
}

void default_sw(mipsrec_state* state, uint32_t, void* host, uint32_t address, uint32_t value) {
    std::memcpy(host, &value, sizeof value);
    invalidate_store(state, address, 4);
}

void default_swu(mipsrec_state* state, uint32_t, void* host, uint32_t address, uint32_t value) {
    std::memcpy(host, &value, sizeof value);
    invalidate_store(state, address, 8);
}

// Sign-extends the low 16 bits: 0x8000 becomes 0xFFFF8000.
uint32_t sign_extend16(uint32_t value) { return uint32_t(int32_t(int16_t(value))); }

bool gte_halfword_signed(uint32_t reg) { return reg == 1 || reg == 3 || reg == 5 || (reg >= 8 && reg <= 11); }

// Turns an IR value into a 5-bit colour: negative gives 0, 0xF80 and above gives 31, otherwise
// value >> 7, so 0x500 gives 10.
uint32_t colour_component(uint32_t ir) {
    const int32_t value = int32_t(ir);
    if (value < 0) {
        return 0;
    }
    if (value >= 0xF80) {
        return 31;
    }
    return uint32_t(value) >> 7;
}

// Counts the leading bits equal to the sign bit: 0xFFFF0000 inverts to 0x0000FFFF and gives 16,
// while 0 and -1 give 32, handled apart because __builtin_clz is undefined for 0.
uint32_t leading_sign_bits(uint32_t value) {
    const uint32_t bits = (value & 0x80000000u) ? ~value : value;
    return bits == 0 ? 32 : uint32_t(__builtin_clz(bits));
}

void mtc2_data(mipsrec_state* state, uint32_t reg, uint32_t value) {
    uint32_t* d = state->regs.cp2d;
    switch (reg) {
        // Writing 15 pushes onto the three entries 12-14: the oldest drops out and the value lands
        // in 14.
        case 15:
            d[12] = d[13];
            d[13] = d[14];
            d[14] = value;
            break;
        case 28:
            // Three 5-bit fields spread into 9-11, each shifted up by 7, so a field of 0x1F
            // becomes 0xF80; colour_component undoes this on reads.
            d[9] = (value & 0x1F) << 7;
            d[10] = (value << 2) & 0xF80;
            d[11] = (value >> 3) & 0xF80;
            break;
        case 30:
            // Writing 30 also stores its leading sign count in 31.
            d[30] = value;
            d[31] = leading_sign_bits(value);
            break;
        case 31:
            break;
        default:
            d[reg] = value;
            break;
    }
}

// Control registers kept as signed halfwords: reads and writes of them sign-extend the low 16
// bits.
bool control_halfword(uint32_t reg) {
    return reg == 4 || reg == 12 || reg == 20 || reg == 26 || reg == 27 || reg == 29 || reg == 30;
}

uint32_t cfc2_control(const mipsrec_state* state, uint32_t reg) {
    const uint32_t value = state->regs.cp2c[reg];
    return control_halfword(reg) ? sign_extend16(value) : value;
}

void ctc2_control(mipsrec_state* state, uint32_t reg, uint32_t value) {
    if (control_halfword(reg)) {
        value = sign_extend16(value);
    } else if (reg == 31) {
        // Register 31 keeps only bits 12-30 and gets bit 31 set whenever any bit of 0x7F87E000 is
        // set.
        value &= 0x7FFFF000u;
        if (value & 0x7F87E000u) {
            value |= 0x80000000u;
        }
    }
    state->regs.cp2c[reg] = value;
}

bool software_interrupt_pending(const mipsrec_state* state) {
    // True when Status bit 0 is set and a bit of 0x300 is set in both Status and Cause.
    const uint32_t status = state->regs.cp0[kStatus];
    return (status & 1) && (status & state->regs.cp0[kCause] & 0x300);
}

bool interrupts_newly_enabled(uint32_t old_status, uint32_t new_status) {
    constexpr uint32_t kEnabled = 0x401;
    // True only for the change that sets both bits of 0x401 when at least one was clear before.
    return (old_status & kEnabled) != kEnabled && (new_status & kEnabled) == kEnabled;
}

// A load result of a host-call wrapper: held back while generated code has
// marked a load delay, else written to rt.
void deliver_load(mipsrec_state* state, uint32_t opcode, uint32_t value) {
    // Index 0 marks a pending load delay: the value waits in temp_reg and the marker is reset to
    // kNoLoadDelay.
    if (state->delay_slot_index == 0) {
        state->temp_reg = value;
        state->delay_slot_index = kNoLoadDelay;
    } else if (op_rt(opcode) != 0) {
        state->regs.gpr[op_rt(opcode)] = value;
    }
}

// The callback of one slot: the entry's own, or plain host access when the
// entry has no table or leaves the slot empty.
template <auto Slot>
auto use(const mipsrec_map_callbacks* table) {
    const auto callback = table ? table->*Slot : nullptr;
    return callback ? callback : mipsrec_default_ops.*Slot;
}

// The table an access uses (none for plain host access); tags an untagged
// access with the path it turned out to need.
const mipsrec_map_callbacks* choose_ops(uint32_t index, const mipsrec_mem_map* final, uint32_t opcode, uint32_t base,
                                        uint32_t* flags) {
    // Without flags, as on the plain callback path, the entry's table is used unchanged and
    // nothing is tagged.
    if (!flags) {
        return final->ops;
    }
    const uint32_t mode = op_flag_io_mode(*flags);
    // An untagged access is tagged once: device I/O when the entry has callbacks for this
    // direction, is the parallel port, or rs is not r0 but its value is 0; direct otherwise.
    if (mode == IO_MODE_UNKNOWN) {
        const bool callbacks = mipsrec_access_has_callbacks(final, opcode_is_store(opcode));
        const bool device = callbacks || index == MAP_PARALLEL_PORT || (op_rs(opcode) != 0 && base == 0);
        *flags = with_io_mode(*flags, device ? IO_MODE_HW : IO_MODE_DIRECT);
    }
    // The return follows the mode read before tagging, so only an access already tagged
    // IO_MODE_DIRECT_HW skips the table on this call.
    return mode == IO_MODE_DIRECT_HW ? nullptr : final->ops;
}

void mark_for_recompile(mipsrec_state* state, mipsrec_block* block) {
    // Blocks flagged never to compile are left alone.
    if (block->flags & BLOCK_FLAG_NEVER_COMPILE) {
        return;
    }
    if (!(block->flags & BLOCK_FLAG_RECOMPILE)) {
        // The flag is set at most once, and the block's lookup-table entry is set to null at the
        // same time.
        block->flags |= BLOCK_FLAG_RECOMPILE;
        lut_write(state, lut_offset(block->pc), nullptr);
    }
}

uint32_t merge_left(uint32_t data, uint32_t word, uint32_t p) {
    // LWL merge: the word shifts up by 24 - 8p and data keeps the bytes below; with p = 1 the
    // word's low two bytes replace data's top two, and p = 3 takes the whole word.
    const uint32_t shift = 24 - 8 * p;
    return (data & ~(0xFFFFFFFFu << shift)) | (word << shift);
}

uint32_t merge_right(uint32_t data, uint32_t word, uint32_t p) {
    // LWR merge: the word shifts down by 8p and data keeps its top 8p bits; with p = 1 data keeps
    // its top byte, and p = 0 takes the whole word.
    const uint32_t shift = 8 * p;
    const uint32_t keep = p ? ~(0xFFFFFFFFu >> shift) : 0;
    return (data & keep) | (word >> shift);
}

uint32_t store_left(uint32_t word, uint32_t data, uint32_t p) {
    // SWL: data's top p + 1 bytes go into the word's low bytes; p = 3 replaces the whole word and
    // is handled apart because a shift by 32 is undefined.
    const uint32_t keep = p == 3 ? 0 : 0xFFFFFFFFu << (8 * (p + 1));
    return (word & keep) | (data >> (24 - 8 * p));
}

uint32_t store_right(uint32_t word, uint32_t data, uint32_t p) {
    // SWR: data shifted up by 8p fills bytes p to 3 and the word keeps its low p bytes; p = 0 is
    // handled apart to avoid a shift by 32.
    const uint32_t keep = p ? 0xFFFFFFFFu >> (32 - 8 * p) : 0;
    return (word & keep) | (data << (8 * p));
}

// One aligned word of a straddling unaligned access, through its own entry.
bool word_at(mipsrec_state* state, uint32_t address, const mipsrec_map_callbacks*& ops, void*& host,
             const mipsrec_block* block) {
    // An unmapped address, or an entry with neither host memory nor callbacks, raises the segfault
    // flag and makes the caller stop.
    const uint32_t index = mipsrec_get_map(state, address, &host);
    if (index == MAP_NONE) {
        segfault_cb(state, address, block);
        return false;
    }
    ops = mipsrec_final_map(&state->maps[index])->ops;
    if (!host && !ops) {
        segfault_cb(state, address, block);
        return false;
    }
    return true;
}

uint32_t straddled_load(mipsrec_state* state, uint32_t opcode, uint32_t address, const mipsrec_block* block) {
    // The two aligned words are spliced: with address & 3 == 2, the first word's top half and the
    // second word's low half form the result. The caller passes only a nonzero offset, so 32 -
    // shift stays below 32.
    const uint32_t first = address & ~3u, shift = 8 * (address & 3);
    uint32_t words[2] = {};
    for (uint32_t i = 0; i < 2; ++i) {
        const mipsrec_map_callbacks* ops = nullptr;
        void* host = nullptr;
        if (!word_at(state, first + 4 * i, ops, host, block)) {
            return 0;
        }
        words[i] = use<&mipsrec_map_callbacks::lw>(ops)(state, opcode, host, first + 4 * i);
    }
    return (words[0] >> shift) | (words[1] << (32 - shift));
}

void straddled_store(mipsrec_state* state, uint32_t opcode, uint32_t address, uint32_t data,
                     const mipsrec_block* block) {
    // Each word is read, merged and written back through its own entry: with offset 1 the first
    // keeps byte 0 and takes data's low three bytes, and the second takes data's top byte into
    // byte 0.
    const uint32_t first = address & ~3u, shift = 8 * (address & 3);
    const uint32_t low_bytes = (1u << shift) - 1;
    for (uint32_t i = 0; i < 2; ++i) {
        const mipsrec_map_callbacks* ops = nullptr;
        void* host = nullptr;
        if (!word_at(state, first + 4 * i, ops, host, block)) {
            return;
        }
        const uint32_t word = use<&mipsrec_map_callbacks::lw>(ops)(state, opcode, host, first + 4 * i);
        const uint32_t merged =
            i == 0 ? (word & low_bytes) | (data << shift) : (word & ~low_bytes) | (data >> (32 - shift));
        use<&mipsrec_map_callbacks::sw>(ops)(state, opcode, host, first + 4 * i, merged);
    }
}

}  // namespace

// default_lw appears twice, serving two load slots.
const mipsrec_map_callbacks mipsrec_default_ops = {
    default_sb, default_sh, default_sw, default_lb, default_lh, default_lw, default_lw, default_swu,
};

const mipsrec_mem_map* mipsrec_final_map(const mipsrec_mem_map* map) {
    // Mirrors share the memory and callbacks of the entry at the end of their mirror_of chain.
    while (map->mirror_of) {
        map = map->mirror_of;
    }
    return map;
}

bool mipsrec_access_has_callbacks(const mipsrec_mem_map* final, bool store) {
    const mipsrec_map_callbacks* ops = final->ops;
    if (!ops) {
        return false;
    }
    // Any one set slot for the direction counts; a table whose slots for it are all empty means
    // plain host access.
    return store ? ops->sb || ops->sh || ops->sw || ops->swu : ops->lb || ops->lh || ops->lw || ops->lwu;
}

uint32_t mipsrec_get_map(const mipsrec_state* state, uint32_t address, void** host) {
    for (uint32_t i = 0; i < state->map_count; ++i) {
        const mipsrec_mem_map& map = state->maps[i];
        // Entries are tried in order and the first holding the address wins; empty entries are
        // skipped, and testing address - map.pc keeps pc + length from wrapping.
        if (map.length == 0 || address < map.pc || address - map.pc >= map.length) {
            continue;
        }
        const mipsrec_mem_map* final = mipsrec_final_map(&map);
        if (host) {
            *host = final->address ? static_cast<char*>(final->address) + (address - map.pc) : nullptr;
        }
        return i;
    }
    return MAP_NONE;
}

void segfault_cb(mipsrec_state* state, uint32_t address, const mipsrec_block* block) {
    // Raises the segfault exit flag and logs the address and, when known, the block's start.
    mipsrec_set_exit_flags(state, EXIT_FLAG_SEGFAULT);
    mipsrec_error("Segmentation fault in recompiled code: invalid load/store at address PC 0x%08x\n", address);
    if (block) {
        mipsrec_error("Was executing block PC 0x%08x\n", block->pc);
    }
}

uint32_t mipsrec_rw(mipsrec_state* state, uint32_t opcode, uint32_t base, uint32_t data, uint32_t* flags,
                    mipsrec_block* block, uint16_t) {
    // The address is base plus the sign-extended 16-bit immediate, put through kunseg.
    const uint32_t address = kunseg(base + uint32_t(op_simm(opcode)));
    void* host = nullptr;
    const uint32_t index = mipsrec_get_map(state, address, &host);
    if (index == MAP_NONE) {
        segfault_cb(state, address, block);
        return 0;
    }
    const mipsrec_mem_map& entry = state->maps[index];
    const mipsrec_mem_map* final = mipsrec_final_map(&entry);
    // Whether the access was untagged must be read before choose_ops tags it.
    const bool was_untagged = flags && op_flag_io_mode(*flags) == IO_MODE_UNKNOWN;
    const mipsrec_map_callbacks* ops = choose_ops(index, final, opcode, base, flags);
    if (!host && !final->ops) {
        segfault_cb(state, address, block);
        return 0;
    }
    // Only the call that tags the opcode marks its block; later calls find the tag set and skip
    // this.
    if (was_untagged && block) {
        mark_for_recompile(state, block);
    }

    const uint32_t p = address & 3;
    const uint32_t primary = op_primary(opcode);
    const mipsrec_access_info& access = opcode_access(opcode);
    // Partial-word accesses are checked from their aligned word, others from the address; 64-bit
    // sums cannot wrap.
    const uint64_t first_byte = access.partial ? address & ~3u : address;
    // A merged unaligned word that runs past its entry is two aligned words,
    // each resolved on its own; any other access must lie inside its entry.
    if (first_byte + access.bytes > uint64_t(entry.pc) + entry.length) {
        if (primary == OP_META_LWU && p) {
            return straddled_load(state, opcode, address, block);
        }
        if (primary == OP_META_SWU && p) {
            straddled_store(state, opcode, address, data, block);
            return 0;
        }
        segfault_cb(state, address, block);
        return 0;
    }
    using table = mipsrec_map_callbacks;
    // LWL, LWR, SWL and SWR act on the aligned word, so host memory is moved back by p bytes to
    // match address & ~3.
    void* aligned = host ? static_cast<char*>(host) - p : nullptr;
    switch (primary) {
        case OP_SB:
            use<&table::sb>(ops)(state, opcode, host, address, uint8_t(data));
            return 0;
        case OP_SH:
            use<&table::sh>(ops)(state, opcode, host, address, uint16_t(data));
            return 0;
        case OP_SW:
            use<&table::sw>(ops)(state, opcode, host, address, data);
            return 0;
        case OP_META_SWU:
            use<&table::swu>(ops)(state, opcode, host, address, data);
            return 0;
        case OP_LB:
            // LB and LH sign-extend through int8 and int16; LBU and LHU return the value
            // zero-extended.
            return uint32_t(int32_t(int8_t(use<&table::lb>(ops)(state, opcode, host, address))));
        case OP_LH:
            return uint32_t(int32_t(int16_t(use<&table::lh>(ops)(state, opcode, host, address))));
        case OP_LBU:
            return use<&table::lb>(ops)(state, opcode, host, address);
        case OP_LHU:
            return use<&table::lh>(ops)(state, opcode, host, address);
        case OP_META_LWU:
            return use<&table::lwu>(ops)(state, opcode, host, address);
        case OP_LWL:
            // data holds rt's current value from both callers, which the merge keeps in part.
            return merge_left(data, use<&table::lw>(ops)(state, opcode, aligned, address & ~3u), p);
        case OP_LWR:
            return merge_right(data, use<&table::lw>(ops)(state, opcode, aligned, address & ~3u), p);
        case OP_SWL: {
            // The aligned word is read, merged and written back through the same table.
            const uint32_t word = use<&table::lw>(ops)(state, opcode, aligned, address & ~3u);
            use<&table::sw>(ops)(state, opcode, aligned, address & ~3u, store_left(word, data, p));
            return 0;
        }
        case OP_SWR: {
            const uint32_t word = use<&table::lw>(ops)(state, opcode, aligned, address & ~3u);
            use<&table::sw>(ops)(state, opcode, aligned, address & ~3u, store_right(word, data, p));
            return 0;
        }
        case OP_LWC2:
            // The loaded word goes into coprocessor 2 data register rt with the side effects of
            // mtc2_data.
            mtc2_data(state, op_rt(opcode), use<&table::lw>(ops)(state, opcode, host, address));
            return 0;
        case OP_SWC2:
            // The stored value is what mfc2 reads back, not the raw register.
            use<&table::sw>(ops)(state, opcode, host, address, mipsrec_mfc2(state, op_rt(opcode)));
            return 0;
        default:
            // Any other opcode, such as LW, reads a whole word.
            return use<&table::lw>(ops)(state, opcode, host, address);
    }
}

void mipsrec_rw_cb(mipsrec_state* state, uint32_t opcode) {
    const uint32_t* gpr = state->regs.gpr;
    // No flags and no block: the entry's callbacks are used as they stand, with no tagging and no
    // recompile marking.
    const uint32_t value = mipsrec_rw(state, opcode, gpr[op_rs(opcode)], gpr[op_rt(opcode)], nullptr, nullptr, 0);
    if (is_gpr_load(opcode)) {
        deliver_load(state, opcode, value);
    }
}

void mipsrec_rw_generic_cb(mipsrec_state* state, uint32_t argument) {
    // The argument packs the lookup bucket in its top 16 bits and the opcode's index in the block
    // in its low 16: 0x00030005 is bucket 3, opcode 5.
    const uint32_t bucket = argument >> 16, offset = argument & 0xFFFF;
    mipsrec_block* block = mipsrec_find_block_from_lut(state->block_cache, bucket, state->next_pc);
    // A missing block or opcode list, or an index past the list, raises the segfault flag instead
    // of reaching an opcode.
    if (!block || !block->opcode_list || offset >= block->opcode_count) {
        mipsrec_error("rw_generic: No block found in LUT for PC 0x%08x offset 0x%x\n", state->next_pc, offset);
        mipsrec_set_exit_flags(state, EXIT_FLAG_SEGFAULT);
        return;
    }
    mipsrec_opcode& op = block->opcode_list->ops[offset];
    // A movi-flagged opcode has its immediate cleared, so the address is the base register alone.
    const uint32_t opcode = op_flag_movi(op.flags) ? op.word & 0xFFFF0000u : op.word;
    const uint32_t* gpr = state->regs.gpr;
    const uint32_t value =
        mipsrec_rw(state, opcode, gpr[op_rs(opcode)], gpr[op_rt(opcode)], &op.flags, block, uint16_t(offset));
    if (is_gpr_load(opcode)) {
        deliver_load(state, opcode, value);
    }
}

uint32_t mipsrec_mfc2(mipsrec_state* state, uint32_t reg) {
    const uint32_t* d = state->regs.cp2d;
    // Registers listed by gte_halfword_signed sign-extend 16 bits, 7 and 16-19 zero-extend, 15
    // reads the newest entry 14, and 28 and 29 pack 9-11 back into 5-bit fields.
    if (gte_halfword_signed(reg)) {
        return sign_extend16(d[reg]);
    }
    if (reg == 7 || (reg >= 16 && reg <= 19)) {
        return d[reg] & 0xFFFF;
    }
    if (reg == 15) {
        return d[14];
    }
    if (reg == 28 || reg == 29) {
        // With 9-11 at 0x800, 0x400 and 0 this gives 16 | 8 << 5 | 0 = 0x110.
        return colour_component(d[9]) | colour_component(d[10]) << 5 | colour_component(d[11]) << 10;
    }
    return d[reg];
}

uint32_t mipsrec_mfc(mipsrec_state* state, uint32_t opcode) {
    const uint32_t primary = op_primary(opcode);
    // cp0 reads return the raw register without the transfer hook.
    if (primary == OP_CP0) {
        return state->regs.cp0[op_rd(opcode)];
    }
    uint32_t value;
    // For SWC2 the register comes from rt, for moves from rd; cop2_transfer, when set, sees each
    // coprocessor 2 value read.
    if (primary == OP_SWC2) {
        value = mipsrec_mfc2(state, op_rt(opcode));
    } else if (op_rs(opcode) == CP_CFC) {
        value = cfc2_control(state, op_rd(opcode));
    } else {
        value = mipsrec_mfc2(state, op_rd(opcode));
    }
    if (state->ops.cop2_transfer) {
        state->ops.cop2_transfer(state, opcode, value);
    }
    return value;
}

void mipsrec_mfc_cb(mipsrec_state* state, uint32_t opcode) {
    const uint32_t value = mipsrec_mfc(state, opcode);
    // SWC2's value waits in temp_reg; move results go to rt under the load-delay rule.
    if (op_primary(opcode) == OP_SWC2) {
        state->temp_reg = value;
    } else {
        deliver_load(state, opcode, value);
    }
}

void mipsrec_mtc0(mipsrec_state* state, uint32_t reg, uint32_t value) {
    uint32_t* cp0 = state->regs.cp0;
    // Writes to cp0 registers 1, 4, 8, 14 and 15 are ignored.
    if (reg == 1 || reg == 4 || reg == 8 || reg == 14 || reg == 15) {
        return;
    }
    const uint32_t old_status = cp0[kStatus];
    if (reg == kStatus) {
        // Clearing Status bit 16 enables RAM through enable_ram and clears the lookup table;
        // setting it disables RAM.
        const bool was_isolated = old_status & 0x10000, isolated = value & 0x10000;
        if (was_isolated && !isolated) {
            state->ops.enable_ram(state, true);
            mipsrec_clear_lut(state);
        } else if (!was_isolated && isolated) {
            state->ops.enable_ram(state, false);
        }
        cp0[kStatus] = value;
    } else if (reg == kCause) {
        // Only the bits 0x300 of Cause take the written value; the others keep theirs.
        cp0[kCause] = (cp0[kCause] & ~0x300u) | (value & 0x300);
    } else {
        // Other registers take the value and skip the interrupt check.
        cp0[reg] = value;
        return;
    }
    // The interrupt check stops the run, so that the caller takes the
    // interrupt now rather than at the end of its segment.
    if (software_interrupt_pending(state) || (reg == kStatus && interrupts_newly_enabled(old_status, value))) {
        mipsrec_set_exit_flags(state, EXIT_FLAG_CHECK_INTERRUPT);
    }
}

void mipsrec_rfe(mipsrec_state* state) {
    uint32_t& status = state->regs.cp0[kStatus];
    const uint32_t old_status = status;
    // Bits 5-2 move down to 3-0 and bits 5-4 stay, so 0x3C becomes 0x3F.
    status = (status & ~0xFu) | ((status >> 2) & 0xF);
    if (software_interrupt_pending(state) || interrupts_newly_enabled(old_status, status)) {
        mipsrec_set_exit_flags(state, EXIT_FLAG_CHECK_INTERRUPT);
    }
}

void mipsrec_mtc(mipsrec_state* state, uint32_t opcode, uint32_t reg, uint32_t value) {
    // cp0 writes skip the transfer hook; cp2 writes go to control for CTC2, to data otherwise, and
    // then cop2_transfer sees the value.
    if (op_primary(opcode) == OP_CP0) {
        mipsrec_mtc0(state, reg, value);
        return;
    }
    if (op_primary(opcode) == OP_CP2 && op_rs(opcode) == CP_CTC) {
        ctc2_control(state, reg, value);
    } else {
        mtc2_data(state, reg, value);
    }
    if (state->ops.cop2_transfer) {
        state->ops.cop2_transfer(state, opcode, value);
    }
}

void mipsrec_mtc_cb(mipsrec_state* state, uint32_t opcode) {
    if (op_primary(opcode) == OP_LWC2) {
        // LWC2's loaded word waits in temp_reg and names its register in rt; moves take rt's value
        // into rd.
        mipsrec_mtc(state, opcode, op_rt(opcode), state->temp_reg);
    } else {
        mipsrec_mtc(state, opcode, op_rd(opcode), state->regs.gpr[op_rt(opcode)]);
    }
}

void mipsrec_cp(mipsrec_state* state, uint32_t opcode) {
    // Any non-cp0 operation goes to the cop2_operation hook; of the cp0 operations only RFE is
    // carried out.
    if (op_primary(opcode) != OP_CP0) {
        state->ops.cop2_operation(state, opcode);
    } else if (op_rs(opcode) == CP0_RFE) {
        mipsrec_rfe(state);
    } else {
        mipsrec_error("Invalid CP opcode to coprocessor #0\n");
    }
}

void mipsrec_cp_cb(mipsrec_state* state, uint32_t opcode) { mipsrec_cp(state, opcode); }

uint32_t mipsrec_memset(mipsrec_state* state) {
    // The start address comes from r4 and the count of words from r5.
    const uint32_t address = kunseg(state->regs.gpr[4]);
    const uint32_t words = state->regs.gpr[5];
    void* host = nullptr;
    const uint32_t index = mipsrec_get_map(state, address, &host);
    if (index == MAP_NONE || !host) {
        mipsrec_error("Unable to find memory map for memset target address PC 0x%08x\n", address);
        return 0;
    }
    // The length comes from the guest: the clear stays inside its entry.
    const mipsrec_mem_map& map = state->maps[index];
    // room is the bytes from the address to the entry's end: for an entry at 0 of length 0x200000
    // and address 0x1FFFF0, 100 words shrink to 16 bytes.
    const uint64_t room = uint64_t(map.pc) + map.length - address;
    const uint64_t bytes = uint64_t(words) * 4 < room ? uint64_t(words) * 4 : room;
    std::memset(host, 0, bytes);
    // Only clears whose entry resolves to the RAM entry invalidate recompiled code.
    if (mipsrec_final_map(&map) == &state->maps[MAP_RAM]) {
        invalidate_store(state, address, uint32_t(bytes));
    }
    // The cost counts the requested words, not the bytes cleared, and is capped at INT32_MAX: 100
    // words cost 2008.
    const uint64_t cycles = 8 + 20 * uint64_t(words);
    return cycles > INT32_MAX ? uint32_t(INT32_MAX) : uint32_t(cycles);
}

uint32_t mipsrec_read_opcode(mipsrec_state* state, uint32_t pc) {
    void* host = nullptr;
    // The opcode is read from host memory only, never through callbacks; a pc without it raises
    // the segfault flag and gives 0.
    if (mipsrec_get_map(state, kunseg(pc), &host) == MAP_NONE || !host) {
        mipsrec_set_exit_flags(state, EXIT_FLAG_SEGFAULT);
        return 0;
    }
    uint32_t word;
    std::memcpy(&word, host, sizeof word);
    return word;
}
