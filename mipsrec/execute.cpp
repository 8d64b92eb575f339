/*
 * Runs guest code within a cycle window. mipsrec_execute sets target_cycle and next_pc in the
 * state, calls the generated dispatcher with the remaining cycle count, and turns the count it
 * returns back into current_cycle. The other calls move that window while code runs or between
 * runs. Exit flags and boundary stops collapse target_cycle onto current_cycle. A change of cycles
 * per opcode drops all cached code. mipsrec_run_interpreter loops block by block through the
 * interpreter until the cycles run out or an exit flag is set.
 */
#include "mipsrec/execute.h"

#include "mipsrec/block.h"
#include "mipsrec/blockcache.h"
#include "mipsrec/dispatcher.h"
#include "mipsrec/interpreter.h"

#include <climits>
#include <cstring>

namespace {

// The dispatcher counts the remaining cycles in a signed 32-bit register: a
// larger allowance would start the run already "finished".
uint32_t clamped_target(uint32_t current, uint32_t target) {
    // The unsigned difference wraps, so a target behind the clock reads as a huge allowance.
    // Example: current 100 and target 0xFFFFFFFF give an allowance above INT32_MAX, so the result
    // is 100 + 0x7FFFFFFF.
    const uint32_t allowance = target - current;
    return current + (allowance > uint32_t(INT32_MAX) ? uint32_t(INT32_MAX) : allowance);
}

// The signed difference keeps the test right when the counters wrap past 0xFFFFFFFF.
bool cycles_remain(const mipsrec_state* state) { return int32_t(state->target_cycle - state->current_cycle) > 0; }

}  // namespace

uint32_t mipsrec_execute(mipsrec_state* state, uint32_t pc, uint32_t target_cycle) {
    state->exit_flags = 0;
    // A target already behind the clock means run as far as allowed; clamped_target then limits it
    // to INT32_MAX cycles ahead.
    if (target_cycle < state->current_cycle) {
        target_cycle = 0xFFFFFFFFu;
    }
    state->target_cycle = clamped_target(state->current_cycle, target_cycle);
    state->next_pc = pc;
    state->executing = 1;
    if (state->target_cycle > state->current_cycle) {
        const auto dispatcher = reinterpret_cast<mipsrec_dispatcher_fn>(state->dispatcher->function);
        const int32_t remaining = dispatcher(state, pc, nullptr, int32_t(state->target_cycle - state->current_cycle));
        // The dispatcher returns the cycles still unspent; a negative result, an overrun, pushes
        // current_cycle past the target.
        state->current_cycle = state->target_cycle - uint32_t(remaining);
    }
    state->executing = 0;
    mipsrec_print_info(state);
    return state->next_pc;
}

uint32_t mipsrec_exit_flags(mipsrec_state* state) { return state->exit_flags; }

void mipsrec_set_exit_flags(mipsrec_state* state, uint32_t flags) {
    if (!flags) {
        return;
    }
    state->exit_flags |= flags;
    // With the target equal to the clock, the clock reload after any call out yields zero
    // remaining cycles, which ends the run.
    state->target_cycle = state->current_cycle;
}

uint32_t mipsrec_current_cycle_count(mipsrec_state* state) { return state->current_cycle; }

void mipsrec_reset_cycle_count(mipsrec_state* state, uint32_t cycles) {
    state->current_cycle = cycles;
    if (state->target_cycle < cycles) {
        state->target_cycle = cycles;
    }
}

void mipsrec_set_target_cycle_count(mipsrec_state* state, uint32_t cycles) {
    // Once exit flags are set, the collapsed target is kept so the requested stop is not undone.
    if (state->exit_flags) {
        return;
    }
    state->target_cycle = cycles > state->current_cycle ? cycles : state->current_cycle;
}

void mipsrec_set_cycles_per_opcode(mipsrec_state* state, uint32_t cycles) {
    if (cycles == state->cycles_per_op) {
        return;
    }
    state->cycles_per_op = cycles;
    // Clears the LUT and frees every cached block, so each block is looked up and built again
    // under the new per-opcode cost.
    mipsrec_clear_lut(state);
    mipsrec_free_all_blocks(state->block_cache);
}

const mipsrec_execution_stats* mipsrec_get_execution_stats(mipsrec_state* state) { return &state->stats; }

void mipsrec_reset_execution_stats(mipsrec_state* state) { std::memset(&state->stats, 0, sizeof state->stats); }

const mipsrec_fallback_event* mipsrec_get_last_fallback(mipsrec_state* state) { return &state->stats.last_fallback; }

const char* mipsrec_fallback_reason_name(uint32_t reason) {
    static const char* const kNames[FALLBACK_REASON_COUNT] = {
        "none",         "self_modifying_code", "unsupported_control_flow", "jit_compile_failure", "load_delay_hazard",
        "unsafe_fetch",
    };
    // Reasons at or above FALLBACK_REASON_COUNT map to "invalid".
    return reason < FALLBACK_REASON_COUNT ? kNames[reason] : "invalid";
}

bool mipsrec_execution_is_dynarec_dominated(mipsrec_state* state) {
    return state->stats.compiled_instructions > state->stats.interpreted_instructions;
}

bool mipsrec_run_block_boundary(mipsrec_state* state, uint32_t pc) {
    // Seeded with pc, so a callback that returns 2 without writing redirect resumes at pc.
    uint32_t redirect = pc;
    const int result = state->ops.block_boundary(state, pc, &redirect, state->ops.boundary_opaque);
    if (result == 0) {
        return true;
    }
    if (result == 2) {
        state->next_pc = redirect;
        return false;
    }
    // Any result other than 0 or 2 stops the run here: pc is kept for the next call, and the
    // target collapses as in mipsrec_set_exit_flags.
    state->next_pc = pc;
    state->exit_flags |= EXIT_FLAG_BOUNDARY_STOP;
    state->target_cycle = state->current_cycle;
    return false;
}

uint32_t mipsrec_run_interpreter(mipsrec_state* state, uint32_t pc, uint32_t target_cycle) {
    state->exit_flags = 0;
    state->target_cycle = target_cycle;
    while (cycles_remain(state) && !state->exit_flags) {
        mipsrec_block* block = mipsrec_get_block(state, pc);
        // A pc with no block ends the loop and returns that pc unchanged.
        if (!block) {
            break;
        }
        pc = mipsrec_emulate_block(state, block, pc);
    }
    mipsrec_print_info(state);
    return pc;
}
