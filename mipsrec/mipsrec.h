#pragma once
// The R3000A recompiler's flat interface: plain records, a memory map and a
// table of callbacks. It knows nothing of the machine around it.

#include <cstddef>
#include <cstdint>

struct mipsrec_state;
struct mipsrec_block;

// Fixed meanings of the memory map's entry indices.
enum mipsrec_map_index : uint32_t {
    MAP_RAM = 0,
    MAP_BIOS = 1,
    MAP_SCRATCHPAD = 2,
    MAP_PARALLEL_PORT = 3,
    MAP_DEVICE_REGISTERS = 4,
    MAP_CACHE_CONTROL = 5,
    MAP_RAM_MIRROR_1 = 6,
    MAP_RAM_MIRROR_2 = 7,
    MAP_RAM_MIRROR_3 = 8,
    MAP_CODE_BUFFER = 17,
    MAP_NONE = 18,
};

struct mipsrec_map_callbacks {
    void (*sb)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address, uint8_t value);
    void (*sh)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address, uint16_t value);
    void (*sw)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address, uint32_t value);
    uint8_t (*lb)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address);
    uint16_t (*lh)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address);
    uint32_t (*lw)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address);
    uint32_t (*lwu)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address);
    void (*swu)(mipsrec_state*, uint32_t opcode, void* host, uint32_t address, uint32_t value);
};

// One entry of the caller-owned memory map. An entry of length 0 never
// matches; a mirror takes its host memory from the entry it mirrors.
struct mipsrec_mem_map {
    uint32_t pc;
    uint32_t length;
    void* address;
    const mipsrec_map_callbacks* ops;
    const mipsrec_mem_map* mirror_of;
};

enum mipsrec_fallback_reason : uint32_t {
    FALLBACK_NONE = 0,
    FALLBACK_SELF_MODIFYING_CODE = 1,
    FALLBACK_UNSUPPORTED_CONTROL_FLOW = 2,
    FALLBACK_JIT_COMPILE_FAILURE = 3,
    FALLBACK_LOAD_DELAY_HAZARD = 4,
    FALLBACK_UNSAFE_FETCH = 5,
    FALLBACK_REASON_COUNT = 6,
};

struct mipsrec_fallback_event {
    uint32_t reason;
    uint32_t pc;
    int32_t detail;
};

struct mipsrec_ops {
    void (*cop2_transfer)(mipsrec_state*, uint32_t opcode, uint32_t value);
    void (*cop2_operation)(mipsrec_state*, uint32_t opcode);
    void (*enable_ram)(mipsrec_state*, bool enable);
    bool (*direct_io)(uint32_t address, bool is_write, uint8_t size_bits);
    void (*code_notice)(void* code, uint32_t size);
    int (*block_boundary)(mipsrec_state*, uint32_t pc, uint32_t* next_pc, void* opaque);
    void* boundary_opaque;
    int (*fallback_admission)(mipsrec_state*, const mipsrec_fallback_event*, void* opaque);
    void* admission_opaque;
    void* context;
};

// The register file opens the state, so a state pointer is also a pointer
// to its registers.
struct mipsrec_registers {
    uint32_t gpr[34];  // r0-r31, LO (32), HI (33)
    uint32_t cp0[32];
    uint32_t cp2d[32];
    uint32_t cp2c[32];
};

enum : uint32_t {
    REG_LO = 32,
    REG_HI = 33,
};

enum mipsrec_exit_flag : uint32_t {
    EXIT_FLAG_CHECK_INTERRUPT = 0x001,
    EXIT_FLAG_BREAK = 0x002,
    EXIT_FLAG_SYSCALL = 0x004,
    EXIT_FLAG_SEGFAULT = 0x008,
    EXIT_FLAG_OUT_OF_MEMORY = 0x010,
    EXIT_FLAG_UNKNOWN_OPCODE = 0x020,
    EXIT_FLAG_BOUNDARY_STOP = 0x040,
    EXIT_FLAG_FALLBACK_REFUSED = 0x080,
    EXIT_FLAG_DELAY_SLOT_EXCEPTION = 0x100,
    EXIT_FLAG_OBSERVER_UNSUPPORTED = 0x200,
};

enum mipsrec_opt_flag : uint32_t {
    OPT_INVALIDATE_DMA_ONLY = 1u << 0,
    OPT_STACK_HITS_RAM = 1u << 1,
};

enum mipsrec_mem_use : uint32_t {
    MEM_USE_CODE = 0,
    MEM_USE_MIPS = 1,
    MEM_USE_IR = 2,
    MEM_USE_STATE = 3,
    MEM_USE_COUNT = 4,
};

struct mipsrec_execution_stats {
    uint64_t compiled_entries;
    uint64_t compiled_instructions;
    uint64_t fallbacks;
    uint64_t interpreted_instructions;
    uint64_t fallbacks_by_reason[FALLBACK_REASON_COUNT];
    uint64_t interpreted_by_reason[FALLBACK_REASON_COUNT];
    uint64_t refused_fallbacks;
    uint64_t refused_by_reason[FALLBACK_REASON_COUNT];
    uint64_t blocks_compiled;
    uint64_t instructions_compiled;
    uint64_t fast_dispatches;
    uint64_t slow_lookups;
    uint64_t invalidation_calls;
    uint64_t invalidation_words;
    uint64_t guarded_invalidations;
    uint64_t invalidation_block_scans;
    uint64_t revoked_blocks;
    mipsrec_fallback_event last_fallback;
};

enum mipsrec_store_observer_phase : uint32_t {
    STORE_OBSERVER_BEFORE = 0,
    STORE_OBSERVER_AFTER = 1,
};

using mipsrec_store_observer = void (*)(const mipsrec_registers*, uint32_t pc, mipsrec_store_observer_phase,
                                        uint32_t current_cycle, void* opaque);

// Lifecycle and registers.
mipsrec_state* mipsrec_init(const char* name, const mipsrec_mem_map* map, size_t map_count, const mipsrec_ops* ops);
void mipsrec_destroy(mipsrec_state* state);
mipsrec_registers* mipsrec_get_registers(mipsrec_state* state);
void* mipsrec_get_context(mipsrec_state* state);
void mipsrec_set_unsafe_opt_flags(mipsrec_state* state, uint32_t flags);

// Running guest code, exits and the cycle clock.
uint32_t mipsrec_execute(mipsrec_state* state, uint32_t pc, uint32_t target_cycle);
uint32_t mipsrec_exit_flags(mipsrec_state* state);
void mipsrec_set_exit_flags(mipsrec_state* state, uint32_t flags);
uint32_t mipsrec_current_cycle_count(mipsrec_state* state);
void mipsrec_reset_cycle_count(mipsrec_state* state, uint32_t cycles);
void mipsrec_set_target_cycle_count(mipsrec_state* state, uint32_t cycles);
void mipsrec_set_cycles_per_opcode(mipsrec_state* state, uint32_t cycles);

// Statistics.
const mipsrec_execution_stats* mipsrec_get_execution_stats(mipsrec_state* state);
void mipsrec_reset_execution_stats(mipsrec_state* state);
const mipsrec_fallback_event* mipsrec_get_last_fallback(mipsrec_state* state);
const char* mipsrec_fallback_reason_name(uint32_t reason);
bool mipsrec_execution_is_dynarec_dominated(mipsrec_state* state);

// Code invalidation.
void mipsrec_invalidate(mipsrec_state* state, uint32_t address, uint32_t length);
void mipsrec_invalidate_all(mipsrec_state* state);

// Calls callback before and after each of up to eight guest stores (SW) run
// by generated code; count 0 with no pcs, callback or opaque disarms. Both
// flush all translated code. 0, or -EINVAL / -EBUSY (while executing).
int mipsrec_set_store_observer(mipsrec_state* state, const uint32_t* pcs, size_t count, mipsrec_store_observer callback,
                               void* opaque);

// Memory accounting.
uint32_t mipsrec_get_mem_usage(mipsrec_mem_use kind);
uint32_t mipsrec_get_total_mem_usage();
float mipsrec_get_average_ipi();

// Runs blocks in the interpreter only, from pc until the target cycle.
uint32_t mipsrec_run_interpreter(mipsrec_state* state, uint32_t pc, uint32_t target_cycle);
