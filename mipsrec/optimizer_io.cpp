// I/O flags pass: each load and store learns, from what constant propagation
// knows of its base, which memory it reaches and how the emitter may reach it.

#include "mipsrec/optimizer.h"

#include "mipsrec/access.h"
#include "mipsrec/constprop.h"
#include "mipsrec/optimizer_pass.h"

namespace {

// Stores of COP2 or merged access pairs get neither the invalidation nor the self-modifying-code
// check.
bool is_flagged_store(const mipsrec_access_info& access) { return access.store && !access.cop2 && !access.merged; }

// The bytes a store surely writes from its address on: one for SWL and SWR.
uint32_t store_size(const mipsrec_access_info& access) { return access.partial ? 1 : access.bytes; }

// Overlap test of [address, address+size) against the block's text, done in 64 bits so the end
// cannot wrap. Example: pc 0x80010000 with 4 ops ends at 0x80010010, so a 4-byte store at
// 0x8001000C overlaps.
bool block_writes_own_text(const mipsrec_block* block, uint32_t address, uint32_t size) {
    const uint32_t start = kunseg(block->pc);
    const uint64_t end = uint64_t(start) + 4u * block->opcode_count;
    return address < end && start < uint64_t(address) + size;
}

// Maps a memory entry to an I/O mode. NO_MASK is added only for kuseg addresses, and for mirrors
// only when mirrors_in_place is set. Device registers get the direct mode only when the direct_io
// callback accepts the access. An unmatched entry adds nothing.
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
            if (state->ops.direct_io && state->ops.direct_io(address, store, uint8_t(opcode_get_io_size(word)))) {
                return with_io_mode(no_mask, IO_MODE_DIRECT_HW);
            }
            return with_io_mode(0, IO_MODE_HW);
        default:
            return 0;
    }
}

// False when no maps are set up, before maps is indexed.
bool ram_has_callbacks(const mipsrec_state* state, bool store) {
    return state->map_count > 0 && mipsrec_access_has_callbacks(mipsrec_final_map(&state->maps[MAP_RAM]), store);
}

// The entry that holds every byte the access may touch, or MAP_NONE.
uint32_t access_entry(const mipsrec_state* state, const cp* v, uint32_t rs, int32_t imm, uint32_t size) {
    // For multi-byte accesses, the last byte must map to the same entry. Example: imm 0x7FFE with
    // 4 bytes gives last_imm 0x8001, which no int16 holds, so the result is MAP_NONE.
    const uint32_t first = mipsrec_get_constprop_map(state, v, rs, int16_t(imm));
    const int32_t last_imm = imm + int32_t(size) - 1;
    if (size == 1 || first == MAP_NONE) {
        return first;
    }
    if (last_imm > INT16_MAX) {
        return MAP_NONE;
    }
    return mipsrec_get_constprop_map(state, v, rs, int16_t(last_imm)) == first ? first : MAP_NONE;
}

// Resets the mode to unknown, then uses any known or sign bits of the base. The address counts as
// kuseg when its top three bits are known zero. A store to an entry with store callbacks keeps the
// unknown mode.
void flag_io_access(mipsrec_state* state, mipsrec_opcode& op, const cp* v) {
    const uint32_t w = op.word, rs = op_rs(w);
    const bool store = opcode_is_store(w);
    op.flags = with_io_mode(op.flags, IO_MODE_UNKNOWN);
    if (v[rs].known | v[rs].sign) {
        const uint32_t entry = access_entry(state, v, rs, op_simm(w), opcode_get_io_size(w) / 8);
        const cp address = mipsrec_constprop_add(v[rs], constprop_constant(uint32_t(op_simm(w))));
        const bool kuseg = (address.known & 0xE0000000u) == 0xE0000000u && !(address.value & 0xE0000000u);
        bool callbacks = false;
        if (entry < state->map_count) {
            callbacks = mipsrec_access_has_callbacks(mipsrec_final_map(&state->maps[entry]), store);
        }
        if (!(store && callbacks)) {
            const uint32_t flags = io_flags_for_entry(state, entry, kuseg, kunseg(address.value), store, w);
            op.flags |= flags;
        }
    }
    // A still-unknown access based on r29 becomes RAM or direct, as OPT_STACK_HITS_RAM picks, when
    // RAM has no callbacks for that access kind.
    if (op_flag_io_mode(op.flags) == IO_MODE_UNKNOWN && rs == 29 && !ram_has_callbacks(state, store)) {
        op.flags = with_io_mode(op.flags, state->opt_flags & OPT_STACK_HITS_RAM ? IO_MODE_RAM : IO_MODE_DIRECT);
    }
}

}  // namespace

// Constant knowledge is advanced to each op before it is read. Stores based on r28 or r29 skip
// invalidation when RAM has no store callbacks. A store known to hit the block's own code marks
// the op SMC and the block never-compile.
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
            if ((rs == 28 || rs == 29) && !ram_has_callbacks(state, true)) {
                op.flags |= OP_FLAG_NO_INVALIDATE;
            }
            if (is_known(v, rs) &&
                block_writes_own_text(block, kunseg(v[rs].value + uint32_t(op_simm(w))), store_size(access))) {
                op.flags |= OP_FLAG_SMC;
                block->flags |= BLOCK_FLAG_NEVER_COMPILE;
            }
        }
        // The merged pairs keep no mode: their halves may lie in two entries.
        if (access.bytes && !access.merged) {
            flag_io_access(state, op, v);
        }
    }
    return 0;
}
