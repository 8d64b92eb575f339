// The differential tester: random guest programs run as compiled code on a
// bare map, on a map whose RAM and scratchpad have memory callbacks (with a
// block-boundary callback that stops now and then and a COP2 transfer
// callback) and on a map with store callbacks only, whole and sliced by
// random small cycle targets; through the recompiler's interpreter alone; and
// on the independent reference interpreter. The first difference is reported
// with its seed. MIPSREC_DIFFERENTIAL_SEEDS=first:count runs other seeds.

#include "Harness.h"
#include "ProgramGenerator.h"
#include "ReferenceCpu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <random>
#include <sstream>
#include <string>

namespace {

// The default run covers seeds 1 through 2500.
constexpr uint64_t kDefaultFirstSeed = 1;
constexpr uint64_t kDefaultSeeds = 2500;
// Only these COP0 registers are compared between runs.
constexpr uint32_t kCheckedCop0[] = {3, 5, 6, 7, 9, 11, 12, 13};

// gpr has 34 slots so LO and HI can sit at REG_LO and REG_HI after the 32 general registers.
struct Outcome {
    uint32_t pc = 0;
    uint32_t flags = 0;
    uint32_t gpr[34] = {};
    uint32_t cp0[32] = {};
    uint32_t cp2d[32] = {};
    uint32_t cp2c[32] = {};
    std::vector<uint8_t> ram;
    std::vector<uint8_t> scratch;
    uint64_t instructions = 0;
};

enum class Map {
    Bare,
    Callbacks,
    StoreCallbacks
};

struct Scenario {
    const char* name;
    Map map;
    bool interpreted;
    bool sliced;
};

// The interpreted scenarios are exempt from the instruction-count comparison.
const Scenario kScenarios[] = {
    {"compiled on the bare map", Map::Bare, false, false},
    {"compiled on the bare map, sliced", Map::Bare, false, true},
    {"compiled on the callback map", Map::Callbacks, false, false},
    {"compiled on the callback map, sliced", Map::Callbacks, false, true},
    {"compiled on the store-callback map, sliced", Map::StoreCallbacks, false, true},
    {"interpreted on the bare map, sliced", Map::Bare, true, true},
    {"interpreted on the callback map", Map::Callbacks, true, false},
};

// Stops the run before every 29th block, to be resumed there.
int stopNowAndThen(mipsrec_state*, uint32_t, uint32_t*, void* opaque) {
    // The counter in opaque counts every boundary call; calls 29, 58 and so on return 1, a stop
    // the runner treats as resumable.
    return ++*static_cast<uint32_t*>(opaque) % 29 == 0 ? 1 : 0;
}

void place(std::vector<uint8_t>& ram, uint32_t address, const std::vector<uint32_t>& words) {
    // Masking to 21 bits maps any segment's address onto the RAM offset, e.g. 0x80010000 to
    // 0x10000.
    std::memcpy(ram.data() + (address & 0x1FFFFF), words.data(), words.size() * 4);
}

// The reference starts from the program's registers, RAM and scratchpad with COP0 zeroed and gets
// up to a million steps; how it stopped is returned through stop.
Outcome runReference(const GeneratedProgram& program, ReferenceCpu::Stop& stop) {
    Outcome outcome;
    outcome.ram.assign(ReferenceCpu::kRamSize, 0);
    for (const auto& [address, words] : program.code) {
        place(outcome.ram, address, words);
    }
    place(outcome.ram, GeneratedProgram::kData, program.data);
    ReferenceCpu cpu(outcome.ram);
    std::memcpy(cpu.scratch.data(), program.scratch.data(), program.scratch.size() * 4);
    std::memcpy(cpu.gpr, program.gpr, sizeof cpu.gpr);
    std::memcpy(cpu.cp2d, program.cp2d, sizeof cpu.cp2d);
    std::memcpy(cpu.cp2c, program.cp2c, sizeof cpu.cp2c);
    cpu.gteCommand = test_gte_command;
    cpu.pc = GeneratedProgram::kEntry;
    stop = cpu.run(1'000'000);
    outcome.pc = cpu.pc;
    std::memcpy(outcome.gpr, cpu.gpr, sizeof cpu.gpr);
    // LO and HI go where the recompiler's register array keeps them, so both outcomes compare slot
    // by slot.
    outcome.gpr[REG_LO] = cpu.lo;
    outcome.gpr[REG_HI] = cpu.hi;
    std::memcpy(outcome.cp0, cpu.cp0, sizeof cpu.cp0);
    std::memcpy(outcome.cp2d, cpu.cp2d, sizeof cpu.cp2d);
    std::memcpy(outcome.cp2c, cpu.cp2c, sizeof cpu.cp2c);
    outcome.scratch = cpu.scratch;
    outcome.instructions = cpu.steps();
    return outcome;
}

Outcome runRecompiler(const GeneratedProgram& program, const Scenario& scenario, uint64_t seed) {
    uint32_t boundaryCalls = 0;
    TestMachine::Options options;
    options.gteCommand = test_gte_command;
    // Every map except the bare one adds memory callbacks, the COP2 transfer callback and the
    // boundary stopper.
    if (scenario.map != Map::Bare) {
        options.memory =
            scenario.map == Map::Callbacks ? TestMachine::Callbacks::All : TestMachine::Callbacks::StoresOnly;
        options.cop2Transfer = true;
        options.boundary = stopNowAndThen;
        options.boundaryOpaque = &boundaryCalls;
    }
    TestMachine machine(options);
    for (const auto& [address, words] : program.code) {
        machine.write(address, words);
    }
    machine.write(GeneratedProgram::kData, program.data);
    std::memcpy(machine.scratch.data(), program.scratch.data(), program.scratch.size() * 4);
    mipsrec_registers* regs = mipsrec_get_registers(machine.state);
    std::memcpy(regs->gpr, program.gpr, sizeof program.gpr);
    std::memcpy(regs->cp2d, program.cp2d, sizeof program.cp2d);
    std::memcpy(regs->cp2c, program.cp2c, sizeof program.cp2c);

    // Slicing is seeded from the program seed and the scenario's index so each scenario slices
    // reproducibly and differently, e.g. seed 3 with scenario 2 gives 3 * 7919 + 2 = 23759.
    std::mt19937 slices(uint32_t(seed * 7919 + std::size_t(&scenario - kScenarios)));
    constexpr uint32_t kResumable = EXIT_FLAG_CHECK_INTERRUPT | EXIT_FLAG_BOUNDARY_STOP;
    Outcome outcome;
    uint32_t pc = GeneratedProgram::kEntry;
    for (int segment = 0; segment < 200000; ++segment) {
        // Sliced runs get 1 to 48 cycles per call; whole runs get 1 << 22 cycles.
        const uint32_t cycles = scenario.sliced ? std::uniform_int_distribution<uint32_t>(1, 48)(slices) : 1u << 22;
        mipsrec_reset_cycle_count(machine.state, 0);
        pc = scenario.interpreted ? mipsrec_run_interpreter(machine.state, pc, cycles)
                                  : mipsrec_execute(machine.state, pc, cycles);
        outcome.flags = mipsrec_exit_flags(machine.state);
        // Interrupt checks and boundary stops only end a segment and the run resumes at the
        // returned pc; any other flag ends the loop, which gives up after 200000 segments.
        if (outcome.flags & ~kResumable) {
            break;
        }
    }
    outcome.pc = pc;
    std::memcpy(outcome.gpr, regs->gpr, sizeof outcome.gpr);
    std::memcpy(outcome.cp0, regs->cp0, sizeof outcome.cp0);
    std::memcpy(outcome.cp2d, regs->cp2d, sizeof outcome.cp2d);
    std::memcpy(outcome.cp2c, regs->cp2c, sizeof outcome.cp2c);
    // RAM and scratchpad are moved out; the statistics are still read from the state afterwards.
    outcome.ram = std::move(machine.ram);
    outcome.scratch = std::move(machine.scratch);
    const mipsrec_execution_stats* stats = mipsrec_get_execution_stats(machine.state);
    outcome.instructions = stats->compiled_instructions + stats->interpreted_instructions;
    return outcome;
}

std::string hex(uint32_t value) {
    std::ostringstream text;
    text << "0x" << std::hex << value;
    return text.str();
}

// Returns an empty string when equal, otherwise the first mismatching byte, with its address
// offset by base.
std::string firstByteDifference(const char* what, const std::vector<uint8_t>& got, const std::vector<uint8_t>& want,
                                uint32_t base) {
    if (got == want) {
        return {};
    }
    const auto [at, _] = std::mismatch(want.begin(), want.end(), got.begin());
    const size_t i = size_t(at - want.begin());
    return std::string(what) + " byte at " + hex(base + uint32_t(i)) + " is " + hex(got[i]) + ", reference " +
           hex(want[i]);
}

// The first way outcome differs from the reference's, or nothing.
std::string firstDifference(const Outcome& got, const Outcome& want, ReferenceCpu::Stop stop, bool counted) {
    // The run must carry the flag matching the reference's stop and may add only the delay-slot
    // and interrupt-check flags.
    const uint32_t expected = stop == ReferenceCpu::Stop::Break ? EXIT_FLAG_BREAK : EXIT_FLAG_SYSCALL;
    const uint32_t allowed = expected | EXIT_FLAG_DELAY_SLOT_EXCEPTION | EXIT_FLAG_CHECK_INTERRUPT;
    if (!(got.flags & expected) || (got.flags & ~allowed)) {
        return "exit flags " + hex(got.flags) + ", reference stopped with " + hex(expected);
    }
    if (got.pc != want.pc) {
        return "stop pc " + hex(got.pc) + ", reference " + hex(want.pc);
    }
    // Register 0 is skipped; slots 32 and 33 cover LO and HI.
    for (uint32_t reg = 1; reg < 34; ++reg) {
        if (got.gpr[reg] != want.gpr[reg]) {
            return "register " + std::to_string(reg) + " is " + hex(got.gpr[reg]) + ", reference " + hex(want.gpr[reg]);
        }
    }
    for (uint32_t reg : kCheckedCop0) {
        if (got.cp0[reg] != want.cp0[reg]) {
            return "COP0 register " + std::to_string(reg) + " is " + hex(got.cp0[reg]) + ", reference " +
                   hex(want.cp0[reg]);
        }
    }
    for (uint32_t reg = 0; reg < 32; ++reg) {
        if (got.cp2d[reg] != want.cp2d[reg]) {
            return "COP2 data register " + std::to_string(reg) + " is " + hex(got.cp2d[reg]) + ", reference " +
                   hex(want.cp2d[reg]);
        }
        if (got.cp2c[reg] != want.cp2c[reg]) {
            return "COP2 control register " + std::to_string(reg) + " is " + hex(got.cp2c[reg]) + ", reference " +
                   hex(want.cp2c[reg]);
        }
    }
    // RAM is compared before the scratchpad, whose addresses are reported from kScratchBase.
    std::string memory = firstByteDifference("RAM", got.ram, want.ram, 0);
    if (memory.empty()) {
        memory = firstByteDifference("scratchpad", got.scratch, want.scratch, ReferenceCpu::kScratchBase);
    }
    if (!memory.empty()) {
        return memory;
    }
    if (counted && got.instructions != want.instructions) {
        return std::to_string(got.instructions) + " instructions run, reference " + std::to_string(want.instructions);
    }
    return {};
}

struct SeedRange {
    uint64_t first = kDefaultFirstSeed;
    uint64_t count = kDefaultSeeds;
};

// "first:count" sets both; text without a colon changes only the first seed, e.g. "100" runs
// 100..2599 and "100:5" runs 100..104. std::stoull throws on text that is not a number.
SeedRange seedRange() {
    SeedRange range;
    if (const char* text = std::getenv("MIPSREC_DIFFERENTIAL_SEEDS")) {
        const std::string value(text);
        const size_t colon = value.find(':');
        range.first = std::stoull(value.substr(0, colon));
        if (colon != std::string::npos) {
            range.count = std::stoull(value.substr(colon + 1));
        }
    }
    return range;
}

TEST(Differential, RandomProgramsAgreeEverywhere) {
    const SeedRange range = seedRange();
    for (uint64_t seed = range.first; seed < range.first + range.count; ++seed) {
        const GeneratedProgram program = ProgramGenerator::generate(seed);
        ReferenceCpu::Stop stop;
        const Outcome reference = runReference(program, stop);
        // A program the reference cannot finish at BREAK or SYSCALL fails the test for that seed.
        ASSERT_TRUE(stop == ReferenceCpu::Stop::Break || stop == ReferenceCpu::Stop::Syscall)
            << "seed " << seed << ": the reference could not finish the program (stop " << int(stop) << " at "
            << hex(reference.pc) << ")";
        for (const Scenario& scenario : kScenarios) {
            const Outcome outcome = runRecompiler(program, scenario, seed);
            // EXPECT rather than ASSERT, so every scenario of a seed reports its own first
            // difference.
            const std::string difference = firstDifference(outcome, reference, stop, !scenario.interpreted);
            EXPECT_TRUE(difference.empty()) << "seed " << seed << ", " << scenario.name << ": " << difference;
        }
    }
}

}  // namespace
