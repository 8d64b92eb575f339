/*
 * Hands a block's assembled code to the code allocator and accounts for it. When placement fails
 * with no assembly error, old blocks are evicted and placement is retried once. placed() then
 * records the size, counts it as code memory and passes the code to the optional code_notice
 * callback. mipsrec_release_code undoes the accounting only for a jit that has an entry, then
 * frees the jit.
 */
#include "mipsrec/placement.h"

#include "mipsrec/blockcache.h"
#include "mipsrec/emitter.h"

namespace {

void* placed(mipsrec_state* state, mipsrec_jit* jit, void* code, uint32_t* size) {
    if (!code) {
        return nullptr;
    }
    *size = uint32_t(jit->size);
    mipsrec_register(MEM_USE_CODE, *size);
    if (state->ops.code_notice) {
        state->ops.code_notice(code, *size);
    }
    return code;
}

mipsrec_tlsf* allocator_of(const mipsrec_state* state) { return static_cast<mipsrec_tlsf*>(state->code_allocator); }

}  // namespace

void* mipsrec_emit_code(mipsrec_state* state, mipsrec_block* block, mipsrec_jit* jit, uint32_t* size) {
    mipsrec_tlsf* allocator = allocator_of(state);
    void* code = mipsrec_jit_emit(jit, allocator);
    // A retry only helps when the jit reported no error: the failure was lack of room, not bad
    // code.
    if (!code && allocator && jit->errors.first == asmjit::kErrorOk) {
        mipsrec_remove_outdated_blocks(state->block_cache, block);
        code = mipsrec_jit_emit(jit, allocator);
        if (!code) {
            mipsrec_error("Could not alloc even after removing old blocks!\n");
        }
    }
    return placed(state, jit, code, size);
}

void* mipsrec_place_host_code(mipsrec_state* state, mipsrec_jit* jit, uint32_t* size) {
    return placed(state, jit, mipsrec_jit_emit(jit, allocator_of(state)), size);
}

// The size must be the one placed() wrote back, so the code-memory count drops by what it added.
void mipsrec_release_code(mipsrec_jit* jit, uint32_t size) {
    if (jit && jit->entry) {
        mipsrec_unregister(MEM_USE_CODE, size);
    }
    mipsrec_jit_free(jit);
}
