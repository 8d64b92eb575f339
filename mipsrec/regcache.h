#pragma once
// The native register cache: which host register holds which guest register
// while a block is compiled. A compile-time structure; it emits loads,
// write-backs and extensions but keeps no run-time state.

#include "mipsrec/emitter.h"

// Extension a register request asks for (in) or a result has (out).
inline constexpr uint8_t EXT_SIGN = 1u << 0;
inline constexpr uint8_t EXT_ZERO = 1u << 1;

// Guest register numbers beyond the general registers, LO and HI: the
// state's temp_reg and next_pc words.
inline constexpr uint16_t REG_TEMP = 130;
inline constexpr uint16_t REG_PC = 131;

inline constexpr uint32_t kNativeRegisters = 6;

// What a slot holds, lowest first (a lower one is evicted first).
enum mipsrec_reg_prio : uint8_t {
    REG_IS_TEMP = 0,
    REG_IS_ZERO = 2,
    REG_IS_LOADED = 3,
    REG_IS_DIRTY = 4,
};

struct mipsrec_native_register {
    bool used;
    bool output;
    bool extend;
    bool extended;
    bool zero_extend;
    bool zero_extended;
    bool locked;
    int16_t emulated_register;
    mipsrec_reg_prio prio;
};

struct mipsrec_regcache {
    mipsrec_state* state;
    mipsrec_native_register nregs[kNativeRegisters];
    // Set when a request found no register; the compilation is then abandoned.
    bool exhausted;
};

using mipsrec_host_reg = asmjit::x86::Gpq;
using mipsrec_asm = asmjit::x86::Assembler;

mipsrec_regcache* mipsrec_regcache_init(mipsrec_state* state);
void mipsrec_free_regcache(mipsrec_regcache* cache);

mipsrec_host_reg mipsrec_alloc_reg_in(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg, uint8_t flags);
mipsrec_host_reg mipsrec_alloc_reg_out(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg, uint8_t flags);
mipsrec_host_reg mipsrec_alloc_reg_temp(mipsrec_regcache* cache, mipsrec_asm& jit);
void mipsrec_free_reg(mipsrec_regcache* cache, mipsrec_host_reg native);
void mipsrec_free_regs(mipsrec_regcache* cache);
void mipsrec_remap_reg(mipsrec_regcache* cache, mipsrec_asm& jit, mipsrec_host_reg native, uint16_t reg, bool discard);

uint8_t mipsrec_get_reg_in_flags(const mipsrec_regcache* cache, mipsrec_host_reg native);
void mipsrec_set_reg_out_flags(mipsrec_regcache* cache, mipsrec_host_reg native, uint8_t flags);

void mipsrec_clean_regs(mipsrec_regcache* cache, mipsrec_asm& jit);
void mipsrec_storeback_regs(mipsrec_regcache* cache, mipsrec_asm& jit);
void mipsrec_clean_reg_if_loaded(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg, bool unload);
void mipsrec_discard_reg_if_loaded(mipsrec_regcache* cache, uint16_t reg);
bool mipsrec_has_dirty_regs(const mipsrec_regcache* cache);
// Emits a store of guest reg's cached value without touching the records
// (for code that runs on one path only); false when reg is not cached.
bool mipsrec_store_reg_if_cached(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg);

mipsrec_regcache* mipsrec_regcache_enter_branch(mipsrec_regcache* cache);
void mipsrec_regcache_leave_branch(mipsrec_regcache* cache, mipsrec_regcache* copy);
void mipsrec_regcache_reset(mipsrec_regcache* cache);

void mipsrec_load_imm(mipsrec_regcache* cache, mipsrec_asm& jit, mipsrec_host_reg native, uint32_t pc, uint32_t imm);
void mipsrec_load_next_pc_imm(mipsrec_regcache* cache, mipsrec_asm& jit, uint32_t pc, uint32_t imm);
void mipsrec_load_next_pc(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg);
void mipsrec_preload_pc(mipsrec_regcache* cache, mipsrec_asm& jit);
