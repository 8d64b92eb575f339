/*
 * Creates and tears down the recompiler state. mipsrec_init checks the callbacks and claims the
 * JIT, handing over the map's code buffer only when it is the first claimant. It then allocates
 * the state with its code LUT placed after the struct and builds the block cache, the compile
 * state, the dispatcher and the read/write wrapper in that order. It finishes by computing host
 * offsets for the inline memory paths. Each failure after the claim releases it, either directly
 * or through free_state.
 */
#include "mipsrec/block.h"
#include "mipsrec/blockcache.h"
#include "mipsrec/dispatcher.h"
#include "mipsrec/emitter.h"

#include <cstring>

namespace {

// The LUT lives right after the struct, and its entry width depends on lut_32bit, so freeing must
// pass the same flag that allocation used.
size_t state_size(bool lut_32bit) { return sizeof(mipsrec_state) + kLutEntries * lut_entry_size(lut_32bit); }

// Host address minus guest pc, so that guest pc + offset gives the host address; for example, host
// 0x10000000 mapping pc 0 gives 0x10000000. The result is 0 when the entry is absent or when the
// host address already equals the pc.
uintptr_t host_offset(const mipsrec_mem_map* map, size_t count, uint32_t index) {
    if (index >= count) {
        return 0;
    }
    return reinterpret_cast<uintptr_t>(map[index].address) - map[index].pc;
}

bool buffer_below_4gib(const mipsrec_mem_map& buffer) {
    // For address 0x40000000 and length 0x1000, last is 0x40000FFF, which fits; a zero length is
    // refused by the check that follows.
    const auto last = reinterpret_cast<uintptr_t>(buffer.address) + buffer.length - 1;
    return buffer.length > 0 && last <= 0xFFFFFFFFu;
}

bool mirrors_follow_ram(const mipsrec_mem_map* map, size_t count) {
    if (count <= MAP_RAM_MIRROR_3) {
        return false;
    }
    // Each mirror must sit directly after RAM in 2 MiB steps (RAM + 0x200000, + 0x400000, +
    // 0x600000), read from the indices MAP_RAM_MIRROR_1 + i.
    const auto ram = reinterpret_cast<uintptr_t>(map[MAP_RAM].address);
    for (uint32_t i = 0; i < 3; ++i) {
        if (reinterpret_cast<uintptr_t>(map[MAP_RAM_MIRROR_1 + i].address) != ram + 0x200000u * (i + 1)) {
            return false;
        }
    }
    return true;
}

// Tears down whatever creation built, in reverse order.
void free_state(mipsrec_state* state) {
    // This is also reached from a partly built state in mipsrec_init, which is why the compile
    // state and block cache are null-checked; the JIT claim is released last because it was taken
    // first.
    mipsrec_free_host_block(state, state->rw_wrapper_block);
    mipsrec_free_host_block(state, state->dispatcher);
    if (state->cstate) {
        mipsrec_free_cstate(state->cstate);
    }
    if (state->block_cache) {
        mipsrec_free_block_cache(state->block_cache);
    }
    mipsrec_free(state, MEM_USE_STATE, state_size(state->lut_32bit), state);
    mipsrec_jit_release();
}

}  // namespace

void mipsrec_clear_lut(mipsrec_state* state) {
    std::memset(state->code_lut, 0, kLutEntries * lut_entry_size(state->lut_32bit));
}

mipsrec_state* mipsrec_init(const char*, const mipsrec_mem_map* map, size_t map_count, const mipsrec_ops* ops) {
    if (!ops || !ops->cop2_operation || !ops->enable_ram) {
        mipsrec_error("Missing callbacks in mipsrec_ops structure\n");
        return nullptr;
    }
    // A buffer counts only when the map has that entry and its address is non-null.
    const bool buffer = map_count > MAP_CODE_BUFFER && map[MAP_CODE_BUFFER].address;
    // A later claimant passes a null address but still passes the length.
    const bool first = mipsrec_jit_claims() == 0;
    if (!mipsrec_jit_claim(buffer && first ? map[MAP_CODE_BUFFER].address : nullptr,
                           buffer ? map[MAP_CODE_BUFFER].length : 0)) {
        if (buffer) {
            mipsrec_error("Unable to initialize code buffer\n");
        }
        return nullptr;
    }
    mipsrec_tlsf* allocator = buffer ? mipsrec_code_allocator() : nullptr;
    if (buffer && !allocator) {
        mipsrec_error("Unable to initialize code buffer\n");
        mipsrec_jit_release();
        return nullptr;
    }
    // A 32-bit LUT is chosen only when this state supplied the buffer and the buffer's last byte
    // lies below 4 GiB.
    const bool lut_32bit = buffer && first && buffer_below_4gib(map[MAP_CODE_BUFFER]);
    auto* state = static_cast<mipsrec_state*>(mipsrec_calloc(nullptr, MEM_USE_STATE, state_size(lut_32bit)));
    if (!state) {
        mipsrec_jit_release();
        return nullptr;
    }
    state->code_allocator = allocator;
    state->lut_32bit = lut_32bit;
    state->delay_slot_index = kNoLoadDelay;
    state->cycles_per_op = 2;
    state->map_count = uint32_t(map_count);
    state->maps = map;
    state->ops = *ops;
    state->block_cache = mipsrec_blockcache_init(state);
    // The compile state is created only when the block cache exists, so one null check covers both
    // failures.
    state->cstate = state->block_cache ? mipsrec_create_cstate(state) : nullptr;
    if (!state->cstate) {
        free_state(state);
        return nullptr;
    }
    if (!mipsrec_generate_dispatcher(state)) {
        mipsrec_error("Unable to compile dispatcher: Out of memory\n");
        free_state(state);
        return nullptr;
    }
    if (!mipsrec_generate_rw_wrapper(state)) {
        mipsrec_error("Unable to compile wrapper: Out of memory\n");
        free_state(state);
        return nullptr;
    }
    state->offset_ram = host_offset(map, map_count, MAP_RAM);
    state->offset_bios = host_offset(map, map_count, MAP_BIOS);
    state->offset_scratch = host_offset(map, map_count, MAP_SCRATCHPAD);
    state->offset_io = host_offset(map, map_count, MAP_DEVICE_REGISTERS);
    state->mirrors_in_place = mirrors_follow_ram(map, map_count);
    // Perfect means all four offsets are zero and the mirrors sit in place.
    const bool perfect = !state->offset_ram && !state->offset_bios && !state->offset_scratch && !state->offset_io &&
                         state->mirrors_in_place;
    // The verdict weighs only the host offsets and mirrors of the inline
    // paths: an offset costs one load from the state per access, and an entry
    // with memory callbacks (the system's RAM and scratchpad) takes the call
    // path whatever the map, so the verdict is a detail, not a warning.
    keplin::debug(kMipsrecChannel, "{}",
                  perfect ? "Memory map is perfect. Emitted code will be best."
                          : "Memory map is sub-par. Emitted code will be slow.");
    if (state->lut_32bit) {
        keplin::debug(kMipsrecChannel, "Using 32-bit LUT");
    }
    return state;
}

void mipsrec_destroy(mipsrec_state* state) {
    state->current_cycle = ~state->current_cycle;
    mipsrec_print_info(state);
    free_state(state);
}

mipsrec_registers* mipsrec_get_registers(mipsrec_state* state) { return &state->regs; }

void* mipsrec_get_context(mipsrec_state* state) { return state->ops.context; }

void mipsrec_set_unsafe_opt_flags(mipsrec_state* state, uint32_t flags) {
    // The XOR isolates the bits that change, so the LUT is cleared only when
    // OPT_INVALIDATE_DMA_ONLY flips.
    if ((flags ^ state->opt_flags) & OPT_INVALIDATE_DMA_ONLY) {
        mipsrec_clear_lut(state);
    }
    state->opt_flags = flags;
}
