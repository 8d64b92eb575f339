/*
 * Caches guest registers in six host registers, one record per slot. Each record holds the guest
 * register (or -1), a priority (zero, loaded, dirty or temp), the used, output and locked flags,
 * and two pairs of extension flags: the value's current 64-bit form and the form an output will
 * take when freed. Allocation first reuses the slot that already holds the guest register.
 * Otherwise it evicts the lowest-priority unused slot, writing back a dirty value first. Freeing
 * an output marks it dirty, and cleaning stores dirty values back to guest memory. Slot 0, V0, can
 * also hold the guest PC or be locked with the next PC, and branches work on a heap copy that is
 * merged back afterwards.
 */
#include "mipsrec/regcache.h"

#include <cstring>

namespace {

using namespace asmjit::x86;
using mipsrec_host::V0;

// Returned when no slot matches. Callers that index nregs with it must not receive it.
constexpr uint8_t kNoSlot = 0xFF;

// The slot index is the position in this table; V0 at slot 0 is the one the PC code uses.
const mipsrec_host_reg kSlotRegisters[kNativeRegisters] = {
    mipsrec_host::V0, mipsrec_host::V1, mipsrec_host::V2, mipsrec_host::V3, mipsrec_host::R1, mipsrec_host::R2,
};

// The cache slot of a host register (slot 0 is V0 ... slot 5 is R2).
uint8_t lightning_reg_to_mipsrec(mipsrec_host_reg native) {
    for (uint8_t i = 0; i < kNativeRegisters; ++i) {
        if (kSlotRegisters[i].id() == native.id()) {
            return i;
        }
    }
    return kNoSlot;
}

mipsrec_native_register& record_of(mipsrec_regcache* cache, mipsrec_host_reg native) {
    return cache->nregs[lightning_reg_to_mipsrec(native)];
}

// An emulated_register of -1 marks a slot that stands for no guest register.
void reset_record(mipsrec_native_register& nreg) {
    nreg = {};
    nreg.emulated_register = -1;
}

// A slot counts as holding reg only with a priority of at least REG_IS_ZERO.
bool holds(const mipsrec_native_register& nreg, uint16_t reg) {
    return nreg.emulated_register == int16_t(reg) && nreg.prio >= REG_IS_ZERO;
}

// The slot that holds guest reg, for reading or (unlocked) for writing.
uint8_t find_mapped_reg(const mipsrec_regcache* cache, uint16_t reg, bool out) {
    for (uint8_t i = 0; i < kNativeRegisters; ++i) {
        const mipsrec_native_register& nreg = cache->nregs[i];
        // A write must not take a locked slot, so a locked V0 holding the next PC is skipped for
        // outputs.
        if (holds(nreg, reg) && (!out || !nreg.locked)) {
            return i;
        }
    }
    return kNoSlot;
}

// The unused, unlocked slot of the lowest priority, scanned in the given
// order; a free slot ends the scan.
uint8_t lowest_priority_slot(const mipsrec_regcache* cache, const uint8_t* order) {
    uint8_t best = kNoSlot;
    for (uint8_t k = 0; k < kNativeRegisters; ++k) {
        const uint8_t i = order[k];
        const mipsrec_native_register& nreg = cache->nregs[i];
        if (nreg.used || nreg.locked) {
            continue;
        }
        // A temp-priority slot is taken at once; otherwise the lowest priority wins, and on a tie
        // the slot seen first in the order wins.
        if (nreg.prio == REG_IS_TEMP) {
            return i;
        }
        if (best == kNoSlot || nreg.prio < cache->nregs[best].prio) {
            best = i;
        }
    }
    return best;
}

// Guest registers fill from V0 upward and temps from R2 downward, so the two meet only when the
// cache is nearly full.
constexpr uint8_t kGuestOrder[kNativeRegisters] = {0, 1, 2, 3, 4, 5};
constexpr uint8_t kTempOrder[kNativeRegisters] = {5, 4, 3, 2, 1, 0};

uint8_t alloc_in_out(mipsrec_regcache* cache, uint16_t reg, bool out) {
    const uint8_t mapped = find_mapped_reg(cache, reg, out);
    return mapped != kNoSlot ? mapped : lowest_priority_slot(cache, kGuestOrder);
}

uint8_t alloc_temp(mipsrec_regcache* cache) { return lowest_priority_slot(cache, kTempOrder); }

// Running out of registers cannot produce correct code: the compilation is
// abandoned and the block falls back to the interpreter. The register handed
// back only keeps emission going until the compiler notices.
uint8_t exhausted(mipsrec_regcache* cache) {
    // The error is reported once per exhaustion; the flag stays set until leave_branch merges it
    // or the caller acts.
    if (!cache->exhausted) {
        mipsrec_error("No more registers! Abandon ship!\n");
    }
    cache->exhausted = true;
    return kNativeRegisters - 1;
}

// Only dirty slots are stored, with a 32-bit store to the guest register's memory. With clean, the
// slot drops to LOADED (ZERO for $zero) and stays cached. Without it, the slot stays dirty, which
// is what storeback wants.
void clean_reg(mipsrec_regcache* cache, mipsrec_asm& jit, uint8_t slot, bool clean) {
    mipsrec_native_register& nreg = cache->nregs[slot];
    if (nreg.prio != REG_IS_DIRTY) {
        return;
    }
    jit.mov(jit_guest_reg(uint32_t(nreg.emulated_register)), kSlotRegisters[slot].r32());
    if (clean) {
        nreg.prio = nreg.emulated_register == 0 ? REG_IS_ZERO : REG_IS_LOADED;
    }
}

void mipsrec_discard_nreg(mipsrec_native_register& nreg) { reset_record(nreg); }

// Writes a dirty value back before the record is wiped, so no guest write is lost on eviction.
void mipsrec_unload_nreg(mipsrec_regcache* cache, mipsrec_asm& jit, uint8_t slot) {
    clean_reg(cache, jit, slot, true);
    mipsrec_discard_nreg(cache->nregs[slot]);
}

void clean_regs(mipsrec_regcache* cache, mipsrec_asm& jit, bool clean) {
    for (uint8_t i = 0; i < kNativeRegisters; ++i) {
        clean_reg(cache, jit, i, clean);
    }
}

// Ends one instruction's use of a slot. An output becomes dirty and its pending extension flags
// become the current ones.
void free_reg(mipsrec_native_register& nreg) {
    if (nreg.used && nreg.output) {
        // Writes to $zero are dropped: its slot would no longer hold zero.
        if (nreg.emulated_register == 0) {
            reset_record(nreg);
            return;
        }
        nreg.prio = REG_IS_DIRTY;
        nreg.extended = nreg.extend;
        nreg.zero_extended = nreg.zero_extend;
    }
    nreg.used = false;
    nreg.output = false;
}

void sign_extend(mipsrec_asm& jit, mipsrec_native_register& nreg, mipsrec_host_reg native) {
    // movsxd copies bit 31 into the upper 32 bits.
    jit.movsxd(native, native.r32());
    nreg.extended = true;
    nreg.zero_extended = false;
}

void zero_extend(mipsrec_asm& jit, mipsrec_native_register& nreg, mipsrec_host_reg native) {
    // On x86-64, a 32-bit move to the same register clears the upper 32 bits.
    jit.mov(native.r32(), native.r32());
    nreg.zero_extended = true;
    nreg.extended = false;
}

// Brings the register's 64-bit content to what flags ask for.
void fix_extension(mipsrec_asm& jit, mipsrec_native_register& nreg, mipsrec_host_reg native, uint8_t flags) {
    if (flags & EXT_SIGN) {
        // With EXT_SIGN and EXT_ZERO both asked, a zero-extended value is accepted as it stands.
        if (!nreg.extended && !((flags & EXT_ZERO) && nreg.zero_extended)) {
            sign_extend(jit, nreg, native);
        }
    } else if ((flags & EXT_ZERO) && !nreg.zero_extended) {
        zero_extend(jit, nreg, native);
    }
}

// For bits = 16 the range is -32768 to 32767, which is what a lea displacement from the PC is held
// to here.
bool can_sign_extend(int64_t value, unsigned bits) {
    const int64_t limit = int64_t(1) << (bits - 1);
    return value >= -limit && value < limit;
}

bool reg_pc_is_mapped(const mipsrec_regcache* cache) {
    const mipsrec_native_register& v0 = cache->nregs[0];
    // True only while V0 holds the guest PC as a plain loaded value, not while it is locked with
    // the next PC.
    return v0.emulated_register == int16_t(REG_PC) && v0.prio == REG_IS_LOADED;
}

// A constant into a host register: E+Z when not negative, else E.
void move_constant(mipsrec_asm& jit, mipsrec_host_reg native, uint32_t value) {
    if (int32_t(value) < 0) {
        jit.mov(native, int64_t(int32_t(value)));
    } else {
        jit.mov(native.r32(), value);
    }
}

// result selects the pending pair (for an output) or the current pair. For example, 0x7FFFFFFF is
// both sign- and zero-extended, while 0x80000000 is only sign-extended.
void set_constant_flags(mipsrec_native_register& nreg, uint32_t value, bool result) {
    const bool extended = true, zero_extended = int32_t(value) >= 0;
    if (result) {
        nreg.extend = extended;
        nreg.zero_extend = zero_extended;
    } else {
        nreg.extended = extended;
        nreg.zero_extended = zero_extended;
    }
}

// The record is wiped, so V0 stands for no guest register. Locking keeps allocation from taking or
// writing it.
void lock_v0(mipsrec_regcache* cache, bool zero_extended) {
    mipsrec_native_register& v0 = cache->nregs[0];
    reset_record(v0);
    v0.prio = REG_IS_LOADED;
    v0.locked = true;
    v0.extended = !zero_extended;
    v0.zero_extended = zero_extended;
}

}  // namespace

mipsrec_regcache* mipsrec_regcache_init(mipsrec_state* state) {
    // calloc zeroes the records, and reset then marks each slot empty with -1.
    auto* cache = static_cast<mipsrec_regcache*>(mipsrec_calloc(state, MEM_USE_STATE, sizeof(mipsrec_regcache)));
    if (!cache) {
        return nullptr;
    }
    cache->state = state;
    mipsrec_regcache_reset(cache);
    return cache;
}

void mipsrec_free_regcache(mipsrec_regcache* cache) {
    mipsrec_free(cache->state, MEM_USE_STATE, sizeof(mipsrec_regcache), cache);
}

// On a miss, the chosen slot is unloaded, then filled. $zero is cleared with xor; a zero-only
// request uses a 32-bit load; anything else uses a sign-extending load. On a hit, fix_extension
// only adjusts the cached value's form.
mipsrec_host_reg mipsrec_alloc_reg_in(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg, uint8_t flags) {
    uint8_t slot = alloc_in_out(cache, reg, false);
    if (slot == kNoSlot) {
        slot = exhausted(cache);
    }
    mipsrec_native_register& nreg = cache->nregs[slot];
    const mipsrec_host_reg native = kSlotRegisters[slot];
    if (!holds(nreg, reg)) {
        mipsrec_unload_nreg(cache, jit, slot);
        if (reg == 0) {
            jit.xor_(native.r32(), native.r32());
            nreg.extended = nreg.zero_extended = true;
            nreg.prio = REG_IS_ZERO;
        } else if ((flags & EXT_ZERO) && !(flags & EXT_SIGN)) {
            jit.mov(native.r32(), jit_guest_reg(reg));
            nreg.zero_extended = true;
            nreg.prio = REG_IS_LOADED;
        } else {
            jit.movsxd(native, jit_guest_reg(reg));
            nreg.extended = true;
            nreg.prio = REG_IS_LOADED;
        }
    }
    nreg.used = true;
    nreg.emulated_register = int16_t(reg);
    fix_extension(jit, nreg, native, flags);
    return native;
}

// No load is emitted, since the instruction writes the value. The requested extension is kept as
// pending and takes effect in free_reg, when the slot turns dirty.
mipsrec_host_reg mipsrec_alloc_reg_out(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg, uint8_t flags) {
    uint8_t slot = alloc_in_out(cache, reg, true);
    if (slot == kNoSlot) {
        slot = exhausted(cache);
    }
    mipsrec_native_register& nreg = cache->nregs[slot];
    if (!holds(nreg, reg)) {
        mipsrec_unload_nreg(cache, jit, slot);
        nreg.prio = reg == 0 ? REG_IS_ZERO : REG_IS_LOADED;
    }
    nreg.used = true;
    nreg.output = true;
    nreg.emulated_register = int16_t(reg);
    nreg.extend = flags & EXT_SIGN;
    nreg.zero_extend = flags & EXT_ZERO;
    return kSlotRegisters[slot];
}

mipsrec_host_reg mipsrec_alloc_reg_temp(mipsrec_regcache* cache, mipsrec_asm& jit) {
    uint8_t slot = alloc_temp(cache);
    if (slot == kNoSlot) {
        slot = exhausted(cache);
    }
    // Whatever the temp slot held is written back and forgotten before it is handed out.
    mipsrec_unload_nreg(cache, jit, slot);
    cache->nregs[slot].used = true;
    return kSlotRegisters[slot];
}

void mipsrec_free_reg(mipsrec_regcache* cache, mipsrec_host_reg native) { free_reg(record_of(cache, native)); }

void mipsrec_free_regs(mipsrec_regcache* cache) {
    for (mipsrec_native_register& nreg : cache->nregs) {
        free_reg(nreg);
    }
}

// Makes native's current content the new output for reg. Other unlocked slots holding reg are
// dropped, since they are now stale. Unless discard is set, the slot's old dirty guest value is
// stored first. The pending extension copies the current one, because the bits are not changed.
void mipsrec_remap_reg(mipsrec_regcache* cache, mipsrec_asm& jit, mipsrec_host_reg native, uint16_t reg, bool discard) {
    const uint8_t target = lightning_reg_to_mipsrec(native);
    for (uint8_t i = 0; i < kNativeRegisters; ++i) {
        mipsrec_native_register& other = cache->nregs[i];
        if (i != target && other.emulated_register == int16_t(reg) && !other.locked) {
            mipsrec_discard_nreg(other);
        }
    }
    mipsrec_native_register& nreg = cache->nregs[target];
    if (!discard) {
        clean_reg(cache, jit, target, true);
    }
    nreg.emulated_register = int16_t(reg);
    nreg.prio = reg == 0 ? REG_IS_ZERO : REG_IS_LOADED;
    nreg.output = true;
    nreg.used = true;
    nreg.extend = nreg.extended;
    nreg.zero_extend = nreg.zero_extended;
}

uint8_t mipsrec_get_reg_in_flags(const mipsrec_regcache* cache, mipsrec_host_reg native) {
    const mipsrec_native_register& nreg = cache->nregs[lightning_reg_to_mipsrec(native)];
    return uint8_t((nreg.extended ? EXT_SIGN : 0) | (nreg.zero_extended ? EXT_ZERO : 0));
}

void mipsrec_set_reg_out_flags(mipsrec_regcache* cache, mipsrec_host_reg native, uint8_t flags) {
    mipsrec_native_register& nreg = record_of(cache, native);
    nreg.extend = flags & EXT_SIGN;
    nreg.zero_extend = flags & EXT_ZERO;
}

void mipsrec_clean_regs(mipsrec_regcache* cache, mipsrec_asm& jit) { clean_regs(cache, jit, true); }

// Unlike mipsrec_clean_regs, the values are stored but the slots stay dirty.
void mipsrec_storeback_regs(mipsrec_regcache* cache, mipsrec_asm& jit) { clean_regs(cache, jit, false); }

void mipsrec_clean_reg_if_loaded(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg, bool unload) {
    const uint8_t slot = find_mapped_reg(cache, reg, false);
    if (slot == kNoSlot) {
        return;
    }
    // A locked slot is only cleaned, never dropped, so V0 keeps its lock.
    if (unload && !cache->nregs[slot].locked) {
        mipsrec_unload_nreg(cache, jit, slot);
    } else {
        clean_reg(cache, jit, slot, true);
    }
}

void mipsrec_discard_reg_if_loaded(mipsrec_regcache* cache, uint16_t reg) {
    const uint8_t slot = find_mapped_reg(cache, reg, false);
    if (slot != kNoSlot && !cache->nregs[slot].locked) {
        mipsrec_discard_nreg(cache->nregs[slot]);
    }
}

bool mipsrec_has_dirty_regs(const mipsrec_regcache* cache) {
    for (const mipsrec_native_register& nreg : cache->nregs) {
        if (nreg.prio == REG_IS_DIRTY) {
            return true;
        }
    }
    return false;
}

// Stores the cached value whether or not it is dirty, and leaves the record unchanged.
bool mipsrec_store_reg_if_cached(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg) {
    const uint8_t slot = find_mapped_reg(cache, reg, false);
    if (slot == kNoSlot) {
        return false;
    }
    jit.mov(jit_guest_reg(reg), kSlotRegisters[slot].r32());
    return true;
}

// Returns a heap copy of the whole cache, or null if allocation fails. leave_branch both consumes
// and frees it.
mipsrec_regcache* mipsrec_regcache_enter_branch(mipsrec_regcache* cache) {
    auto* copy = static_cast<mipsrec_regcache*>(mipsrec_malloc(cache->state, MEM_USE_STATE, sizeof(mipsrec_regcache)));
    if (copy) {
        std::memcpy(copy, cache, sizeof *copy);
    }
    return copy;
}

void mipsrec_regcache_leave_branch(mipsrec_regcache* cache, mipsrec_regcache* copy) {
    const bool exhausted = cache->exhausted;
    // The slot records come from the copy, but exhaustion in either path stays recorded.
    std::memcpy(cache->nregs, copy->nregs, sizeof cache->nregs);
    cache->exhausted = exhausted || copy->exhausted;
    mipsrec_free(cache->state, MEM_USE_STATE, sizeof(mipsrec_regcache), copy);
}

void mipsrec_regcache_reset(mipsrec_regcache* cache) {
    for (mipsrec_native_register& nreg : cache->nregs) {
        reset_record(nreg);
    }
}

// If V0 holds the PC and imm is within 16 bits of pc, the value is made with a lea from V0. For
// example, pc 0x80010000 with imm 0x80010010 gives lea native, [V0+16], and V0 itself with a zero
// difference needs no code. Otherwise the constant is moved in, and the flags set to match its
// sign.
void mipsrec_load_imm(mipsrec_regcache* cache, mipsrec_asm& jit, mipsrec_host_reg native, uint32_t pc, uint32_t imm) {
    const int64_t difference = int64_t(int32_t(imm - pc));
    if (reg_pc_is_mapped(cache) && can_sign_extend(difference, 16)) {
        if (native.id() != V0.id() || difference != 0) {
            jit.lea(native.r32(), dword_ptr(V0, int32_t(difference)));
        } else {
            return;
        }
        // A 32-bit lea leaves the 64-bit register zero-extended.
        mipsrec_native_register& nreg = record_of(cache, native);
        if (nreg.output) {
            nreg.extend = false;
            nreg.zero_extend = true;
        }
        return;
    }
    move_constant(jit, native, imm);
    mipsrec_native_register& nreg = record_of(cache, native);
    set_constant_flags(nreg, imm, nreg.output);
}

void mipsrec_load_next_pc_imm(mipsrec_regcache* cache, mipsrec_asm& jit, uint32_t pc, uint32_t imm) {
    mipsrec_native_register& v0 = cache->nregs[0];
    // A dirty V0 is written back first, since V0 is about to hold the next PC instead.
    clean_reg(cache, jit, 0, true);
    // With the PC mapped, only the difference to imm is added, and nothing is emitted when they
    // are equal.
    if (reg_pc_is_mapped(cache)) {
        const int64_t difference = int64_t(int32_t(imm - pc));
        if (difference != 0) {
            if (can_sign_extend(difference, 32)) {
                jit.lea(V0.r32(), dword_ptr(V0, int32_t(difference)));
            } else {
                jit.mov(V0.r32(), imm);
            }
        }
    } else {
        reset_record(v0);
        jit.mov(V0.r32(), imm);
    }
    // Afterwards V0 is locked, zero-extended and no longer stands for any guest register.
    lock_v0(cache, true);
}

void mipsrec_load_next_pc(mipsrec_regcache* cache, mipsrec_asm& jit, uint16_t reg) {
    mipsrec_native_register& v0 = cache->nregs[0];
    if (holds(v0, reg)) {
        // V0 keeps the value; a dirty copy is written back before V0 stops
        // standing for the guest register.
        clean_reg(cache, jit, 0, true);
        jit.mov(V0.r32(), V0.r32());
    } else {
        // V0 stops standing for the guest register it holds.
        const uint8_t slot = find_mapped_reg(cache, reg, false);
        mipsrec_unload_nreg(cache, jit, 0);
        if (slot != kNoSlot) {
            jit.mov(V0.r32(), kSlotRegisters[slot].r32());
        } else if (reg == 0) {
            jit.xor_(V0.r32(), V0.r32());
        } else {
            jit.mov(V0.r32(), jit_guest_reg(reg));
        }
    }
    lock_v0(cache, true);
}

// Emits nothing: it only records that V0 already holds the PC, zero-extended. The caller must have
// put it there.
void mipsrec_preload_pc(mipsrec_regcache* cache, mipsrec_asm&) {
    mipsrec_native_register& v0 = cache->nregs[0];
    reset_record(v0);
    v0.emulated_register = int16_t(REG_PC);
    v0.prio = REG_IS_LOADED;
    v0.zero_extended = true;
}
