#pragma once
// Random guest programs for the differential tester: ALU operations, LUI
// pairs, multiplies and divides with their edge operands, loads and stores
// through known and unknown bases (main RAM, its aliases and mirrors, the
// end of RAM, the scratchpad), LWL/LWR/SWL/SWR, counted loops, forward
// branches, calls through JAL and JALR, COP0 and COP2 moves and COP2
// commands, ending in SYSCALL or BREAK. Every program terminates, and it
// never reads a loaded register in the load's delay slot except where the
// recompiler is meant to model it (the target of a jump whose delay slot
// loads, and a reader the optimizer moves in front of its load).

#include <cstdint>
#include <utility>
#include <vector>

struct GeneratedProgram {
    static constexpr uint32_t kEntry = 0x80010000;
    static constexpr uint32_t kData = 0x80100000;
    static constexpr uint32_t kDataBytes = 0x800;

    std::vector<std::pair<uint32_t, std::vector<uint32_t>>> code;
    std::vector<uint32_t> data;     // initial words at kData
    std::vector<uint32_t> scratch;  // initial words of the scratchpad
    uint32_t gpr[32] = {};
    uint32_t cp2d[32] = {};
    uint32_t cp2c[32] = {};
};

class ProgramGenerator {
public:
    static GeneratedProgram generate(uint64_t seed);
};

// The COP2 command both the recompiler's test callback and the reference
// run: a deterministic change of the COP2 registers.
void test_gte_command(uint32_t word, uint32_t* data, uint32_t* control);
