#pragma once
// The generated dispatcher loop and the RW wrapper (host code).

#include "mipsrec/internal.h"

using mipsrec_dispatcher_fn = int32_t (*)(mipsrec_state*, uint32_t pc, mipsrec_block* block, int32_t cycles);
using mipsrec_rw_wrapper_fn = void (*)(mipsrec_c_wrapper function, uint32_t argument);

// Each builds its code into a block record of the state; false on failure.
bool mipsrec_generate_dispatcher(mipsrec_state* state);
bool mipsrec_generate_rw_wrapper(mipsrec_state* state);
// Frees the code and the record of the dispatcher or the wrapper.
void mipsrec_free_host_block(mipsrec_state* state, mipsrec_block* block);
