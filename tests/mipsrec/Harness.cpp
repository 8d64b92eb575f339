/*
 * Builds a mipsrec recompiler instance over host buffers for tests: RAM at 0 of 0x200000 bytes
 * with three mirrors above it, a 0x80000-byte BIOS region at 0x1FC00000 and a 0x400-byte
 * scratchpad at 0x1F800000. The callbacks passed to mipsrec find their TestMachine again through
 * the context pointer and record what the recompiled code did, such as COP2 opcodes, transfers,
 * enable_ram calls and memory callback counts, for the tests to inspect. The Options choose the
 * memory callbacks and the optional hooks. runUntilStop and interpretUntilStop run the same
 * program either compiled or interpreted, in fixed cycle segments.
 */
#include "mipsrec/Harness.h"

namespace {

// The context is the TestMachine that the constructor stored in ops.context before mipsrec_init,
// so it is valid for the machine's lifetime.
TestMachine* owner(mipsrec_state* state) { return static_cast<TestMachine*>(mipsrec_get_context(state)); }

void enableRam(mipsrec_state* state, bool enable) { owner(state)->enableRamCalls.push_back(enable); }

// Every COP2 opcode is recorded; when gteCommand is set it also receives the opcode and the
// current data and control register arrays.
void cop2Operation(mipsrec_state* state, uint32_t opcode) {
    TestMachine* machine = owner(state);
    machine->cop2Commands.push_back(opcode);
    if (machine->gteCommand) {
        mipsrec_registers* regs = mipsrec_get_registers(state);
        machine->gteCommand(opcode, regs->cp2d, regs->cp2c);
    }
}

void cop2Transfer(mipsrec_state* state, uint32_t, uint32_t) { owner(state)->cop2Transfers++; }

// RAM and scratchpad behind callbacks, as the system's executor maps them:
// plain host access plus invalidation of stores.
template <typename T>
T load(mipsrec_state* state, uint32_t, void* host, uint32_t) {
    owner(state)->memoryCallbacks++;
    T value;
    std::memcpy(&value, host, sizeof value);
    return value;
}

// Bytes sets the span that is invalidated; the eighth slot reuses the 32-bit store but invalidates
// 8 bytes.
template <typename T, uint32_t Bytes = sizeof(T)>
void store(mipsrec_state* state, uint32_t, void* host, uint32_t address, T value) {
    owner(state)->memoryCallbacks++;
    std::memcpy(host, &value, sizeof value);
    // Stores invalidate the bytes they wrote, so that code compiled from those bytes is not run
    // again unchanged.
    mipsrec_invalidate(state, address, Bytes);
}

const mipsrec_map_callbacks kAllCallbacks = {
    store<uint8_t>, store<uint16_t>, store<uint32_t>, load<uint8_t>,
    load<uint16_t>, load<uint32_t>,  load<uint32_t>,  store<uint32_t, 8>,
};

// StoresOnly leaves the four load slots null and keeps the same store entries.
const mipsrec_map_callbacks kStoreCallbacks = {
    store<uint8_t>, store<uint16_t>, store<uint32_t>, nullptr, nullptr, nullptr, nullptr, store<uint32_t, 8>,
};

const mipsrec_map_callbacks* callbacksOf(TestMachine::Callbacks kind) {
    switch (kind) {
        case TestMachine::Callbacks::All:
            return &kAllCallbacks;
        case TestMachine::Callbacks::StoresOnly:
            return &kStoreCallbacks;
        // Any other kind gives null, so RAM and the scratchpad are mapped without callbacks.
        default:
            return nullptr;
    }
}

}  // namespace

TestMachine::TestMachine(const Options& options) : gteCommand(options.gteCommand) {
    const mipsrec_map_callbacks* callbacks = callbacksOf(options.memory);
    map[MAP_RAM] = {0x00000000, 0x200000, ram.data(), callbacks, nullptr};
    map[MAP_BIOS] = {0x1FC00000, 0x80000, bios.data(), nullptr, nullptr};
    map[MAP_SCRATCHPAD] = {0x1F800000, 0x400, scratch.data(), callbacks, nullptr};
    for (uint32_t i = 0; i < 3; ++i) {
        // The mirrors sit at 0x200000, 0x400000 and 0x600000, each 0x200000 bytes; they have no
        // host buffer of their own and refer to MAP_RAM.
        map[MAP_RAM_MIRROR_1 + i] = {0x200000u * (i + 1), 0x200000, nullptr, nullptr, &map[MAP_RAM]};
    }
    ops.cop2_operation = cop2Operation;
    // The transfer hook is installed only when the option asks for it, so cop2Transfers stays 0
    // otherwise.
    ops.cop2_transfer = options.cop2Transfer ? cop2Transfer : nullptr;
    ops.enable_ram = enableRam;
    ops.block_boundary = options.boundary;
    ops.boundary_opaque = options.boundaryOpaque;
    ops.fallback_admission = options.admission;
    // This must be set before mipsrec_init, since owner() depends on it in every callback.
    ops.context = this;
    state = mipsrec_init("test", map, 18, &ops);
}

TestMachine::~TestMachine() {
    // mipsrec_destroy is called only when init returned a state.
    if (state) {
        mipsrec_destroy(state);
    }
}

void TestMachine::write(uint32_t address, std::initializer_list<uint32_t> words) {
    write(address, std::vector<uint32_t>(words));
}

void TestMachine::write(uint32_t address, const std::vector<uint32_t>& words) {
    // Masking with 0x1FFFFF folds any mirrored or segment address into RAM, so 0x80100000 lands at
    // offset 0x100000. The write bypasses the store callbacks and mipsrec_invalidate, and it is
    // not bounds-checked against the end of RAM.
    std::memcpy(ram.data() + (address & 0x1FFFFF), words.data(), words.size() * 4);
}

uint32_t TestMachine::read32(uint32_t address) const {
    uint32_t value;
    std::memcpy(&value, ram.data() + (address & 0x1FFFFF), 4);
    return value;
}

uint32_t TestMachine::runUntilStop(uint32_t pc, uint32_t segmentCycles, int maxSegments) {
    // Each segment resets the cycle count to 0 and runs up to segmentCycles. The loop stops early
    // on any exit flag other than EXIT_FLAG_CHECK_INTERRUPT and returns the pc where execution
    // stopped. It also returns after maxSegments segments even if nothing stopped it, and a
    // maxSegments of 0 or less returns pc unchanged.
    for (int i = 0; i < maxSegments; ++i) {
        mipsrec_reset_cycle_count(state, 0);
        pc = mipsrec_execute(state, pc, segmentCycles);
        if (mipsrec_exit_flags(state) & ~EXIT_FLAG_CHECK_INTERRUPT) {
            break;
        }
    }
    return pc;
}

uint32_t TestMachine::interpretUntilStop(uint32_t pc, uint32_t segmentCycles, int maxSegments) {
    // Same segment loop as runUntilStop, but driven by the interpreter, so the two execution paths
    // can be compared.
    for (int i = 0; i < maxSegments; ++i) {
        mipsrec_reset_cycle_count(state, 0);
        pc = mipsrec_run_interpreter(state, pc, segmentCycles);
        if (mipsrec_exit_flags(state) & ~EXIT_FLAG_CHECK_INTERRUPT) {
            break;
        }
    }
    return pc;
}
