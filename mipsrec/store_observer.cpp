/*
 * Arms a callback on chosen guest store pcs and emits the calls that reach it. Setting a list, or
 * clearing it with zero count and all-null arguments, fails with -EINVAL or -EBUSY; otherwise it
 * clears the LUT and frees every block so code is recompiled against the new list. During
 * compilation, matches flags observed pcs, rec_observed_store emits a call into notify, and blocks
 * whose observed pc is not a plain SW are refused.
 */
#include "mipsrec/store_observer.h"

#include "mipsrec/blockcache.h"
#include "mipsrec/code_emitter.h"

#include <cerrno>

namespace {

using namespace asmjit::x86;

bool pc_is_observed(const mipsrec_state* state, uint32_t pc) {
    // This is a linear scan over at most kMaxObservedStores entries.
    for (uint32_t i = 0; i < state->observed_count; ++i) {
        if (state->observed_pcs[i] == pc) {
            return true;
        }
    }
    return false;
}

// Each pc must be word aligned and unique; for example, {0x80010000, 0x80010002} fails on the
// second entry, and duplicates are found by a quadratic comparison.
bool pcs_are_valid(const uint32_t* pcs, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        if (pcs[i] % 4) {
            return false;
        }
        for (size_t k = 0; k < i; ++k) {
            if (pcs[k] == pcs[i]) {
                return false;
            }
        }
    }
    return true;
}

bool instruction_unsupported(const mipsrec_block* block, uint32_t i) {
    if (block->flags & (BLOCK_FLAG_NEVER_COMPILE | BLOCK_FLAG_MEMSET)) {
        return true;
    }
    const uint32_t word = block->code[i];
    const mipsrec_opcode& op = block->opcode_list->ops[i];
    // An observed instruction must be SW, must agree with the opcode list in word and pc, must not
    // follow a branch or sit in a delay slot, and must not be emulated.
    return op_primary(word) != OP_SW || op.word != word || op.pc != block->pc + 4 * i ||
           (i != 0 && has_delay_slot(block->code[i - 1])) || is_delay_slot(block->opcode_list->ops, i) ||
           should_emulate(&op);
}

}  // namespace

int mipsrec_set_store_observer(mipsrec_state* state, const uint32_t* pcs, size_t count, mipsrec_store_observer callback,
                               void* opaque) {
    if (!state) {
        return -EINVAL;
    }
    if (count) {
        if (count > kMaxObservedStores || !pcs || !callback) {
            return -EINVAL;
        }
        if (state->executing) {
            return -EBUSY;
        }
        if (!pcs_are_valid(pcs, count)) {
            return -EINVAL;
        }
    } else {
        if (pcs || callback || opaque) {
            return -EINVAL;
        }
        if (state->executing) {
            return -EBUSY;
        }
    }
    // Blocks compiled under the old list would call, or skip, the observer wrongly, so all of them
    // are dropped.
    mipsrec_clear_lut(state);
    mipsrec_free_all_blocks(state->block_cache);
    state->store_observer = callback;
    state->store_observer_opaque = opaque;
    state->observed_count = uint32_t(count);
    for (size_t i = 0; i < count; ++i) {
        state->observed_pcs[i] = pcs[i];
    }
    return 0;
}

bool mipsrec_store_observer_matches(const mipsrec_state* state, uint32_t pc) {
    return state->store_observer && pc_is_observed(state, pc);
}

void mipsrec_rec_observed_store(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index,
                                mipsrec_store_observer_phase phase) {
    Assembler& jit = rec_jit(cstate);
    const int32_t cost = int32_t(mipsrec_cycles_of_opcode(cstate->state, rec_op(block, index).word));
    const bool after = phase == STORE_OBSERVER_AFTER;
    // In the after phase, the store's own cost is subtracted now and the counter is set to -cost
    // to offset it; for example, pending 6 and cost 2 subtracts 8 and leaves -2.
    jit_subtract_cycles(jit, uint32_t(cstate->cycles + (after ? cost : 0)));
    cstate->cycles = after ? -cost : 0;
    // Dirty registers are written back and the cache is emptied so the callback sees current guest
    // registers in state->regs.
    mipsrec_storeback_regs(cstate->reg_cache, jit);
    rec_store_movi(cstate);
    mipsrec_regcache_reset(cstate->reg_cache);
    jit_write_clock(jit);
    // The arguments go in rdi, esi and edx, matching notify's state, pc and phase parameters.
    jit.mov(rdi, mipsrec_host::V4);
    jit.mov(esi, block->pc + 4u * index);
    jit.mov(edx, uint32_t(phase));
    jit_call(jit, reinterpret_cast<const void*>(&mipsrec_notify_store_observer));
    jit_reload_clock(jit);
}

void mipsrec_notify_store_observer(mipsrec_state* state, uint32_t pc, uint32_t phase) {
    state->store_observer(&state->regs, pc, mipsrec_store_observer_phase(phase), state->current_cycle,
                          state->store_observer_opaque);
}

bool mipsrec_observed_block_unsupported(const mipsrec_state* state, const mipsrec_block* block) {
    // With no observer, no opcode list or an empty block, nothing needs refusing.
    if (!state->store_observer || (block->flags & BLOCK_FLAG_NO_OPCODE_LIST) || block->opcode_count == 0) {
        return false;
    }
    for (uint32_t i = 0; i < block->opcode_count; ++i) {
        if (pc_is_observed(state, block->pc + 4 * i) && instruction_unsupported(block, i)) {
            return true;
        }
    }
    return false;
}
