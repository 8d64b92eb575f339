#pragma once
// The interpreter of optimized opcode lists, for blocks that do not run as
// generated code.

#include "mipsrec/internal.h"

uint32_t mipsrec_emulate_block(mipsrec_state* state, mipsrec_block* block, uint32_t pc);
uint32_t mipsrec_handle_load_delay(mipsrec_state* state, mipsrec_block* block, uint32_t pc, uint32_t reg);
bool is_branch_taken(const uint32_t* gpr, uint32_t word);
