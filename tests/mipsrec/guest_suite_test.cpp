// The guest suite: C programs built with the cross compiler run as compiled
// code, under the recompiler's interpreter alone and under the reference
// interpreter; all must stop at BREAK with equal registers and memory, and the
// results must equal the host's.

#include "Harness.h"
#include "ReferenceCpu.h"

#include <gtest/gtest.h>

#include <array>
#include <ostream>
#include <string>

#include "support/guest_program.h"

namespace host {
#include "mipsrec/guest/crc32_core.h"
#include "mipsrec/guest/quicksort_core.h"
#include "mipsrec/guest/recursion_core.h"
#include "mipsrec/guest/sha256_core.h"
#include "mipsrec/guest/suite.h"
#include "mipsrec/guest/switch_core.h"

// The R3000A's division results, zero divisors and overflow included.
#define DIV_S(a, b, q, r)                                      \
    do {                                                       \
        if ((b) == 0) {                                        \
            q = int32_t(a) < 0 ? 1u : 0xFFFFFFFFu;             \
            r = (a);                                           \
        } else if ((a) == 0x80000000u && (b) == 0xFFFFFFFFu) { \
            q = 0x80000000u;                                   \
            r = 0;                                             \
        } else {                                               \
            q = unsigned(int32_t(a) / int32_t(b));             \
            r = unsigned(int32_t(a) % int32_t(b));             \
        }                                                      \
    } while (0)
// Unsigned division by zero yields quotient 0xFFFFFFFF and the dividend as remainder; any other
// divisor uses ordinary C division.
#define DIV_U(a, b, q, r)                  \
    do {                                   \
        q = (b) ? (a) / (b) : 0xFFFFFFFFu; \
        r = (b) ? (a) % (b) : (a);         \
    } while (0)
#include "mipsrec/guest/division_core.h"

// The host counterpart of selfmod.c: call k of the five returns k * 7 + 1, folded with the same
// multiplier 31. Words 1 and 2 hold 0x55, the value expected from both calls of smc_same_block.
void selfmod_core(unsigned* out) {
    unsigned total = 0;
    for (unsigned k = 0; k < 5; ++k) {
        total = total * 31 + (k * 7 + 1);
    }
    out[0] = total;
    out[1] = out[2] = 0x55;
}
}  // namespace host

namespace {

using Result = std::array<uint32_t, SUITE_RESULT_WORDS>;

// A suite entry: the name that selects the guest executable mipsrec_<name>, and the host function
// that writes its expected result words.
struct Program {
    const char* name;
    void (*expected)(unsigned*);
};

// The program's name, not its bytes and host addresses, in test listings.
void PrintTo(const Program& program, std::ostream* out) { *out << program.name; }

const Program kSuite[] = {
    {"crc32", host::crc32_core},       {"sha256", host::sha256_core}, {"quicksort", host::quicksort_core},
    {"division", host::division_core}, {"switch", host::switch_core}, {"recursion", host::recursion_core},
    {"selfmod", host::selfmod_core},
};

// The initial stack pointer for every run, just below the RAM end at 0x80200000.
constexpr uint32_t kStackTop = 0x801FFF00;

struct Executable {
    uint32_t pc = 0;
    uint32_t address = 0;
    std::vector<uint8_t> payload;
};

// Reads the header's little-endian words at 0x10 (entry pc), 0x18 (load address) and 0x1C (payload
// size); the payload starts at byte 0x800. le32 uses at(), which throws std::out_of_range on a
// short header.
Executable loadExecutable(const std::string& name) {
    const std::vector<uint8_t> bytes = testsupport::guestExecutable("mipsrec_" + name);
    const auto le32 = [&](size_t at) {
        return uint32_t(bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 |
                        uint32_t(bytes.at(at + 3)) << 24);
    };
    Executable exe;
    exe.pc = le32(0x10);
    exe.address = le32(0x18);
    const uint32_t size = le32(0x1C);
    exe.payload.assign(bytes.begin() + 0x800, bytes.begin() + 0x800 + size);
    return exe;
}

void place(std::vector<uint8_t>& ram, const Executable& exe) {
    // Masking to the low 21 bits gives the offset in 2 MiB of RAM, so load address 0x80010000
    // lands at offset 0x10000.
    std::copy(exe.payload.begin(), exe.payload.end(), ram.begin() + (exe.address & 0x1FFFFF));
}

Result resultWords(const std::vector<uint8_t>& ram) {
    Result words;
    // Copies the eight words at RAM offset 0x100 byte for byte; on a little-endian host they read
    // as the guest's little-endian stores.
    std::memcpy(words.data(), ram.data() + (SUITE_RESULT_ADDRESS & 0x1FFFFF), sizeof words);
    return words;
}

// Each instance pairs a program with whether RAM accesses go through the memory callbacks instead
// of direct host memory.
class GuestSuite : public testing::TestWithParam<std::tuple<Program, bool>> {};

struct Outcome {
    uint32_t stop = 0;
    uint32_t flags = 0;
    // Holds the 32 general registers plus the two at REG_LO and REG_HI, copied from the machine in
    // one block.
    uint32_t gpr[34] = {};
    std::vector<uint8_t> ram;
};

enum class Mode {
    Compiled,
    Interpreted
};

// Runs the program on a fresh machine in the given mode and returns its stop pc, exit flags,
// registers and a copy of RAM. The total of compiled and interpreted instructions goes into
// instructions, and a compiled run is also checked with mipsrec_execution_is_dynarec_dominated.
Outcome runUnderRecompiler(const Executable& exe, bool ramCallbacks, Mode mode, uint64_t& instructions) {
    TestMachine::Options options;
    options.memory = ramCallbacks ? TestMachine::Callbacks::All : TestMachine::Callbacks::None;
    TestMachine machine(options);
    // EXPECT, not ASSERT, because gtest's fatal assertions need a void function; a null state is
    // reported and the run goes on.
    EXPECT_NE(machine.state, nullptr);
    place(machine.ram, exe);
    machine.gpr()[mips::sp] = kStackTop;
    Outcome outcome;
    outcome.stop = mode == Mode::Compiled ? machine.runUntilStop(exe.pc) : machine.interpretUntilStop(exe.pc);
    outcome.flags = mipsrec_exit_flags(machine.state);
    std::memcpy(outcome.gpr, machine.gpr(), sizeof outcome.gpr);
    outcome.ram = machine.ram;
    const mipsrec_execution_stats* stats = mipsrec_get_execution_stats(machine.state);
    instructions = stats->compiled_instructions + stats->interpreted_instructions;
    if (mode == Mode::Compiled) {
        EXPECT_TRUE(mipsrec_execution_is_dynarec_dominated(machine.state));
    }
    return outcome;
}

TEST_P(GuestSuite, MatchesTheReferenceAndTheHost) {
    const auto& [program, ramCallbacks] = GetParam();
    const Executable exe = loadExecutable(program.name);
    ASSERT_FALSE(exe.payload.empty()) << program.name;

    std::vector<uint8_t> referenceRam(ReferenceCpu::kRamSize);
    place(referenceRam, exe);
    ReferenceCpu reference(referenceRam);
    reference.pc = exe.pc;
    reference.gpr[mips::sp] = kStackTop;
    // The reference interpreter runs first, capped at 200 million steps. Its pc, registers, LO,
    // HI, RAM and step count form the baseline.
    ASSERT_EQ(reference.run(200'000'000), ReferenceCpu::Stop::Break);

    uint64_t compiledCount = 0, interpretedCount = 0;
    const Outcome compiled = runUnderRecompiler(exe, ramCallbacks, Mode::Compiled, compiledCount);
    const Outcome interpreted = runUnderRecompiler(exe, ramCallbacks, Mode::Interpreted, interpretedCount);

    EXPECT_EQ(compiled.flags, EXIT_FLAG_BREAK);
    EXPECT_EQ(compiled.stop, reference.pc);
    // Register 0 is left out of the comparison.
    for (uint32_t reg = 1; reg < 32; ++reg) {
        EXPECT_EQ(compiled.gpr[reg], reference.gpr[reg]) << "register " << reg;
    }
    EXPECT_EQ(compiled.gpr[REG_LO], reference.lo);
    EXPECT_EQ(compiled.gpr[REG_HI], reference.hi);
    // All of RAM is compared, so the stack and globals must match too, not only the result words.
    EXPECT_TRUE(compiled.ram == referenceRam) << "guest memory differs";
    // Compiled and interpreted counts together must equal the reference's steps, so an instruction
    // run twice or skipped shows up here.
    EXPECT_EQ(compiledCount, reference.steps()) << "compiled and interpreted instructions";

    EXPECT_EQ(interpreted.flags, compiled.flags);
    EXPECT_EQ(interpreted.stop, compiled.stop);
    // The interpreter-only run must agree with the compiled run in all 34 register words, LO and
    // HI included.
    EXPECT_TRUE(std::equal(std::begin(compiled.gpr), std::end(compiled.gpr), std::begin(interpreted.gpr)));
    EXPECT_TRUE(interpreted.ram == compiled.ram) << "interpreted and compiled memory differ";

    // Zeroed like the guest's out array, because cores leave the words they don't use untouched.
    Result expected{};
    program.expected(expected.data());
    EXPECT_EQ(resultWords(compiled.ram), expected);
    // main returns out[0], which lands in v0.
    EXPECT_EQ(compiled.gpr[mips::v0], expected[0]);
}

std::string programName(const testing::TestParamInfo<GuestSuite::ParamType>& info) {
    // Gives names such as crc32_RamCallbacks and crc32_DirectRam.
    return std::string(std::get<0>(info.param).name) + (std::get<1>(info.param) ? "_RamCallbacks" : "_DirectRam");
}

// Seven programs times two memory modes make fourteen instances.
INSTANTIATE_TEST_SUITE_P(Programs, GuestSuite, testing::Combine(testing::ValuesIn(kSuite), testing::Bool()),
                         programName);

}  // namespace
