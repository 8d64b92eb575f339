#pragma once
// Block creation, compilation and the interpreter fallback.

#include "mipsrec/internal.h"

inline constexpr uint32_t kMaxLocalBranches = 512;
inline constexpr uint32_t kMaxTargets = 512;

// A jump inside a block to patch once its target is emitted; labels are the
// code generator's label ids.
struct mipsrec_local_branch {
    uint32_t branch;
    uint16_t target;
};

struct mipsrec_target {
    uint32_t label;
    uint16_t offset;
};

// The compiler state: per-block bookkeeping of the code emitters.
struct mipsrec_cstate {
    mipsrec_state* state;
    uint32_t cycles;
    uint32_t local_branch_count;
    uint32_t target_count;
    mipsrec_local_branch local_branches[kMaxLocalBranches];
    mipsrec_target targets[kMaxTargets];
    uint16_t movi_temp[32];
    bool ds_in_place;
    bool emitting_delay_slot;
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
