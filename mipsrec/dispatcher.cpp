/*
 * Generates with asmjit the host dispatcher loop and a small wrapper for calling C handlers, each
 * placed in its own block record. The dispatcher keeps the state pointer in V4, pc in V0 and
 * remaining cycles in R0. It repeatedly looks up host code for pc in the state's lookup table,
 * jumping to it or falling back to get_next_block_func. Generated blocks come back through its
 * labelled entries, whose addresses are published in state->entries once the code is placed. Each
 * call out to C writes the cycle clock before it and reloads it after.
 */
#include "mipsrec/dispatcher.h"

#include "mipsrec/access.h"
#include "mipsrec/block.h"
#include "mipsrec/emitter.h"
#include "mipsrec/execute.h"
#include "mipsrec/placement.h"

namespace {

using namespace asmjit::x86;
using asmjit::Label;
using mipsrec_host::kFrameSize;
using mipsrec_host::R0;
using mipsrec_host::R1;
using mipsrec_host::R2;
using mipsrec_host::V0;
using mipsrec_host::V1;
using mipsrec_host::V4;

constexpr size_t kNextPc = MIPSREC_STATE_FIELD(next_pc);
constexpr size_t kExitFlags = MIPSREC_STATE_FIELD(exit_flags);
// This is guest register 31, the return address, within the register file.
constexpr size_t kRa = MIPSREC_STATE_FIELD(regs.gpr) + 31 * 4;
constexpr size_t kFastDispatches = MIPSREC_STATE_FIELD(stats.fast_dispatches);
constexpr int kSavedRegsPad = 8;  // keeps rsp 16-byte aligned at every call

// Allocates a zeroed block record with a fresh assembler. The record is freed when no assembler
// can be made.
mipsrec_block* new_host_block(mipsrec_state* state) {
    auto* block = static_cast<mipsrec_block*>(mipsrec_calloc(state, MEM_USE_IR, sizeof(mipsrec_block)));
    if (!block) {
        return nullptr;
    }
    block->jit = mipsrec_jit_new();
    if (!block->jit) {
        mipsrec_free(state, MEM_USE_IR, sizeof(mipsrec_block), block);
        return nullptr;
    }
    return block;
}

bool place_host_block(mipsrec_state* state, mipsrec_block* block) {
    // On failure the block is already freed here, so callers must not touch it afterwards.
    block->function = mipsrec_place_host_code(state, block->jit, &block->code_size);
    if (!block->function) {
        mipsrec_free_host_block(state, block);
        return false;
    }
    return true;
}

// A call out of the dispatcher with the clock written before and reloaded after.
void call_with_clock(Assembler& a, const void* function) {
    jit_write_clock(a);
    jit_call(a, function);
    jit_reload_clock(a);
}

// Sets V1 to the lookup-table slot for the pc in V0. Addresses with bit 28 set use their low 19
// bits as a word index offset by 0x80000; others use their low 21 bits, so 0x80010000 gives slot
// 0x4000. Slots are 4 or 8 bytes wide depending on lut_32bit.
void emit_lut_index(Assembler& a, bool lut_32bit) {
    Label ram = a.newLabel(), done = a.newLabel();
    a.mov(eax, V0.r32());
    a.test(eax, 1u << 28);
    a.jz(ram);
    a.and_(eax, 0x7FFFF);
    a.shr(eax, 2);
    a.add(eax, 0x80000);
    a.jmp(done);
    a.bind(ram);
    a.and_(eax, 0x1FFFFF);
    a.shr(eax, 2);
    a.bind(done);
    a.lea(V1, ptr(V4, rax, lut_32bit ? 2 : 3, int32_t(MIPSREC_STATE_FIELD(code_lut))));
}

struct dispatcher_labels {
    Label loop, lookup, lut_load, slow, leave, memset, interpreter, load_delay_check;
};

void emit_dispatcher(mipsrec_state* state, Assembler& a, dispatcher_labels& l) {
    for (Label* label :
         {&l.loop, &l.lookup, &l.lut_load, &l.slow, &l.leave, &l.memset, &l.interpreter, &l.load_delay_check}) {
        *label = a.newLabel();
    }
    const Gpd pc = V0.r32(), cycles = R0.r32();

    // Six pushes plus the return address take 56 bytes, and kSavedRegsPad brings that to 64.
    for (const Gpq& reg : {rbp, rbx, r12, r13, r14, r15}) {
        a.push(reg);
    }
    a.sub(rsp, kFrameSize + kSavedRegsPad);
    // Arguments arrive as rdi = state, esi = pc and ecx = cycles; the block argument in rdx is
    // unused.
    a.mov(V4, rdi);
    a.mov(pc, esi);
    a.mov(cycles, ecx);

    a.bind(l.loop);
    // Leaves once the budget is spent. next_pc is stored so the boundary hook and the lookup see
    // the current pc.
    a.test(cycles, cycles);
    a.jle(l.leave);
    a.mov(jit_state_u32(kNextPc), pc);
    if (state->ops.block_boundary) {
        a.mov(rdi, V4);
        a.mov(esi, pc);
        call_with_clock(a, reinterpret_cast<const void*>(&mipsrec_run_block_boundary));
        // A nonzero result goes on to lookup with pc unchanged. Otherwise the hook may have moved
        // next_pc or set exit flags.
        a.test(al, al);
        a.jnz(l.lookup);
        a.mov(pc, jit_state_u32(kNextPc));
        a.cmp(jit_state_u32(kExitFlags), 0);
        a.jne(l.leave);
        a.jmp(l.loop);
    }

    a.bind(l.lookup);
    emit_lut_index(a, state->lut_32bit);
    // Generated code can enter here with V1 already set, so the cycle check and the next_pc store
    // are repeated.
    a.bind(l.lut_load);
    if (state->lut_32bit) {
        a.mov(eax, dword_ptr(V1));
    } else {
        a.mov(rax, qword_ptr(V1));
    }
    a.test(cycles, cycles);
    a.jle(l.leave);
    a.mov(jit_state_u32(kNextPc), pc);
    // An empty slot, or one holding the slow-path address, means there is no compiled block for
    // this pc.
    a.test(rax, rax);
    a.jz(l.slow);
    a.lea(rcx, ptr(l.slow));
    a.cmp(rax, rcx);
    a.je(l.slow);
    mipsrec_emit_increment_dispatch_counter(a, kFastDispatches);
    a.jmp(rax);

    // Block-lookup entry: the slow path.
    Label no_code = a.newLabel();
    a.bind(l.slow);
    a.mov(rdi, V4);
    a.mov(esi, pc);
    call_with_clock(a, reinterpret_cast<const void*>(&get_next_block_func));
    // get_next_block_func may change next_pc, so pc is reloaded. A null result loops again unless
    // exit flags are set, in which case execution falls through to leave.
    a.mov(pc, jit_state_u32(kNextPc));
    a.test(rax, rax);
    a.jz(no_code);
    a.jmp(rax);
    a.bind(no_code);
    a.cmp(jit_state_u32(kExitFlags), 0);
    a.je(l.loop);

    a.bind(l.leave);
    a.mov(jit_state_u32(kNextPc), pc);
    // Returns the remaining cycles, possibly negative, after undoing the frame in reverse push
    // order.
    a.mov(eax, cycles);
    a.add(rsp, kFrameSize + kSavedRegsPad);
    for (const Gpq& reg : {r15, r14, r13, r12, rbx, rbp}) {
        a.pop(reg);
    }
    a.ret();

    // Memset entry: the routine returns to ra.
    a.bind(l.memset);
    a.mov(rdi, V4);
    call_with_clock(a, reinterpret_cast<const void*>(&mipsrec_memset));
    // Takes the cycles spent by the memset routine from the budget and resumes at the guest return
    // address.
    a.sub(cycles, eax);
    a.mov(pc, jit_state_u32(kRa));
    a.jmp(l.loop);

    // Interpreter entry: V0 the pc, V1 the block.
    a.bind(l.interpreter);
    a.mov(rdi, V4);
    a.mov(rsi, V1);
    a.mov(edx, pc);
    // Called as (state, block, pc); its result is the next pc.
    call_with_clock(a, reinterpret_cast<const void*>(&mipsrec_fallback_unsupported_control_flow));
    a.mov(pc, eax);
    a.jmp(l.loop);

    // Load-delay check entry: V0 the pc, V1 the delayed register.
    a.bind(l.load_delay_check);
    a.mov(rdi, V4);
    a.mov(esi, pc);
    a.mov(edx, V1.r32());
    // Called as (state, pc, register); its result is the next pc.
    call_with_clock(a, reinterpret_cast<const void*>(&mipsrec_check_load_delay));
    a.mov(pc, eax);
    a.jmp(l.loop);
}

void* label_address(mipsrec_block* block, const Label& label) {
    // Labels are offsets within the placed code, so they become addresses only after placement.
    return static_cast<char*>(block->function) + block->jit->code.labelOffsetFromBase(label);
}

}  // namespace

void mipsrec_free_host_block(mipsrec_state* state, mipsrec_block* block) {
    if (!block) {
        return;
    }
    mipsrec_release_code(block->jit, block->code_size);
    mipsrec_free(state, MEM_USE_IR, sizeof(mipsrec_block), block);
}

bool mipsrec_generate_dispatcher(mipsrec_state* state) {
    mipsrec_block* block = new_host_block(state);
    if (!block) {
        return false;
    }
    dispatcher_labels labels;
    emit_dispatcher(state, block->jit->as, labels);
    // place_host_block has already freed the block on failure.
    if (!place_host_block(state, block)) {
        return false;
    }
    state->dispatcher = block;
    state->entries.end_of_block = label_address(block, labels.loop);
    state->entries.interpreter = label_address(block, labels.interpreter);
    state->entries.load_delay_check = label_address(block, labels.load_delay_check);
    state->entries.memset = label_address(block, labels.memset);
    state->entries.block_lookup = label_address(block, labels.slow);
    state->entries.lut_load = label_address(block, labels.lut_load);
    return true;
}

bool mipsrec_generate_rw_wrapper(mipsrec_state* state) {
    mipsrec_block* block = new_host_block(state);
    if (!block) {
        return false;
    }
    Assembler& a = block->jit->as;
    // R1 and R2 are pushed around the C call. Two pushes on top of the return address leave rsp 8
    // bytes off alignment, which kSavedRegsPad restores.
    a.push(R1);
    a.push(R2);
    a.sub(rsp, kSavedRegsPad);
    jit_write_clock(a);
    // jit_call_rw_wrapper passes the handler in rdi and its argument in esi. The handler is then
    // called with the state in rdi and the argument still in esi.
    a.mov(rax, rdi);
    a.mov(rdi, V4);
    a.call(rax);
    jit_reload_clock(a);
    a.add(rsp, kSavedRegsPad);
    a.pop(R2);
    a.pop(R1);
    a.ret();
    if (!place_host_block(state, block)) {
        return false;
    }
    state->rw_wrapper_block = block;
    state->rw_wrapper = block->function;
    state->c_wrappers[C_WRAPPER_RW] = &mipsrec_rw_cb;
    state->c_wrappers[C_WRAPPER_RW_GENERIC] = &mipsrec_rw_generic_cb;
    state->c_wrappers[C_WRAPPER_MFC] = &mipsrec_mfc_cb;
    state->c_wrappers[C_WRAPPER_MTC] = &mipsrec_mtc_cb;
    state->c_wrappers[C_WRAPPER_CP] = &mipsrec_cp_cb;
    return true;
}
