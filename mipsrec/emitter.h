#pragma once
// The thin emitter layer over asmjit: the fixed host register map shared by
// the dispatcher, the RW wrapper and generated blocks, and the few idioms
// every piece of generated code uses.

#include "mipsrec/internal.h"

#include <asmjit/x86.h>

#include <cstddef>

namespace mipsrec_host {

using Gp = asmjit::x86::Gpq;

// Scratch registers: R0 holds the remaining cycles of the run (signed 32-bit)
// and is never cached; R1 and R2 are cache slots 4 and 5. The RW wrapper
// preserves R1 and R2 across calls out.
inline constexpr Gp R0 = asmjit::x86::r10;
inline constexpr Gp R1 = asmjit::x86::r8;
inline constexpr Gp R2 = asmjit::x86::r9;
// Callee-saved: V0 carries the next pc at every exit (and the block pc when a
// block preloads it), V1 the extra argument of the dispatcher's special
// entries; V0-V3 are cache slots 0-3; V4 holds the recompiler state.
inline constexpr Gp V0 = asmjit::x86::rbx;
inline constexpr Gp V1 = asmjit::x86::r12;
inline constexpr Gp V2 = asmjit::x86::r13;
inline constexpr Gp V3 = asmjit::x86::r14;
inline constexpr Gp V4 = asmjit::x86::r15;

// Bytes of the stack frame the dispatcher sets up and every block shares.
inline constexpr int kFrameSize = 256;

} // namespace mipsrec_host

// One piece of generated code: the assembler it is written with, and once
// emitted its entry and size. Freeing it releases the code.
struct mipsrec_jit {
    asmjit::CodeHolder code;
    asmjit::x86::Assembler as;
    void* entry = nullptr;
    size_t size = 0;
};

// The process-wide code runtime, held while any state is alive.
bool mipsrec_jit_claim();
void mipsrec_jit_release();

mipsrec_jit* mipsrec_jit_new();
// Places the code; none when the assembler or the runtime failed.
void* mipsrec_jit_emit(mipsrec_jit* jit);
void mipsrec_jit_free(mipsrec_jit* jit);

// Operands of the state's fields, addressed from V4.
asmjit::x86::Mem jit_state_u32(size_t offset);
asmjit::x86::Mem jit_state_u64(size_t offset);

// current_cycle = target_cycle - remaining (before calling out), and
// remaining = target_cycle - current_cycle (after).
void jit_write_clock(asmjit::x86::Assembler& as);
void jit_reload_clock(asmjit::x86::Assembler& as);
// Calls a host function through rax (arguments already in place).
void jit_call(asmjit::x86::Assembler& as, const void* function);

// Statistics counters incremented in place by generated code.
void mipsrec_emit_increment_dispatch_counter(asmjit::x86::Assembler& as, size_t counter_offset);

#define MIPSREC_STATE_FIELD(field) offsetof(mipsrec_state, field)
