/*
 * Turns guest code into blocks, compiles them, and hands control to the interpreter when a block
 * cannot be fetched or compiled. get_next_block_func is the slow dispatch path. A LUT entry other
 * than the lookup stub is used as is. Otherwise mipsrec_get_block finds or builds the block, and
 * mipsrec_compile_block emits it through emit_block and install_code. Failures go through
 * mipsrec_begin_fallback, whose accepted reason stays in state->current_fallback_reason until the
 * caller resets it to FALLBACK_NONE. The single mipsrec_cstate is reused, and its per-block fields
 * are reset for each compilation.
 */
#include "mipsrec/block.h"

#include "mipsrec/access.h"
#include "mipsrec/blockcache.h"
#include "mipsrec/code_emitter.h"
#include "mipsrec/interpreter.h"
#include "mipsrec/optimizer.h"
#include "mipsrec/placement.h"
#include "mipsrec/store_observer.h"

#include <cerrno>
#include <cstring>

namespace {

// Negative errno values, passed as the fallback detail or returned as a compile result.
constexpr int32_t kBadAddress = -EFAULT;
constexpr int32_t kOutOfMemory = -ENOMEM;
// A block whose opcode list was freed cannot be emitted again.
constexpr int32_t kNoOpcodeList = -ENODATA;

// Header plus one entry per instruction; freeing recomputes the size from list->count, so that
// count must equal the one allocated.
size_t opcode_list_size(uint32_t count) { return sizeof(mipsrec_opcode_list) + count * sizeof(mipsrec_opcode); }

// Instructions from the first word on: up to and including the first
// SYSCALL, Status or Cause write or unserved opcode, or the first
// unconditional jump with its delay slot; never past the end of the entry or
// 512 instructions, and never between a branch and its delay slot.
uint32_t block_length(const uint32_t* code, uint32_t available) {
    const uint32_t limit = available < kMaxBlockInstructions ? available : kMaxBlockInstructions;
    for (uint32_t i = 0; i < limit; ++i) {
        const uint32_t word = code[i];
        if (is_syscall(word) || op_primary(word) == OP_UNSERVED) {
            return i + 1;
        }
        if (is_unconditional_jump(word)) {
            // With room for its delay slot, the jump ends the block after the slot: a jump at
            // index 4 gives length 6.
            if (i + 1 < limit) {
                return i + 2;
            }
            // A jump on the last allowed word is left for the next block so it keeps its slot. The
            // exception is a jump as the first word, where the block is that jump alone.
            return i > 0 ? i : 1;
        }
        // Likewise, a branch on the last allowed word is dropped: with words add, add, beq and a
        // limit of 3, the length is 2.
        if (i + 1 == limit && i > 0 && has_delay_slot(word)) {
            return i;
        }
    }
    return limit;
}

// Sets BLOCK_FLAG_FULLY_TAGGED only when no opcode is emulated and each I/O opcode has a known I/O
// mode, and clears it otherwise. mipsrec_compile_block frees the opcode list only when this flag
// is set. Without an opcode list the flag is left unchanged.
void update_fully_tagged(mipsrec_block* block) {
    if (!block->opcode_list) {
        return;
    }
    bool tagged = true;
    for (uint32_t i = 0; i < block->opcode_count && tagged; ++i) {
        const mipsrec_opcode& op = block->opcode_list->ops[i];
        if (should_emulate(&op) || (opcode_is_io(op.word) && op_flag_io_mode(op.flags) == IO_MODE_UNKNOWN)) {
            tagged = false;
        }
    }
    if (tagged) {
        block->flags |= BLOCK_FLAG_FULLY_TAGGED;
    } else {
        block->flags &= ~BLOCK_FLAG_FULLY_TAGGED;
    }
}

// The DEAD check makes a second call for the same block do nothing. The LUT range is cleared while
// block->function is still set, then the block leaves the cache indexes, and only then is its
// memory freed.
void free_dead_block(mipsrec_state* state, mipsrec_block* block) {
    if (block->flags & BLOCK_FLAG_DEAD) {
        return;
    }
    block->flags |= BLOCK_FLAG_DEAD;
    remove_from_code_lut(state->block_cache, block);
    mipsrec_unregister_block(state->block_cache, block);
    mipsrec_free_block(state, block);
}

// Always returns null so callers can return it directly. If mipsrec_begin_fallback refuses, it has
// already set next_pc and the refusal exit flag. Otherwise the reason is cleared at once, as
// nothing is interpreted here, and the run exits as out of memory.
mipsrec_block* out_of_memory(mipsrec_state* state, uint32_t pc) {
    mipsrec_error("Unable to recompile block at PC 0x%08x\n", pc);
    if (!mipsrec_begin_fallback(state, FALLBACK_JIT_COMPILE_FAILURE, pc, kOutOfMemory)) {
        return nullptr;
    }
    state->current_fallback_reason = FALLBACK_NONE;
    mipsrec_set_exit_flags(state, EXIT_FLAG_OUT_OF_MEMORY);
    return nullptr;
}

// Same shape as out_of_memory, for a pc with no usable host memory; the run exits with the
// segfault flag.
mipsrec_block* unsafe_fetch(mipsrec_state* state, uint32_t pc) {
    if (!mipsrec_begin_fallback(state, FALLBACK_UNSAFE_FETCH, pc, kBadAddress)) {
        return nullptr;
    }
    state->current_fallback_reason = FALLBACK_NONE;
    mipsrec_set_exit_flags(state, EXIT_FLAG_SEGFAULT);
    return nullptr;
}

mipsrec_block* create_block(mipsrec_state* state, uint32_t pc, const uint32_t* code, uint32_t available) {
    auto* block = static_cast<mipsrec_block*>(mipsrec_calloc(state, MEM_USE_IR, sizeof(mipsrec_block)));
    if (!block) {
        mipsrec_error("Unable to allocate memory\n");
        return out_of_memory(state, pc);
    }
    const uint32_t count = block_length(code, available);
    auto* list = static_cast<mipsrec_opcode_list*>(mipsrec_malloc(state, MEM_USE_IR, opcode_list_size(count)));
    if (!list) {
        mipsrec_error("Unable to recompile block: Out of memory\n");
        // The block is freed directly because nothing has registered it yet.
        mipsrec_free(state, MEM_USE_IR, sizeof(mipsrec_block), block);
        return out_of_memory(state, pc);
    }
    list->count = uint16_t(count);
    for (uint32_t i = 0; i < count; ++i) {
        // Each entry keeps the word, zero flags and its guest address: at pc 0x80010000, index 3
        // gets 0x8001000C.
        list->ops[i] = {code[i], 0, pc + 4 * i};
    }
    block->opcode_list = list;
    block->pc = pc;
    block->code = code;
    block->opcode_count = uint16_t(count);
    // mipsrec_free_blocks compares this against the current cycle to spare young blocks.
    block->precompile_date = state->current_cycle;

    mipsrec_optimize(state, block);
    mipsrec_register(MEM_USE_MIPS, 4u * count);
    update_fully_tagged(block);
    // The hash is taken from the host words at block->code, so mipsrec_block_is_outdated can later
    // tell whether that memory was rewritten.
    block->hash = mipsrec_calculate_block_hash(block);
    // A non-null entry marks the block as current; the lookup stub sends the next dispatch back
    // through get_next_block_func, which compiles it.
    lut_write(state, lut_offset(pc),
              block->flags & BLOCK_FLAG_MEMSET ? state->entries.memset : state->entries.block_lookup);
    mipsrec_register_block(state->block_cache, block);
    return block;
}

// Emits every instruction of the block; 0, or why the code cannot be used.
int emit_block(mipsrec_cstate* cstate, const mipsrec_block* block, mipsrec_jit* jit) {
    mipsrec_state* state = cstate->state;
    mipsrec_regcache* cache = cstate->reg_cache;
    // The cstate serves every compilation, so each per-block field is reset before emitting.
    cstate->jit = jit;
    cstate->cycles = 0;
    cstate->local_branch_count = 0;
    cstate->target_count = 0;
    cstate->movi_unstored = 0;
    cstate->ds_in_place = false;
    cstate->emitting_delay_slot = false;
    cstate->error = 0;
    cstate->regions = mipsrec_find_inline_regions(state);
    mipsrec_regcache_reset(cache);
    cache->exhausted = false;
    if (block->flags & BLOCK_FLAG_PRELOAD_PC) {
        mipsrec_preload_pc(cache, jit->as);
    }

    const mipsrec_opcode* list = block->opcode_list->ops;
    // The loop stops at register exhaustion or at the first emitter error; the fall-through is
    // still emitted before either is reported.
    for (uint16_t i = 0; i < block->opcode_count && !cache->exhausted && !cstate->error;) {
        const mipsrec_opcode& op = list[i];
        // A branch emitted together with its slot consumes two entries, so the index skips the
        // slot.
        const bool slot_follows = has_delay_slot(op.word) && !op_flag_no_ds(op.flags);
        // A delay slot beyond the block's end is fetched by the interpreter.
        if (should_emulate(&op) || (slot_follows && i + 1u >= block->opcode_count)) {
            mipsrec_emit_jump_to_interpreter(cstate, block, i);
        } else {
            mipsrec_rec_opcode(cstate, block, i);
        }
        cstate->cycles += int32_t(mipsrec_cycles_of_opcode(state, op.word));
        i = uint16_t(i + (slot_follows ? 2 : 1));
    }
    mipsrec_emit_fall_through(cstate, block);

    if (cache->exhausted) {
        return kCompileNoRegisters;
    }
    if (cstate->error) {
        return cstate->error;
    }
    // Each local branch needs a bound target at its instruction index; otherwise the code would
    // jump to an unbound label.
    for (uint32_t i = 0; i < cstate->local_branch_count; ++i) {
        const mipsrec_local_branch& branch = cstate->local_branches[i];
        bool bound = false;
        for (uint32_t k = 0; k < cstate->target_count; ++k) {
            bound = bound || (cstate->targets[k].offset == branch.target && cstate->targets[k].bound);
        }
        if (!bound) {
            mipsrec_error("Unable to find branch target\n");
            return kCompileNoBranchTarget;
        }
    }
    return jit->errors.first == asmjit::kErrorOk ? 0 : kCompileAssemblerError;
}

// The new code takes the LUT entry of the block and of every synchronisation
// point inside it; a block that started at such a point is covered now.
void install_code(mipsrec_cstate* cstate, mipsrec_block* block) {
    mipsrec_state* state = cstate->state;
    // Blocks starting at a target are freed before any LUT write, because freeing a compiled block
    // clears its whole LUT range and could wipe entries written here. Offset 0 is this block's own
    // start.
    for (uint32_t i = 0; i < cstate->target_count; ++i) {
        const mipsrec_target& target = cstate->targets[i];
        if (!target.bound || target.offset == 0) {
            continue;
        }
        mipsrec_block* other = mipsrec_find_block(state->block_cache, block->pc + 4u * target.offset);
        if (other && other != block) {
            free_dead_block(state, other);
        }
    }
    lut_write(state, lut_offset(block->pc), block->function);
    for (uint32_t i = 0; i < cstate->target_count; ++i) {
        const mipsrec_target& target = cstate->targets[i];
        if (!target.bound || target.offset == 0) {
            continue;
        }
        // A target at index 5 gets the LUT slot of block->pc + 20, pointing at the function start
        // plus its label's offset in the generated code.
        const uint64_t offset = block->jit->code.labelOffsetFromBase(asmjit::Label(target.label));
        lut_write(state, lut_offset(block->pc + 4u * target.offset), static_cast<char*>(block->function) + offset);
    }
}

}  // namespace

// Returns null if either the zeroed state or its register cache cannot be allocated; in the second
// case the state is freed first.
mipsrec_cstate* mipsrec_create_cstate(mipsrec_state* state) {
    auto* cstate = static_cast<mipsrec_cstate*>(mipsrec_calloc(state, MEM_USE_STATE, sizeof(mipsrec_cstate)));
    if (!cstate) {
        return nullptr;
    }
    cstate->state = state;
    cstate->reg_cache = mipsrec_regcache_init(state);
    if (!cstate->reg_cache) {
        mipsrec_free(state, MEM_USE_STATE, sizeof(mipsrec_cstate), cstate);
        return nullptr;
    }
    return cstate;
}

void mipsrec_free_cstate(mipsrec_cstate* cstate) {
    mipsrec_free_regcache(cstate->reg_cache);
    mipsrec_free(cstate->state, MEM_USE_STATE, sizeof(mipsrec_cstate), cstate);
}

// A cached block is reused unless its entry was revoked and its words no longer hash the same;
// then it is freed and rebuilt from current memory.
mipsrec_block* mipsrec_get_block(mipsrec_state* state, uint32_t pc) {
    if (mipsrec_block* block = mipsrec_find_block(state->block_cache, pc)) {
        if (!mipsrec_block_is_outdated(state, block)) {
            return block;
        }
        free_dead_block(state, block);
    }
    // Fetching uses the segment-stripped address, which must be word-aligned, while block->pc
    // keeps the pc as given.
    const uint32_t address = kunseg(pc);
    void* host = nullptr;
    const uint32_t index = mipsrec_get_map(state, address, &host);
    // Code is fetched only from entries with host memory behind them.
    if (index == MAP_NONE || !host || (address & 3)) {
        return unsafe_fetch(state, pc);
    }
    const mipsrec_mem_map& map = state->maps[index];
    // Words left to the end of the map entry: an entry at 0 of length 0x200000 and an address of
    // 0x1FFFF0 leave 4.
    const uint32_t available = (map.pc + map.length - address) / 4;
    return create_block(state, pc, static_cast<const uint32_t*>(host), available);
}

void* get_next_block_func(mipsrec_state* state, uint32_t pc) {
    state->stats.slow_lookups++;
    // Set first, so a null return leaves the pc to resume from unless a fallback stores where the
    // interpreter stopped.
    state->next_pc = pc;
    void* entry = lut_read(state, lut_offset(pc));
    // Any entry other than the lookup stub is compiled code or the memset entry and is used
    // directly.
    if (entry && entry != state->entries.block_lookup) {
        return entry;
    }
    mipsrec_block* block = mipsrec_get_block(state, pc);
    if (!block) {
        return nullptr;
    }
    if (mipsrec_observed_block_unsupported(state, block)) {
        mipsrec_set_exit_flags(state, EXIT_FLAG_OBSERVER_UNSUPPORTED);
        return nullptr;
    }
    if (block->flags & BLOCK_FLAG_MEMSET) {
        return state->entries.memset;
    }
    // A block flagged for recompilation is rebuilt unless it is dead or never compiled; a block
    // without code is compiled unless it is never compiled.
    const bool recompile =
        (block->flags & BLOCK_FLAG_RECOMPILE) && !(block->flags & (BLOCK_FLAG_NEVER_COMPILE | BLOCK_FLAG_DEAD));
    if (recompile || (!block->function && !(block->flags & BLOCK_FLAG_NEVER_COMPILE))) {
        const int error = mipsrec_compile_block(state->cstate, block);
        if (error) {
            // On a compile failure the block is interpreted, and next_pc gets the pc where the
            // interpreter stopped.
            state->next_pc = mipsrec_fallback_block(state, block, pc, FALLBACK_JIT_COMPILE_FAILURE, error);
            return nullptr;
        }
    }
    if (block->function) {
        return block->function;
    }
    // Only a never-compiled block reaches here without code, so it runs in the interpreter.
    state->next_pc = mipsrec_fallback_block(state, block, pc, FALLBACK_SELF_MODIFYING_CODE, 0);
    return nullptr;
}

int mipsrec_compile_block(mipsrec_cstate* cstate, mipsrec_block* block) {
    mipsrec_state* state = cstate->state;
    // The tag flag is refreshed before emitting because it decides below whether the opcode list
    // is freed.
    update_fully_tagged(block);
    if (!block->opcode_list) {
        return kNoOpcodeList;
    }
    mipsrec_jit* jit = mipsrec_jit_new();
    if (!jit) {
        return kOutOfMemory;
    }
    mipsrec_detect_idle(block);
    // The old generator and size are kept so a failure can restore them and a success releases the
    // old code only after the new code is installed.
    mipsrec_jit* const previous = block->jit;
    const uint32_t previous_size = block->code_size;
    block->jit = jit;

    const int error = emit_block(cstate, block, jit);
    uint32_t size = 0;
    void* code = error ? nullptr : mipsrec_emit_code(state, block, jit, &size);
    if (!code) {
        if (!error) {
            mipsrec_error("Unable to compile block!\n");
        }
        // Read before the generator is freed.
        const bool assembler_failed = jit->errors.first != asmjit::kErrorOk;
        block->jit = previous;
        mipsrec_jit_free(jit);
        if (error) {
            return error;
        }
        // With no emitter error, a failure is the assembler's if it recorded one, and out of
        // memory otherwise.
        return assembler_failed ? kCompileAssemblerError : kOutOfMemory;
    }

    block->function = code;
    block->code_size = size;
    block->flags &= ~BLOCK_FLAG_RECOMPILE;
    install_code(cstate, block);
    mipsrec_jit_release_intermediate(jit);
    // NO_OPCODE_LIST stops mipsrec_free_block from freeing the list again and makes later
    // compilations return kNoOpcodeList.
    if (block->flags & BLOCK_FLAG_FULLY_TAGGED) {
        mipsrec_free_opcode_list(state, block->opcode_list);
        block->opcode_list = nullptr;
        block->flags |= BLOCK_FLAG_NO_OPCODE_LIST;
    }
    if (previous) {
        mipsrec_release_code(previous, previous_size);
    }
    state->stats.blocks_compiled++;
    state->stats.instructions_compiled += block->opcode_count;
    return 0;
}

void mipsrec_free_opcode_list(mipsrec_state* state, mipsrec_opcode_list* list) {
    mipsrec_free(state, MEM_USE_IR, opcode_list_size(list->count), list);
}

// Frees only the block's own memory and code; callers remove it from the LUT and the cache first,
// as free_dead_block does.
void mipsrec_free_block(mipsrec_state* state, mipsrec_block* block) {
    mipsrec_unregister(MEM_USE_MIPS, 4u * block->opcode_count);
    if (!(block->flags & BLOCK_FLAG_NO_OPCODE_LIST)) {
        mipsrec_free_opcode_list(state, block->opcode_list);
        block->opcode_list = nullptr;
        block->flags |= BLOCK_FLAG_NO_OPCODE_LIST;
    }
    mipsrec_release_code(block->jit, block->code_size);
    mipsrec_free(state, MEM_USE_IR, sizeof(mipsrec_block), block);
}

// A set admission callback refuses by returning true: pc goes to next_pc for a retry, the refusal
// is counted and the run exits. On acceptance the reason stays current until the caller resets it.
// reason indexes the per-reason counters.
bool mipsrec_begin_fallback(mipsrec_state* state, uint32_t reason, uint32_t pc, int32_t detail) {
    mipsrec_execution_stats& stats = state->stats;
    stats.last_fallback = {reason, pc, detail};
    const mipsrec_ops& ops = state->ops;
    if (ops.fallback_admission && ops.fallback_admission(state, &stats.last_fallback, ops.admission_opaque)) {
        state->next_pc = pc;
        stats.refused_fallbacks++;
        stats.refused_by_reason[reason]++;
        mipsrec_set_exit_flags(state, EXIT_FLAG_FALLBACK_REFUSED);
        return false;
    }
    state->current_fallback_reason = reason;
    stats.fallbacks++;
    stats.fallbacks_by_reason[reason]++;
    return true;
}

uint32_t mipsrec_fallback_block(mipsrec_state* state, mipsrec_block* block, uint32_t pc, uint32_t reason,
                                int32_t detail) {
    // On refusal the same pc is returned, so execution resumes at this block.
    if (!mipsrec_begin_fallback(state, reason, pc, detail)) {
        return pc;
    }
    const uint32_t next = mipsrec_emulate_block(state, block, pc);
    state->current_fallback_reason = FALLBACK_NONE;
    return next;
}

uint32_t mipsrec_fallback_unsupported_control_flow(mipsrec_state* state, mipsrec_block* block, uint32_t pc) {
    return mipsrec_fallback_block(state, block, pc, FALLBACK_UNSUPPORTED_CONTROL_FLOW, 0);
}

uint32_t mipsrec_check_load_delay(mipsrec_state* state, uint32_t pc, uint32_t reg) {
    const uint32_t word = mipsrec_read_opcode(state, pc);
    // No hazard: the delayed load value is committed, except to r0, and execution continues at pc.
    if (!opcode_reads_register(word, reg)) {
        if (reg != 0) {
            state->regs.gpr[reg] = state->temp_reg;
        }
        return pc;
    }
    mipsrec_block* block = mipsrec_get_block(state, pc);
    if (!block) {
        mipsrec_error("Unable to get block at PC 0x%08x\n", pc);
        mipsrec_set_exit_flags(state, EXIT_FLAG_SEGFAULT);
        // Returns 0 with the segfault flag when no block can be built at pc.
        return 0;
    }
    if (!mipsrec_begin_fallback(state, FALLBACK_LOAD_DELAY_HAZARD, pc, 0)) {
        return pc;
    }
    const uint32_t next = mipsrec_handle_load_delay(state, block, pc, reg);
    state->current_fallback_reason = FALLBACK_NONE;
    return next;
}

void mipsrec_record_fallback_instruction(mipsrec_state* state) {
    const uint32_t reason = state->current_fallback_reason;
    // Outside a fallback nothing is counted.
    if (reason == FALLBACK_NONE) {
        return;
    }
    state->stats.interpreted_instructions++;
    state->stats.interpreted_by_reason[reason]++;
}

// Every opcode costs the same state->cycles_per_op; the word is ignored.
uint32_t mipsrec_cycles_of_opcode(const mipsrec_state* state, uint32_t) { return state->cycles_per_op; }
