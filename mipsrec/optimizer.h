#pragma once
// The block optimizer: rewrites a decoded opcode list in place and leaves
// flags for the emitters and the interpreter.

#include "mipsrec/internal.h"

// 0, or 1 when the block is the recognised memset routine.
int mipsrec_optimize(mipsrec_state* state, mipsrec_block* block);

int mipsrec_remove_div_by_zero_check_sequence(mipsrec_state* state, mipsrec_block* block);
int mipsrec_replace_memset(mipsrec_state* state, mipsrec_block* block);
int mipsrec_detect_impossible_branches(mipsrec_state* state, mipsrec_block* block);
int mipsrec_handle_load_delays(mipsrec_state* state, mipsrec_block* block);
int mipsrec_swap_load_delays(mipsrec_state* state, mipsrec_block* block);
int mipsrec_transform_branches(mipsrec_state* state, mipsrec_block* block);
int mipsrec_local_branches(mipsrec_state* state, mipsrec_block* block);
int mipsrec_transform_ops(mipsrec_state* state, mipsrec_block* block);
int mipsrec_switch_delay_slots(mipsrec_state* state, mipsrec_block* block);
int mipsrec_flag_io(mipsrec_state* state, mipsrec_block* block);
int mipsrec_flag_mults_divs(mipsrec_state* state, mipsrec_block* block);
int mipsrec_early_unload(mipsrec_state* state, mipsrec_block* block);
int mipsrec_test_preload_pc(mipsrec_state* state, mipsrec_block* block);

bool mipsrec_can_switch_delay_slot(uint32_t branch_word, uint32_t ds_word);
void mipsrec_detect_idle(mipsrec_block* block);
void nullify_branch(mipsrec_block* block, uint32_t index);
void mipsrec_reset_syncs(mipsrec_block* block);

// Liveness of LO (mflo) or HI from offset on: 0 when dead, else LO, HI or
// the register the value is moved to.
uint32_t get_mfhi_mflo_reg(const mipsrec_block* block, uint32_t offset, const mipsrec_opcode* last, bool sync,
                           bool mflo);
