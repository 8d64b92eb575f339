#pragma once
// A small machine around a recompiler state for the tests: RAM, BIOS and
// scratchpad buffers in the system's 18-entry map shape and callbacks that
// record what they are told. Programs are written with the encoders of
// mipsrec/opcode.h.

#include "mipsrec/internal.h"
#include "mipsrec/opcode.h"

#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

struct TestMachine {
    // Memory callbacks of RAM and the scratchpad: none, all eight (plain host
    // access, stores invalidating code, as the system's executor does), or
    // the store slots only (loads are then plain host reads).
    enum class Callbacks {
        None,
        All,
        StoresOnly
    };

    struct Options {
        Callbacks memory = Callbacks::None;
        bool cop2Transfer = false;
        void (*gteCommand)(uint32_t word, uint32_t* data, uint32_t* control) = nullptr;
        int (*boundary)(mipsrec_state*, uint32_t, uint32_t*, void*) = nullptr;
        void* boundaryOpaque = nullptr;
        int (*admission)(mipsrec_state*, const mipsrec_fallback_event*, void*) = nullptr;
    };

    std::vector<uint8_t> ram = std::vector<uint8_t>(0x200000);
    std::vector<uint8_t> bios = std::vector<uint8_t>(0x80000);
    std::vector<uint8_t> scratch = std::vector<uint8_t>(0x400);
    mipsrec_mem_map map[18] = {};
    mipsrec_ops ops = {};
    mipsrec_state* state = nullptr;
    std::vector<bool> enableRamCalls;
    std::vector<uint32_t> cop2Commands;
    uint64_t cop2Transfers = 0;
    uint64_t memoryCallbacks = 0;
    void (*gteCommand)(uint32_t word, uint32_t* data, uint32_t* control) = nullptr;

    TestMachine() : TestMachine(Options{}) {}
    explicit TestMachine(const Options& options);
    ~TestMachine();

    uint32_t* gpr() { return mipsrec_get_registers(state)->gpr; }
    void write(uint32_t address, std::initializer_list<uint32_t> words);
    void write(uint32_t address, const std::vector<uint32_t>& words);
    uint32_t read32(uint32_t address) const;
    // Runs segments from pc until an exit flag other than the interrupt check
    // is raised; answers the final pc. Compiled code (with the interpreter
    // fallback), or the interpreter alone.
    uint32_t runUntilStop(uint32_t pc, uint32_t segmentCycles = 1u << 20, int maxSegments = 4000);
    uint32_t interpretUntilStop(uint32_t pc, uint32_t segmentCycles = 1u << 20, int maxSegments = 4000);
};
