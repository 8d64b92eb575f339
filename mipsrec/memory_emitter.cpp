// Loads and stores: a call through the RW wrapper into the host functions,
// or inline host access. Inline code only ever touches host memory it was
// proven for (main RAM and its mirrors, the BIOS, the scratchpad, each at the
// console's place and size, with host memory and no callbacks for the access);
// every other address, and every access the proof does not cover at run time,
// takes the call path.

#include "mipsrec/access.h"
#include "mipsrec/blockcache.h"
#include "mipsrec/code_emitter.h"

namespace {

using namespace asmjit::x86;
using asmjit::Label;
using mipsrec_host::V4;

constexpr uint32_t kRamSize = 0x200000;
constexpr uint32_t kBiosBase = 0x1FC00000, kBiosSize = 0x80000;
constexpr uint32_t kScratchBase = 0x1F800000, kScratchSize = 0x400;
constexpr uint32_t kTwoWords = 0x80000000u;

// A region at a fixed place, as one inline path uses it.
struct region {
    uint32_t base;
    uint32_t size;
    uint32_t mask;        // applied to the address unless it needs none
    size_t offset_field;  // the state's host offset of the region
};

mipsrec_regcache* cache_of(mipsrec_cstate* cstate) { return cstate->reg_cache; }

// Invalidates translated code over the RAM word(s) an inline store wrote;
// reached only when the code bitmap says some block covers the first word.
void invalidate_store_cb(mipsrec_state* state, uint32_t argument) {
    const uint32_t address = argument & ~kTwoWords & ~3u;
    mipsrec_invalidate(state, address, argument & kTwoWords ? 8 : 4);
}

// The base with a paired LUI folded in: rs takes the full address and the
// access continues with immediate 0.
int32_t rec_base_immediate(mipsrec_cstate* cstate, const mipsrec_block* block, const mipsrec_opcode& op) {
    const uint16_t rs = uint16_t(op_rs(op.word));
    if (!op_flag_movi(op.flags)) {
        return op_simm(op.word);
    }
    rec_movi(cstate, block, rs, (uint32_t(cstate->movi_temp[rs]) << 16) + uint32_t(op_simm(op.word)));
    return 0;
}

uint32_t call_word(const mipsrec_opcode& op) { return op_flag_movi(op.flags) ? op.word & 0xFFFF0000u : op.word; }

void emit_address(Assembler& jit, const mipsrec_host_reg& base, int32_t imm) {
    if (imm) {
        jit.lea(eax, dword_ptr(base, imm));
    } else {
        jit.mov(eax, base.r32());
    }
}

// The call path out of inline code, taken at run time: the record of every
// cached register stays as it is, so only values are written to the state.
void emit_slow_call(mipsrec_cstate* cstate, const mipsrec_opcode& op, uint16_t dest, const mipsrec_host_reg* dest_reg) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_store_reg_if_cached(cache_of(cstate), jit, uint16_t(op_rs(op.word)));
    if (opcode_is_store(op.word) && op_primary(op.word) != OP_SWC2) {
        mipsrec_store_reg_if_cached(cache_of(cstate), jit, uint16_t(op_rt(op.word)));
    }
    if (dest == REG_TEMP) {
        jit.mov(jit_state_u8(MIPSREC_STATE_FIELD(delay_slot_index)), 0);
    }
    call_to_c_wrapper(cstate, mipsrec_rw_cb, call_word(op));
    if (dest_reg) {
        jit.mov(dest_reg->r32(), jit_guest_reg(dest));
    }
}

void emit_load_from(Assembler& jit, const Gpd& dest, const Mem& source, const mipsrec_access_info& kind) {
    if (kind.bytes == 4) {
        jit.mov(dest, source);
    } else if (kind.sign_extends) {
        jit.movsx(dest, source);
    } else {
        jit.movzx(dest, source);
    }
}

Mem host_operand(const mipsrec_access_info& kind) {
    switch (kind.bytes) {
        case 1:
            return byte_ptr(rcx, rax);
        case 2:
            return word_ptr(rcx, rax);
        default:
            return dword_ptr(rcx, rax);
    }
}

void emit_store_to(Assembler& jit, const Mem& target, const mipsrec_host_reg& value, const mipsrec_access_info& kind) {
    switch (kind.bytes) {
        case 1:
            jit.mov(target, value.r8());
            break;
        case 2:
            jit.mov(target, value.r16());
            break;
        default:
            jit.mov(target, value.r32());
            break;
    }
}

// eax holds the physical RAM offset just written: when the code bitmap marks
// the word as covered by a block, the blocks over it are revoked.
void emit_invalidation(mipsrec_cstate* cstate, const mipsrec_access_info& kind) {
    Assembler& jit = rec_jit(cstate);
    Label done = jit.newLabel();
    if (!kind.merged) {
        jit.mov(ecx, eax);
        jit.and_(ecx, 0x1FFFFC);
        jit.shr(ecx, 2);
        jit.mov(edx, ecx);
        jit.shr(edx, 5);
        jit.mov(rsi, reinterpret_cast<uint64_t>(cstate->state->block_cache->code_bitmap));
        jit.mov(edx, dword_ptr(rsi, rdx, 2));
        jit.bt(edx, ecx);
        jit.jnc(done);
    }
    jit.mov(esi, eax);
    if (kind.merged) {
        jit.or_(esi, kTwoWords);
    }
    jit.mov(rdi, reinterpret_cast<uint64_t>(&invalidate_store_cb));
    jit.call(jit_state_u64(MIPSREC_STATE_FIELD(rw_wrapper)));
    jit.bind(done);
}

bool invalidates(const mipsrec_cstate* cstate, const mipsrec_opcode& op) {
    return !op_flag_no_invalidate(op.flags) && !(cstate->state->opt_flags & OPT_INVALIDATE_DMA_ONLY);
}

// The COP2 data register a SWC2 stores, read into edx by the console's rules.
void emit_cp2_read(Assembler& jit, uint32_t reg) {
    const int32_t offset = int32_t(MIPSREC_STATE_FIELD(regs.cp2d) + 4 * reg);
    if (reg == 1 || reg == 3 || reg == 5 || (reg >= 8 && reg <= 11)) {
        jit.movsx(edx, word_ptr(V4, offset));
    } else if (reg == 7 || (reg >= 16 && reg <= 19)) {
        jit.movzx(edx, word_ptr(V4, offset));
    } else {
        jit.mov(edx, jit_state_u32(MIPSREC_STATE_FIELD(regs.cp2d) + 4 * (reg == 15 ? 14 : reg)));
    }
}

bool cp2_plain_read(uint32_t reg) { return reg != 28 && reg != 29; }

bool cp2_plain_write(uint32_t reg) { return reg != 15 && reg != 28 && reg != 30 && reg != 31; }

// --- The call path ----------------------------------------------------------------------

void rec_io(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool reads_value, bool is_load) {
    Assembler& jit = rec_jit(cstate);
    mipsrec_regcache* cache = cache_of(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const uint16_t rs = uint16_t(op_rs(op.word)), rt = uint16_t(op_rt(op.word));
    rec_base_immediate(cstate, block, op);
    mipsrec_clean_reg_if_loaded(cache, jit, rs, false);
    if (reads_value) {
        mipsrec_clean_reg_if_loaded(cache, jit, rt, false);
    }
    const bool held = is_load && rec_holds_back(cstate, op);
    if (is_load && op_primary(op.word) != OP_LWC2) {
        const uint16_t dest = held ? REG_TEMP : rt;
        if (dest != 0) {
            mipsrec_clean_reg_if_loaded(cache, jit, dest, true);
        }
    }
    if (held) {
        mipsrec_clean_reg_if_loaded(cache, jit, rt, false);
        jit.mov(jit_state_u8(MIPSREC_STATE_FIELD(delay_slot_index)), 0);
    }
    if (op_flag_io_mode(op.flags) == IO_MODE_UNKNOWN) {
        call_to_c_wrapper(cstate, mipsrec_rw_generic_cb, index | (mipsrec_get_lut_entry(block) << 16));
    } else {
        call_to_c_wrapper(cstate, mipsrec_rw_cb, call_word(op));
    }
}

// --- Inline paths --------------------------------------------------------------------------

enum class inline_path {
    call,
    ram,
    bios,
    scratch,
    direct
};

inline_path choose_path(const mipsrec_cstate* cstate, const mipsrec_opcode& op, bool is_load) {
    const mipsrec_inline_regions& r = cstate->regions;
    const auto allowed = [is_load](const mipsrec_inline_region& region) {
        return is_load ? region.loads : region.stores;
    };
    const uint32_t primary = op_primary(op.word);
    if (primary == OP_LWC2 && !cp2_plain_write(op_rt(op.word))) {
        return inline_path::call;
    }
    if (primary == OP_SWC2 && !cp2_plain_read(op_rt(op.word))) {
        return inline_path::call;
    }
    switch (op_flag_io_mode(op.flags)) {
        case IO_MODE_RAM:
            return allowed(r.ram) ? inline_path::ram : inline_path::call;
        case IO_MODE_BIOS:
            return is_load && allowed(r.bios) ? inline_path::bios : inline_path::call;
        case IO_MODE_SCRATCH:
            return allowed(r.scratch) ? inline_path::scratch : inline_path::call;
        case IO_MODE_DIRECT:
            return allowed(r.ram) || allowed(r.scratch) || (is_load && allowed(r.bios)) ? inline_path::direct
                                                                                        : inline_path::call;
        default:
            return inline_path::call;
    }
}

region fixed_region(const mipsrec_cstate* cstate, inline_path path) {
    switch (path) {
        case inline_path::ram:
            return {0, cstate->regions.ram_mask + 1, cstate->regions.ram_mask, MIPSREC_STATE_FIELD(offset_ram)};
        case inline_path::bios:
            return {kBiosBase, kBiosSize, 0x1FFFFFFF, MIPSREC_STATE_FIELD(offset_bios)};
        default:
            return {kScratchBase, kScratchSize, 0x1FFFFFFF, MIPSREC_STATE_FIELD(offset_scratch)};
    }
}

// Whether a fixed-region access can leave its region at run time: a RAM
// access masked into the region may still straddle its end, an unaligned
// word may straddle any region's end.
bool needs_bounds_check(const mipsrec_access_info& kind, inline_path path, bool masked) {
    return kind.merged || (path == inline_path::ram && masked && kind.bytes > 1);
}

// eax = the region offset after the checks; rcx = the region's host offset.
// Jumps to slow for an address the region does not hold.
void emit_fixed_address(mipsrec_cstate* cstate, const mipsrec_opcode& op, const mipsrec_access_info& kind,
                        inline_path path, const mipsrec_host_reg& base, int32_t imm, const Label& slow) {
    Assembler& jit = rec_jit(cstate);
    const region r = fixed_region(cstate, path);
    // An address with no mask needed was proven inside the region; a RAM one
    // is folded onto RAM when the mirrors are not in host memory.
    const bool masked = !op_flag_no_mask(op.flags) ||
                        (path == inline_path::ram && cstate->state->mirrors_in_place && r.mask != 0x7FFFFF);
    emit_address(jit, base, imm);
    if (masked) {
        jit.and_(eax, r.mask);
    }
    if (needs_bounds_check(kind, path, masked)) {
        jit.lea(edx, dword_ptr(rax, -int32_t(r.base)));
        jit.cmp(edx, r.size - kind.bytes);
        jit.ja(slow);
    }
    jit.mov(rcx, jit_state_u64(r.offset_field));
}

// The same for an address decided at run time: main RAM (mirrors folded),
// then the scratchpad, then (loads) the BIOS; anything else is slow.
void emit_direct_address(mipsrec_cstate* cstate, const mipsrec_access_info& kind, bool is_load,
                         const mipsrec_host_reg& base, int32_t imm, const Label& slow) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_inline_regions& r = cstate->regions;
    Label found = jit.newLabel();
    emit_address(jit, base, imm);
    // Only KUSEG's first 512 MiB, KSEG0 and KSEG1 reach physical memory here.
    jit.mov(ecx, eax);
    jit.shr(ecx, 29);
    jit.mov(edx, 0x31);
    jit.bt(edx, ecx);
    jit.jnc(slow);
    jit.and_(eax, 0x1FFFFFFF);
    const auto try_region = [&](uint32_t base_address, uint32_t size, size_t offset_field) {
        Label next = jit.newLabel();
        jit.lea(edx, dword_ptr(rax, -int32_t(base_address)));
        jit.cmp(edx, size - kind.bytes);
        jit.ja(next);
        jit.mov(rcx, jit_state_u64(offset_field));
        jit.jmp(found);
        jit.bind(next);
    };
    const auto allowed = [is_load](const mipsrec_inline_region& region) {
        return is_load ? region.loads : region.stores;
    };
    if (allowed(r.ram)) {
        Label not_ram = jit.newLabel();
        jit.cmp(eax, r.ram_window);
        jit.jae(not_ram);
        if (r.ram_window != r.ram_mask + 1) {
            jit.and_(eax, r.ram_mask);
        }
        if (kind.bytes > 1) {
            jit.cmp(eax, r.ram_mask + 1 - kind.bytes);
            jit.ja(slow);
        }
        jit.mov(rcx, jit_state_u64(MIPSREC_STATE_FIELD(offset_ram)));
        jit.jmp(found);
        jit.bind(not_ram);
    }
    if (allowed(r.scratch)) {
        try_region(kScratchBase, kScratchSize, MIPSREC_STATE_FIELD(offset_scratch));
    }
    if (is_load && allowed(r.bios)) {
        try_region(kBiosBase, kBiosSize, MIPSREC_STATE_FIELD(offset_bios));
    }
    jit.jmp(slow);
    jit.bind(found);
}

// Whether a direct store landed in RAM (eax below the RAM size) rather than
// in the scratchpad: only RAM holds translated code.
void emit_direct_invalidation(mipsrec_cstate* cstate, const mipsrec_access_info& kind) {
    Assembler& jit = rec_jit(cstate);
    Label done = jit.newLabel();
    jit.cmp(eax, cstate->regions.ram_mask + 1);
    jit.jae(done);
    emit_invalidation(cstate, kind);
    jit.bind(done);
}

void rec_load(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index, bool is_unsigned) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const mipsrec_access_info& kind = opcode_access(op.word);
    const bool to_cop2 = op_primary(op.word) == OP_LWC2;
    const uint16_t dest = to_cop2 ? 0 : (rec_holds_back(cstate, op) ? REG_TEMP : uint16_t(op_rt(op.word)));
    const inline_path path = choose_path(cstate, op, true);
    // A load into $zero reads nothing inline; a direct one may reach a device
    // at run time, so it keeps its call.
    if (path == inline_path::call || (path == inline_path::direct && dest == 0 && !to_cop2)) {
        rec_io(cstate, block, index, false, true);
        return;
    }
    if (dest == 0 && !to_cop2) {
        return;
    }

    const int32_t imm = rec_base_immediate(cstate, block, op);
    const mipsrec_host_reg base = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rs(op.word)), 0);
    const uint8_t flags = is_unsigned && kind.bytes < 4 ? EXT_SIGN | EXT_ZERO : EXT_ZERO;
    mipsrec_host_reg value;
    if (!to_cop2) {
        value = mipsrec_alloc_reg_out(cache_of(cstate), jit, dest, flags);
    }
    Label slow = jit.newLabel(), done = jit.newLabel();
    if (path == inline_path::direct) {
        emit_direct_address(cstate, kind, true, base, imm, slow);
    } else {
        emit_fixed_address(cstate, op, kind, path, base, imm, slow);
    }
    if (to_cop2) {
        jit.mov(edx, host_operand(kind));
        jit.mov(jit_state_u32(MIPSREC_STATE_FIELD(regs.cp2d) + 4 * op_rt(op.word)), edx);
    } else {
        emit_load_from(jit, value.r32(), host_operand(kind), kind);
    }
    jit.jmp(done);
    jit.bind(slow);
    emit_slow_call(cstate, op, dest, to_cop2 ? nullptr : &value);
    jit.bind(done);
}

void rec_store(mipsrec_cstate* cstate, const mipsrec_block* block, uint16_t index) {
    Assembler& jit = rec_jit(cstate);
    const mipsrec_opcode& op = rec_op(block, index);
    const mipsrec_access_info& kind = opcode_access(op.word);
    const inline_path path = choose_path(cstate, op, false);
    if (path == inline_path::call) {
        rec_io(cstate, block, index, op_primary(op.word) != OP_SWC2, false);
        return;
    }
    const bool from_cop2 = op_primary(op.word) == OP_SWC2;
    const int32_t imm = rec_base_immediate(cstate, block, op);
    const mipsrec_host_reg base = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rs(op.word)), 0);
    mipsrec_host_reg value = mipsrec_host::T2;
    if (!from_cop2) {
        value = mipsrec_alloc_reg_in(cache_of(cstate), jit, uint16_t(op_rt(op.word)), 0);
    }
    Label slow = jit.newLabel(), done = jit.newLabel();
    if (path == inline_path::direct) {
        emit_direct_address(cstate, kind, false, base, imm, slow);
    } else {
        emit_fixed_address(cstate, op, kind, path, base, imm, slow);
    }
    if (from_cop2) {
        emit_cp2_read(jit, op_rt(op.word));
    }
    emit_store_to(jit, host_operand(kind), value, kind);
    if ((path == inline_path::ram || path == inline_path::direct) && invalidates(cstate, op)) {
        if (path == inline_path::direct) {
            emit_direct_invalidation(cstate, kind);
        } else {
            emit_invalidation(cstate, kind);
        }
    }
    jit.jmp(done);
    jit.bind(slow);
    emit_slow_call(cstate, op, 0, nullptr);
    jit.bind(done);
}

bool entry_overlaps_earlier(const mipsrec_state* state, uint32_t index) {
    const mipsrec_mem_map& entry = state->maps[index];
    for (uint32_t i = 0; i < index; ++i) {
        const mipsrec_mem_map& other = state->maps[i];
        if (other.length && uint64_t(other.pc) < uint64_t(entry.pc) + entry.length &&
            uint64_t(entry.pc) < uint64_t(other.pc) + other.length) {
            return true;
        }
    }
    return false;
}

bool has_load_callbacks(const mipsrec_map_callbacks* ops) { return ops && (ops->lb || ops->lh || ops->lw || ops->lwu); }

bool has_store_callbacks(const mipsrec_map_callbacks* ops) {
    return ops && (ops->sb || ops->sh || ops->sw || ops->swu);
}

// The entry at index when it lies at pc with length bytes of host memory of
// its own and nothing earlier in the map shadows it.
const mipsrec_mem_map* fixed_entry(const mipsrec_state* state, uint32_t index, uint32_t pc, uint32_t length) {
    if (index >= state->map_count) {
        return nullptr;
    }
    const mipsrec_mem_map& entry = state->maps[index];
    if (entry.pc != pc || entry.length != length || !entry.address || entry.mirror_of ||
        entry_overlaps_earlier(state, index)) {
        return nullptr;
    }
    return &entry;
}

mipsrec_inline_region region_of(const mipsrec_mem_map* entry) {
    if (!entry) {
        return {};
    }
    return {!has_load_callbacks(entry->ops), !has_store_callbacks(entry->ops)};
}

enum class mirrors {
    none,
    linked,
    in_place
};

mirrors ram_mirrors(const mipsrec_state* state, const mipsrec_mem_map* ram) {
    bool linked = true, in_place = true;
    for (uint32_t i = 0; i < 3; ++i) {
        const uint32_t index = MAP_RAM_MIRROR_1 + i, pc = kRamSize * (i + 1);
        if (index >= state->map_count) {
            return mirrors::none;
        }
        const mipsrec_mem_map& mirror = state->maps[index];
        if (mirror.pc != pc || mirror.length != kRamSize || entry_overlaps_earlier(state, index)) {
            return mirrors::none;
        }
        linked = linked && mirror.mirror_of && mipsrec_final_map(&mirror) == ram;
        in_place =
            in_place && !mirror.mirror_of && !mirror.ops && mirror.address == static_cast<char*>(ram->address) + pc;
    }
    return linked ? mirrors::linked : in_place ? mirrors::in_place : mirrors::none;
}

}  // namespace

mipsrec_inline_regions mipsrec_find_inline_regions(const mipsrec_state* state) {
    mipsrec_inline_regions regions{};
    regions.ram_window = kRamSize;
    regions.ram_mask = kRamSize - 1;
    if (const mipsrec_mem_map* ram = fixed_entry(state, MAP_RAM, 0, kRamSize)) {
        regions.ram = region_of(ram);
        switch (ram_mirrors(state, ram)) {
            case mirrors::linked:
                regions.ram_window = 4 * kRamSize;
                break;
            case mirrors::in_place:
                regions.ram_window = 4 * kRamSize;
                regions.ram_mask = 4 * kRamSize - 1;
                break;
            case mirrors::none:
                break;
        }
    }
    regions.bios = region_of(fixed_entry(state, MAP_BIOS, kBiosBase, kBiosSize));
    regions.scratch = region_of(fixed_entry(state, MAP_SCRATCHPAD, kScratchBase, kScratchSize));
    return regions;
}

void rec_LB(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_load(c, b, i, false); }
void rec_LH(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_load(c, b, i, false); }
void rec_LW(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_load(c, b, i, false); }
void rec_LBU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_load(c, b, i, true); }
void rec_LHU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_load(c, b, i, true); }
void rec_meta_LWU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_load(c, b, i, false); }
void rec_SB(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_store(c, b, i); }
void rec_SH(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_store(c, b, i); }
void rec_SW(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_store(c, b, i); }
void rec_meta_SWU(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_store(c, b, i); }

// The partial word accesses always take the host functions.
void rec_LWL(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_io(c, b, i, true, true); }
void rec_LWR(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_io(c, b, i, true, true); }
void rec_SWL(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_io(c, b, i, true, false); }
void rec_SWR(mipsrec_cstate* c, const mipsrec_block* b, uint16_t i) { rec_io(c, b, i, true, false); }
