/*
 * Owns the process-wide asmjit runtime and the optional TLSF pool for host code, plus the
 * per-block assemblers that fill them. mipsrec_jit_claim and mipsrec_jit_release count users. The
 * first claim builds the runtime, and the pool when a buffer is given, and the last release
 * destroys both, so creating and emitting blocks must happen between them. A block's code goes
 * either into the pool, flattened and relocated to its allocated address, or into the runtime, and
 * mipsrec_jit_free returns it to whichever holds it. The remaining helpers emit x86 that addresses
 * state fields through V4 and keeps the cycle count in R0 in step with the state.
 */
#include "mipsrec/emitter.h"

#include "mipsrec/tlsf/tlsf.h"

#include <memory>
#include <new>

namespace {

// Process-wide, like the claim count that holds them; states are created and
// destroyed under the caller's lifecycle lock.
asmjit::JitRuntime* runtime;
mipsrec_tlsf* shared_allocator;
uint32_t claims;

static_assert(offsetof(mipsrec_state, temp_reg) == 130 * 4 && offsetof(mipsrec_state, next_pc) == 131 * 4,
              "the register cache addresses temp_reg and next_pc as state words 130 and 131");

}  // namespace

bool mipsrec_jit_claim(void* code_buffer, size_t length) {
    // Only the first claim creates the shared objects; later claims just count.
    if (claims == 0) {
        runtime = new (std::nothrow) asmjit::JitRuntime();
        if (!runtime) {
            return false;
        }
        if (code_buffer) {
            shared_allocator = tlsf_create_with_pool(code_buffer, length);
        }
    }
    ++claims;
    return true;
}

void mipsrec_jit_release() {
    if (--claims == 0) {
        delete runtime;
        runtime = nullptr;
        tlsf_destroy(shared_allocator);
        shared_allocator = nullptr;
    }
}

mipsrec_tlsf* mipsrec_code_allocator() { return shared_allocator; }

uint32_t mipsrec_jit_claims() { return claims; }

mipsrec_jit* mipsrec_jit_new() {
    // The unique_ptr frees the record on any failure before release.
    auto jit = std::unique_ptr<mipsrec_jit>(new (std::nothrow) mipsrec_jit);
    if (!jit || jit->code.init(runtime->environment()) != asmjit::kErrorOk) {
        return nullptr;
    }
    // Errors are recorded in jit->errors rather than thrown, and mipsrec_jit_emit checks the first
    // one.
    jit->code.setErrorHandler(&jit->errors);
    if (jit->code.attach(&jit->as) != asmjit::kErrorOk) {
        return nullptr;
    }
    return jit.release();
}

namespace {

void* place_in_buffer(mipsrec_jit* jit, mipsrec_tlsf* allocator) {
    asmjit::CodeHolder& code = jit->code;
    // Sections must be flattened and links resolved before the size can be used for allocation.
    if (code.flatten() != asmjit::kErrorOk || code.resolveUnresolvedLinks() != asmjit::kErrorOk) {
        return nullptr;
    }
    const size_t estimate = code.codeSize();
    void* memory = tlsf_malloc(allocator, estimate);
    if (!memory) {
        return nullptr;
    }
    // Relocating to the real address can change the code size, so the size is read again and the
    // allocation trimmed to it.
    if (code.relocateToBase(reinterpret_cast<uintptr_t>(memory)) != asmjit::kErrorOk) {
        tlsf_free(allocator, memory);
        return nullptr;
    }
    const size_t size = code.codeSize();
    if (code.copyFlattenedData(memory, size, asmjit::CopySectionFlags::kPadSectionBuffer) != asmjit::kErrorOk) {
        tlsf_free(allocator, memory);
        return nullptr;
    }
    tlsf_shrink(allocator, memory, size);
    jit->allocator = allocator;
    jit->size = size;
    return memory;
}

}  // namespace

void* mipsrec_jit_emit(mipsrec_jit* jit, mipsrec_tlsf* allocator) {
    // Any assembler error during emission makes the code unusable.
    if (jit->errors.first != asmjit::kErrorOk) {
        return nullptr;
    }
    void* entry = nullptr;
    if (allocator) {
        entry = place_in_buffer(jit, allocator);
    } else if (runtime->add(&entry, &jit->code) == asmjit::kErrorOk) {
        jit->size = jit->code.codeSize();
    } else {
        entry = nullptr;
    }
    jit->entry = entry;
    return entry;
}

void mipsrec_jit_release_intermediate(mipsrec_jit* jit) { jit->code.reset(asmjit::ResetPolicy::kHard); }

void mipsrec_jit_free(mipsrec_jit* jit) {
    if (!jit) {
        return;
    }
    if (jit->entry) {
        // Code goes back to the allocator that placed it, or else to the runtime.
        if (jit->allocator) {
            tlsf_free(jit->allocator, jit->entry);
        } else {
            runtime->release(jit->entry);
        }
    }
    delete jit;
}

asmjit::x86::Mem jit_state_u32(size_t offset) { return asmjit::x86::dword_ptr(mipsrec_host::V4, int32_t(offset)); }

asmjit::x86::Mem jit_state_u64(size_t offset) { return asmjit::x86::qword_ptr(mipsrec_host::V4, int32_t(offset)); }

asmjit::x86::Mem jit_state_u8(size_t offset) { return asmjit::x86::byte_ptr(mipsrec_host::V4, int32_t(offset)); }

asmjit::x86::Mem jit_guest_reg(uint32_t reg) { return jit_state_u32(size_t(reg) * 4); }

// Publishes the clock for C code. R0 holds the cycles left, so current = target - R0, e.g. 1000 -
// 300 = 700.
void jit_write_clock(asmjit::x86::Assembler& as) {
    using namespace asmjit::x86;
    as.mov(eax, jit_state_u32(MIPSREC_STATE_FIELD(target_cycle)));
    as.sub(eax, mipsrec_host::R0.r32());
    as.mov(jit_state_u32(MIPSREC_STATE_FIELD(current_cycle)), eax);
}

// Recomputes the cycles left after a call that may have advanced current_cycle.
void jit_reload_clock(asmjit::x86::Assembler& as) {
    as.mov(mipsrec_host::R0.r32(), jit_state_u32(MIPSREC_STATE_FIELD(target_cycle)));
    as.sub(mipsrec_host::R0.r32(), jit_state_u32(MIPSREC_STATE_FIELD(current_cycle)));
}

void jit_call(asmjit::x86::Assembler& as, const void* function) {
    // Calls through rax so any 64-bit address is reachable; a direct call reaches only ±2 GiB.
    as.mov(asmjit::x86::rax, reinterpret_cast<uint64_t>(function));
    as.call(asmjit::x86::rax);
}

void jit_call_rw_wrapper(asmjit::x86::Assembler& as, const void* function, uint32_t argument) {
    as.mov(asmjit::x86::rdi, reinterpret_cast<uint64_t>(function));
    as.mov(asmjit::x86::esi, argument);
    // Calls through the wrapper pointer stored in the state, with the handler in rdi and its
    // argument in esi.
    as.call(jit_state_u64(MIPSREC_STATE_FIELD(rw_wrapper)));
}

// Jumps through a code address held in the state at entry_offset.
void jit_jump_to_entry(asmjit::x86::Assembler& as, size_t entry_offset) { as.jmp(jit_state_u64(entry_offset)); }

void jit_subtract_cycles(asmjit::x86::Assembler& as, uint32_t cycles) {
    // No instruction is emitted when no cycles are charged.
    if (cycles) {
        as.sub(mipsrec_host::R0.r32(), int32_t(cycles));
    }
}

void mipsrec_emit_increment_dispatch_counter(asmjit::x86::Assembler& as, size_t counter_offset) {
    as.add(jit_state_u64(counter_offset), 1);
}
