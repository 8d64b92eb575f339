#pragma once
// The thin emitter layer over asmjit: the fixed host register map shared by
// the dispatcher, the RW wrapper and generated blocks, code placement, and
// the few idioms every piece of generated code uses, named as the emitters
// speak of them.

#include "mipsrec/internal.h"

#include <asmjit/x86.h>

#include <cstddef>

struct mipsrec_tlsf;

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

// Free for one instruction's own use: never cached, clobbered by calls out.
inline constexpr Gp T0 = asmjit::x86::rax;
inline constexpr Gp T1 = asmjit::x86::rcx;
inline constexpr Gp T2 = asmjit::x86::rdx;

// Bytes of the stack frame the dispatcher sets up and every block shares.
inline constexpr int kFrameSize = 256;

}  // namespace mipsrec_host

// Records the first error the assembler reports, so that a compilation can
// fail as a whole instead of placing broken code.
class mipsrec_jit_errors : public asmjit::ErrorHandler {
public:
    void handleError(asmjit::Error error, const char*, asmjit::BaseEmitter*) override {
        if (first == asmjit::kErrorOk) {
            first = error;
        }
    }
    asmjit::Error first = asmjit::kErrorOk;
};

// One piece of generated code: the assembler it is written with, and once
// placed its entry and size. Freeing it releases the code.
struct mipsrec_jit {
    asmjit::CodeHolder code;
    asmjit::x86::Assembler as;
    mipsrec_jit_errors errors;
    void* entry = nullptr;
    size_t size = 0;
    mipsrec_tlsf* allocator = nullptr;  // set when the code lives in a caller's buffer
};

// The process-wide code runtime, held while any state is alive. The first
// claim with a code buffer creates the shared code allocator over it (none
// when the buffer cannot hold one); the last release destroys both.
bool mipsrec_jit_claim(void* code_buffer, size_t length);
void mipsrec_jit_release();
mipsrec_tlsf* mipsrec_code_allocator();
uint32_t mipsrec_jit_claims();

mipsrec_jit* mipsrec_jit_new();
// Places the code in the runtime, or in the allocator when one is given;
// none when the assembler or the placement failed.
void* mipsrec_jit_emit(mipsrec_jit* jit, mipsrec_tlsf* allocator);
// Releases the intermediate data of the assembler, keeping the placed code.
void mipsrec_jit_release_intermediate(mipsrec_jit* jit);
void mipsrec_jit_free(mipsrec_jit* jit);

// Operands of the state's fields, addressed from V4.
asmjit::x86::Mem jit_state_u32(size_t offset);
asmjit::x86::Mem jit_state_u64(size_t offset);
asmjit::x86::Mem jit_state_u8(size_t offset);
// The state word of a guest register (general registers, LO, HI, and the
// temp_reg and next_pc pseudo-registers).
asmjit::x86::Mem jit_guest_reg(uint32_t reg);

// current_cycle = target_cycle - remaining (before calling out), and
// remaining = target_cycle - current_cycle (after).
void jit_write_clock(asmjit::x86::Assembler& as);
void jit_reload_clock(asmjit::x86::Assembler& as);
// Calls a host function through rax (arguments already in place).
void jit_call(asmjit::x86::Assembler& as, const void* function);
// Calls function(state, argument) through the state's RW wrapper, which
// keeps R1 and R2 and the cycle clock in step.
void jit_call_rw_wrapper(asmjit::x86::Assembler& as, const void* function, uint32_t argument);
// Jumps to one of the dispatcher's entries (addresses held in the state).
void jit_jump_to_entry(asmjit::x86::Assembler& as, size_t entry_offset);
// remaining -= cycles.
void jit_subtract_cycles(asmjit::x86::Assembler& as, uint32_t cycles);

// Statistics counters incremented in place by generated code.
void mipsrec_emit_increment_dispatch_counter(asmjit::x86::Assembler& as, size_t counter_offset);

#define MIPSREC_STATE_FIELD(field) offsetof(mipsrec_state, field)
#define MIPSREC_ENTRY(field) (offsetof(mipsrec_state, entries) + offsetof(mipsrec_dispatcher_entries, field))
