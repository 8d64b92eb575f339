#include "mipsrec/emitter.h"

#include <memory>
#include <new>

namespace {

// Process-wide, like the claim count that holds it; states are created and
// destroyed under the caller's lifecycle lock.
asmjit::JitRuntime* runtime;
uint32_t claims;

} // namespace

bool mipsrec_jit_claim()
{
    if (claims == 0) {
        runtime = new (std::nothrow) asmjit::JitRuntime();
        if (!runtime)
            return false;
    }
    ++claims;
    return true;
}

void mipsrec_jit_release()
{
    if (--claims == 0) {
        delete runtime;
        runtime = nullptr;
    }
}

mipsrec_jit* mipsrec_jit_new()
{
    auto jit = std::unique_ptr<mipsrec_jit>(new (std::nothrow) mipsrec_jit);
    if (!jit || jit->code.init(runtime->environment()) != asmjit::kErrorOk)
        return nullptr;
    if (jit->code.attach(&jit->as) != asmjit::kErrorOk)
        return nullptr;
    return jit.release();
}

void* mipsrec_jit_emit(mipsrec_jit* jit)
{
    void* entry = nullptr;
    if (runtime->add(&entry, &jit->code) != asmjit::kErrorOk)
        return nullptr;
    jit->entry = entry;
    jit->size = jit->code.codeSize();
    return entry;
}

void mipsrec_jit_free(mipsrec_jit* jit)
{
    if (!jit)
        return;
    if (jit->entry)
        runtime->release(jit->entry);
    delete jit;
}

asmjit::x86::Mem jit_state_u32(size_t offset)
{
    return asmjit::x86::dword_ptr(mipsrec_host::V4, int32_t(offset));
}

asmjit::x86::Mem jit_state_u64(size_t offset)
{
    return asmjit::x86::qword_ptr(mipsrec_host::V4, int32_t(offset));
}

void jit_write_clock(asmjit::x86::Assembler& as)
{
    using namespace asmjit::x86;
    as.mov(eax, jit_state_u32(MIPSREC_STATE_FIELD(target_cycle)));
    as.sub(eax, mipsrec_host::R0.r32());
    as.mov(jit_state_u32(MIPSREC_STATE_FIELD(current_cycle)), eax);
}

void jit_reload_clock(asmjit::x86::Assembler& as)
{
    as.mov(mipsrec_host::R0.r32(), jit_state_u32(MIPSREC_STATE_FIELD(target_cycle)));
    as.sub(mipsrec_host::R0.r32(), jit_state_u32(MIPSREC_STATE_FIELD(current_cycle)));
}

void jit_call(asmjit::x86::Assembler& as, const void* function)
{
    as.mov(asmjit::x86::rax, reinterpret_cast<uint64_t>(function));
    as.call(asmjit::x86::rax);
}

void mipsrec_emit_increment_dispatch_counter(asmjit::x86::Assembler& as, size_t counter_offset)
{
    as.add(jit_state_u64(counter_offset), 1);
}
