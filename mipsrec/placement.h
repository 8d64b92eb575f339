#pragma once
// Where generated code goes: the process-wide code runtime, or the shared
// allocator over a caller's code buffer.

#include "mipsrec/internal.h"

struct mipsrec_jit;

// Places a block's code, with one retry after freeing old or changed blocks
// when the code buffer is full; counts the code and tells code_notice.
void* mipsrec_emit_code(mipsrec_state* state, mipsrec_block* block, mipsrec_jit* jit, uint32_t* size);
// Places the dispatcher's or the RW wrapper's code.
void* mipsrec_place_host_code(mipsrec_state* state, mipsrec_jit* jit, uint32_t* size);
// Returns a block's code: to the allocator, or to the runtime.
void mipsrec_release_code(mipsrec_jit* jit, uint32_t size);
