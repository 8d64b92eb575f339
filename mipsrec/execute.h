#pragma once
// Block execution: what the generated dispatcher calls between blocks.

#include "mipsrec/internal.h"

bool mipsrec_run_block_boundary(mipsrec_state* state, uint32_t pc);
