#pragma once
// The recompiler's own records: the state, blocks, opcode lists and the
// helpers every part of the recompiler shares.

#include "keplin/log.h"
#include "mipsrec/mipsrec.h"

struct mipsrec_jit;
struct mipsrec_block_cache;
struct mipsrec_cstate;

// One guest instruction of a block, as the optimizer left it.
struct mipsrec_opcode {
    uint32_t word;
    uint32_t flags;
    uint32_t pc;
};

struct mipsrec_opcode_list {
    uint16_t count;
    mipsrec_opcode ops[];
};

enum mipsrec_block_flag : uint8_t {
    BLOCK_FLAG_NEVER_COMPILE = 0x01,
    BLOCK_FLAG_RECOMPILE = 0x02,
    BLOCK_FLAG_FULLY_TAGGED = 0x04,
    BLOCK_FLAG_DEAD = 0x08,
    BLOCK_FLAG_MEMSET = 0x10,
    BLOCK_FLAG_NO_OPCODE_LIST = 0x20,
    BLOCK_FLAG_PRELOAD_PC = 0x40,
};

struct mipsrec_block {
    mipsrec_jit* jit;  // owns the generated code, none when interpreted
    mipsrec_opcode_list* opcode_list;
    void* function;            // host code, none until compiled
    const uint32_t* code;      // the block's first guest word in host memory
    mipsrec_block* next;       // same hash bucket
    mipsrec_block* page_next;  // same LUT page
    uint32_t pc;
    uint32_t hash;
    uint32_t precompile_date;
    uint32_t code_size;
    uint16_t opcode_count;
    uint8_t flags;
};

inline constexpr uint32_t kLutEntries = 0xA0000;
inline constexpr uint32_t kMaxBlockInstructions = 512;
inline constexpr uint32_t kMaxObservedStores = 8;
inline constexpr uint8_t kNoLoadDelay = 0xFF;

// The generated dispatcher's entries, in the state's order.
struct mipsrec_dispatcher_entries {
    void* end_of_block;
    void* interpreter;
    void* load_delay_check;
    void* memset;
    void* block_lookup;
    void* lut_load;
};

using mipsrec_c_wrapper = void (*)(mipsrec_state*, uint32_t);

enum mipsrec_c_wrapper_index : uint32_t {
    C_WRAPPER_RW = 0,
    C_WRAPPER_RW_GENERIC = 1,
    C_WRAPPER_MFC = 2,
    C_WRAPPER_MTC = 3,
    C_WRAPPER_CP = 4,
    C_WRAPPER_COUNT = 5,
};

struct mipsrec_state {
    mipsrec_registers regs;
    uint32_t temp_reg;
    uint32_t next_pc;
    uint8_t delay_slot_index;
    uint32_t current_cycle;
    uint32_t target_cycle;
    uint32_t exit_flags;
    uint32_t last_usage_cycle;
    uint32_t cycles_per_op;
    void* rw_wrapper;
    mipsrec_block* dispatcher;
    mipsrec_block* rw_wrapper_block;
    mipsrec_c_wrapper c_wrappers[C_WRAPPER_COUNT];
    mipsrec_block_cache* block_cache;
    mipsrec_cstate* cstate;
    void* code_allocator;
    mipsrec_dispatcher_entries entries;
    mipsrec_ops ops;
    uint32_t map_count;
    const mipsrec_mem_map* maps;
    uintptr_t offset_ram;
    uintptr_t offset_bios;
    uintptr_t offset_scratch;
    uintptr_t offset_io;
    uint32_t opt_flags;
    mipsrec_execution_stats stats;
    uint32_t current_fallback_reason;
    mipsrec_store_observer store_observer;
    void* store_observer_opaque;
    uint32_t observed_pcs[kMaxObservedStores];
    uint32_t observed_count;
    uint8_t executing;
    uint8_t lut_32bit;
    uint8_t mirrors_in_place;
    alignas(8) unsigned char code_lut[];
};

// Segment bits removed: KSEG1 and above lose 0xA0000000, anything else bit 31.
inline uint32_t kunseg(uint32_t address) {
    return address >= 0xA0000000u ? address + 0x60000000u : address & ~0x80000000u;
}

inline uint32_t lut_offset(uint32_t pc) {
    if (pc & (1u << 28)) {
        return 0x80000 + ((pc & 0x7FFFF) >> 2);
    }
    return (pc & 0x1FFFFF) >> 2;
}

inline void* lut_read(const mipsrec_state* state, uint32_t index) {
    if (state->lut_32bit) {
        return reinterpret_cast<void*>(uintptr_t(reinterpret_cast<const uint32_t*>(state->code_lut)[index]));
    }
    return reinterpret_cast<void* const*>(state->code_lut)[index];
}

inline void lut_write(mipsrec_state* state, uint32_t index, void* value) {
    if (state->lut_32bit) {
        reinterpret_cast<uint32_t*>(state->code_lut)[index] = uint32_t(uintptr_t(value));
    } else {
        reinterpret_cast<void**>(state->code_lut)[index] = value;
    }
}

inline size_t lut_entry_size(bool lut_32bit) { return lut_32bit ? 4 : 8; }

void mipsrec_clear_lut(mipsrec_state* state);

// Messages: "ERROR: " lines go to standard error (bold red on a terminal),
// informational lines to the log on the recompiler's channel.
void mipsrec_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
inline constinit const keplin::Channel kMipsrecChannel{"mipsrec"};

// Memory accounting.
void* mipsrec_malloc(mipsrec_state* state, mipsrec_mem_use kind, size_t size);
void* mipsrec_calloc(mipsrec_state* state, mipsrec_mem_use kind, size_t size);
void mipsrec_free(mipsrec_state* state, mipsrec_mem_use kind, size_t size, void* memory);
void mipsrec_register(mipsrec_mem_use kind, size_t size);
void mipsrec_unregister(mipsrec_mem_use kind, size_t size);
void mipsrec_print_info(mipsrec_state* state);

// The map entry holding a guest address (segment bits removed), or
// MAP_NONE; host receives the final entry's host pointer.
uint32_t mipsrec_get_map(const mipsrec_state* state, uint32_t address, void** host);
const mipsrec_mem_map* mipsrec_final_map(const mipsrec_mem_map* map);
