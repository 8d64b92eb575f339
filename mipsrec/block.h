#pragma once
// Block creation, compilation and the interpreter fallback.

#include "mipsrec/internal.h"

inline constexpr uint32_t kMaxLocalBranches = 512;
inline constexpr uint32_t kMaxTargets = 512;

struct mipsrec_jit;
struct mipsrec_regcache;

// A jump inside a block to a synchronisation point; the code generator's
// label of that point, bound when the point is emitted, is what it jumps to.
struct mipsrec_local_branch {
    uint32_t branch;
    uint16_t target;
};

// A synchronisation point inside a block: its code label and instruction index.
struct mipsrec_target {
    uint32_t label;
    uint16_t offset;
    bool bound;
};

// Host memory that generated code may touch directly for one kind of access:
// a map entry at the console's fixed place and size, with host memory and no
// callbacks for that access, that no earlier entry overlaps.
struct mipsrec_inline_region {
    bool loads;
    bool stores;
};

struct mipsrec_inline_regions {
    mipsrec_inline_region ram, bios, scratch;
    // Guest addresses below this reach main RAM (its mirrors included) ...
    uint32_t ram_window;
    // ... at this mask, which also bounds the host RAM the code touches.
    uint32_t ram_mask;
};

// The compiler state: the register cache and the per-block bookkeeping of the
// code emitters.
struct mipsrec_cstate {
    mipsrec_state* state;
    mipsrec_regcache* reg_cache;
    mipsrec_jit* jit;  // the generator of the block being compiled
    int32_t cycles;    // charged to the run at the next flush
    uint32_t local_branch_count;
    uint32_t target_count;
    mipsrec_local_branch local_branches[kMaxLocalBranches];
    mipsrec_target targets[kMaxTargets];
    uint16_t movi_temp[32];
    uint32_t movi_unstored;  // registers whose paired LUI is not yet in the state
    bool ds_in_place;
    bool emitting_delay_slot;
    int error;  // the first reason this compilation fails
    mipsrec_inline_regions regions;
};

mipsrec_cstate* mipsrec_create_cstate(mipsrec_state* state);
void mipsrec_free_cstate(mipsrec_cstate* cstate);

mipsrec_block* mipsrec_get_block(mipsrec_state* state, uint32_t pc);
void* get_next_block_func(mipsrec_state* state, uint32_t pc);
int mipsrec_compile_block(mipsrec_cstate* cstate, mipsrec_block* block);
void mipsrec_free_block(mipsrec_state* state, mipsrec_block* block);
void mipsrec_free_opcode_list(mipsrec_state* state, mipsrec_opcode_list* list);

bool mipsrec_begin_fallback(mipsrec_state* state, uint32_t reason, uint32_t pc, int32_t detail);
uint32_t mipsrec_fallback_block(mipsrec_state* state, mipsrec_block* block, uint32_t pc, uint32_t reason,
                                int32_t detail);
uint32_t mipsrec_fallback_unsupported_control_flow(mipsrec_state* state, mipsrec_block* block, uint32_t pc);
uint32_t mipsrec_check_load_delay(mipsrec_state* state, uint32_t pc, uint32_t reg);
void mipsrec_record_fallback_instruction(mipsrec_state* state);
uint32_t mipsrec_cycles_of_opcode(const mipsrec_state* state, uint32_t opcode);
