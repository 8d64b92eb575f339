// Guest instructions per host second of the recompiler over the guest suite:
// compiled code on a bare map, compiled code on a map whose RAM and
// scratchpad have store callbacks with a block-boundary callback installed,
// compiled code with every memory access behind callbacks (as the system's
// executor maps memory), the two callbacks of the second map alone, and the
// interpreter alone; then the time it takes to translate a guest instruction.

#include "mipsrec/mipsrec.h"

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

// The six guest programs of the suite, loaded from ORVANTA_GUEST_DIR; any missing file ends main
// with status 1.
constexpr const char* kPrograms[] = {"mipsrec_crc32",    "mipsrec_sha256", "mipsrec_quicksort",
                                     "mipsrec_division", "mipsrec_switch", "mipsrec_recursion"};
// Initial stack pointer (register 29), 256 bytes below the top of the 2 MiB RAM.
constexpr uint32_t kStackTop = 0x801FFF00;

struct Executable {
    std::string name;
    uint32_t pc = 0, address = 0;
    std::vector<uint8_t> payload;
};

bool load(const std::string& name, Executable& exe) {
    std::ifstream file(std::filesystem::path(ORVANTA_GUEST_DIR) / (name + ".exe"), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    if (bytes.size() < 0x800) {
        return false;
    }
    const auto le32 = [&](size_t at) {
        uint32_t v;
        std::memcpy(&v, &bytes[at], 4);
        return v;
    };
    exe.name = name;
    exe.pc = le32(0x10);
    exe.address = le32(0x18);
    exe.payload.assign(bytes.begin() + 0x800, bytes.end());
    return true;
}

void cop2(mipsrec_state*, uint32_t) {}
void enableRam(mipsrec_state*, bool) {}

// Reads a T from the host pointer with memcpy, so the address need not be aligned for T.
template <typename T>
T loadCallback(mipsrec_state*, uint32_t, void* host, uint32_t) {
    T value;
    std::memcpy(&value, host, sizeof value);
    return value;
}

// Writes the value, then invalidates Bytes guest bytes from `address`, so translated code over the
// stored bytes is not reused.
template <typename T, uint32_t Bytes = sizeof(T)>
void storeCallback(mipsrec_state* state, uint32_t, void* host, uint32_t address, T value) {
    std::memcpy(host, &value, sizeof value);
    mipsrec_invalidate(state, address, Bytes);
}

// Store slots only; the four load slots are null, and the eighth slot writes 32 bits but
// invalidates 8 bytes.
const mipsrec_map_callbacks kStoreCallbacks = {
    storeCallback<uint8_t>,     storeCallback<uint16_t>, storeCallback<uint32_t>, nullptr, nullptr, nullptr, nullptr,
    storeCallback<uint32_t, 8>,
};

// The same stores plus loads for all four load slots, so every access to RAM and the scratchpad
// goes through a callback.
const mipsrec_map_callbacks kAllCallbacks = {
    storeCallback<uint8_t>, storeCallback<uint16_t>, storeCallback<uint32_t>, loadCallback<uint8_t>,
    loadCallback<uint16_t>, loadCallback<uint32_t>,  loadCallback<uint32_t>,  storeCallback<uint32_t, 8>,
};

// Counts each block boundary in the uint64_t that opaque points to, which is the Machine's
// boundaries_, and always returns 0.
int everyBlock(mipsrec_state*, uint32_t, uint32_t*, void* opaque) {
    ++*static_cast<uint64_t*>(opaque);
    return 0;
}

enum class Mode {
    Compiled,
    Interpreted
};

// One measured configuration: callbacks placed on RAM and the scratchpad (null for a bare map),
// whether the block-boundary hook is installed, and the execution mode.
struct Setup {
    const char* name;
    const mipsrec_map_callbacks* callbacks;
    bool boundary;
    Mode mode;
};

// A machine of the suite's shape: 2 MiB RAM with its mirrors, BIOS and
// scratchpad, and the state over it.
class Machine {
public:
    // Callbacks go only on RAM and the scratchpad; the BIOS has none, and the mirrors refer back
    // to map_[MAP_RAM].
    explicit Machine(const Setup& setup) {
        map_[MAP_RAM] = {0, 0x200000, ram_.data(), setup.callbacks, nullptr};
        map_[MAP_BIOS] = {0x1FC00000, 0x80000, bios_.data(), nullptr, nullptr};
        map_[MAP_SCRATCHPAD] = {0x1F800000, 0x400, scratch_.data(), setup.callbacks, nullptr};
        for (uint32_t i = 0; i < 3; ++i) {
            map_[MAP_RAM_MIRROR_1 + i] = {0x200000u * (i + 1), 0x200000, nullptr, nullptr, &map_[MAP_RAM]};
        }
        ops_.cop2_operation = cop2;
        ops_.enable_ram = enableRam;
        if (setup.boundary) {
            ops_.block_boundary = everyBlock;
            ops_.boundary_opaque = &boundaries_;
        }
        // The state is given pointers to map_, ops_ and boundaries_, so those members must stay at
        // their addresses for the state's lifetime.
        state_ = mipsrec_init("bench", map_, 18, &ops_);
    }
    ~Machine() { mipsrec_destroy(state_); }

    mipsrec_state* state() const { return state_; }

    // Loads the program afresh: the same code bytes, so translated code stays.
    void prepare(const Executable& exe) {
        std::fill(ram_.begin(), ram_.end(), 0);
        std::copy(exe.payload.begin(), exe.payload.end(), ram_.begin() + (exe.address & 0x1FFFFF));
        // Only the stack pointer is set here; other registers keep what the previous run left.
        mipsrec_get_registers(state_)->gpr[29] = kStackTop;
    }

    // Runs the prepared program to its BREAK.
    void run(const Executable& exe, Mode mode) {
        uint32_t pc = exe.pc;
        do {
            mipsrec_reset_cycle_count(state_, 0);
            // Both paths get a 1 << 26 budget per slice, with the cycle count reset before each
            // one.
            pc = mode == Mode::Compiled ? mipsrec_execute(state_, pc, 1u << 26)
                                        : mipsrec_run_interpreter(state_, pc, 1u << 26);
        } while (!(mipsrec_exit_flags(state_) & ~EXIT_FLAG_CHECK_INTERRUPT));
    }

private:
    std::vector<uint8_t> ram_ = std::vector<uint8_t>(0x200000);
    std::vector<uint8_t> bios_ = std::vector<uint8_t>(0x80000);
    std::vector<uint8_t> scratch_ = std::vector<uint8_t>(0x400);
    mipsrec_mem_map map_[18] = {};
    mipsrec_ops ops_ = {};
    uint64_t boundaries_ = 0;
    mipsrec_state* state_ = nullptr;
};

double seconds(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Guest instructions of one run of each program, counted by compiled code.
std::vector<uint64_t> instructionCounts(const std::vector<Executable>& programs) {
    std::vector<uint64_t> counts;
    for (const Executable& exe : programs) {
        Machine machine({"", nullptr, false, Mode::Compiled});
        machine.prepare(exe);
        machine.run(exe, Mode::Compiled);
        const mipsrec_execution_stats* stats = mipsrec_get_execution_stats(machine.state());
        // Compiled and interpreted counts are summed, because compiled execution can still fall
        // back to the interpreter.
        counts.push_back(stats->compiled_instructions + stats->interpreted_instructions);
    }
    return counts;
}

// One untimed run per program, then `runs` timed runs, each after an untimed prepare. The rate is
// the summed counts over the summed time; for example, 300 runs of a 1 M-instruction program in 2
// s gives 150 M/s.
double instructionsPerSecond(const std::vector<Executable>& programs, const std::vector<uint64_t>& counts,
                             const Setup& setup, int runs) {
    uint64_t instructions = 0;
    double elapsed = 0;
    for (size_t i = 0; i < programs.size(); ++i) {
        Machine machine(setup);
        machine.prepare(programs[i]);
        machine.run(programs[i], setup.mode);  // translates, and warms the caches
        for (int run = 0; run < runs; ++run) {
            machine.prepare(programs[i]);
            const auto start = Clock::now();
            machine.run(programs[i], setup.mode);
            elapsed += seconds(start);
        }
        instructions += counts[i] * uint64_t(runs);
    }
    // Each setup's rate divides by time, so a setup that sums no time would divide by zero.
    return double(instructions) / elapsed;
}

// Translation cost: a first run (creating, optimising and compiling every
// block) less a run of the same program with every block already compiled,
// per guest instruction compiled.
double compileNanosecondsPerInstruction(const std::vector<Executable>& programs) {
    double translating = 0;
    uint64_t compiled = 0;
    for (int round = 0; round < 20; ++round) {
        for (const Executable& exe : programs) {
            Machine machine({"", nullptr, false, Mode::Compiled});
            machine.prepare(exe);
            const auto cold = Clock::now();
            machine.run(exe, Mode::Compiled);
            const double first = seconds(cold);
            // Read after the cold run only, so the count is the instructions that run compiled.
            compiled += mipsrec_get_execution_stats(machine.state())->instructions_compiled;
            machine.prepare(exe);
            const auto warm = Clock::now();
            machine.run(exe, Mode::Compiled);
            translating += first - seconds(warm);
        }
    }
    return translating * 1e9 / double(compiled);
}

}  // namespace

int main() {
    std::vector<Executable> programs;
    for (const char* name : kPrograms) {
        Executable exe;
        if (!load(name, exe)) {
            std::fprintf(stderr, "%s: guest program missing\n", name);
            return 1;
        }
        programs.push_back(std::move(exe));
    }
    const std::vector<uint64_t> counts = instructionCounts(programs);
    uint64_t total = 0;
    for (uint64_t count : counts) {
        total += count;
    }
    std::printf("guest suite: %zu programs, %llu guest instructions per pass\n", programs.size(),
                static_cast<unsigned long long>(total));

    // Indices into figures; they must follow the order of setups below.
    enum Figure {
        Bare,
        CallbackMap,
        AllCallbacks,
        BoundaryAlone,
        StoresAlone,
        InterpretedBare,
        InterpretedCallbackMap
    };
    const Setup setups[] = {
        {"compiled, bare map", nullptr, false, Mode::Compiled},
        {"compiled, store callbacks + block-boundary callback", &kStoreCallbacks, true, Mode::Compiled},
        {"compiled, all memory callbacks + block-boundary callback", &kAllCallbacks, true, Mode::Compiled},
        {"compiled, block-boundary callback alone", nullptr, true, Mode::Compiled},
        {"compiled, store callbacks alone", &kStoreCallbacks, false, Mode::Compiled},
        {"interpreted, bare map", nullptr, false, Mode::Interpreted},
        {"interpreted, store callbacks + block-boundary callback", &kStoreCallbacks, true, Mode::Interpreted},
    };
    double figures[std::size(setups)];
    for (size_t i = 0; i < std::size(setups); ++i) {
        // Interpreted setups get a tenth of the runs.
        const int runs = setups[i].mode == Mode::Compiled ? 300 : 30;
        figures[i] = instructionsPerSecond(programs, counts, setups[i], runs);
        std::printf("%-58s %8.1f M guest instructions/s\n", setups[i].name, figures[i] / 1e6);
    }
    // The callback map compiled is compared with the interpreter on that same map and with the
    // interpreter on the bare map.
    std::printf("compiled on the callback map: %.1fx the interpreter on the same map, %.1fx on the bare map\n",
                figures[CallbackMap] / figures[InterpretedCallbackMap],
                figures[CallbackMap] / figures[InterpretedBare]);
    std::printf("compiled on the bare map: %.1fx the interpreter on it\n", figures[Bare] / figures[InterpretedBare]);
    std::printf("compile time: %.1f ns per guest instruction (block creation, optimisation, code generation)\n",
                compileNanosecondsPerInstruction(programs));
    return 0;
}
