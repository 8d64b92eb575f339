// Guest instructions per second of the interpreter path, over programs of
// the recompiler's guest suite.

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

// One guest executable: its entry pc and load address from the file's header, and the bytes after
// that 0x800-byte header.
struct Executable {
    uint32_t pc = 0, address = 0;
    std::vector<uint8_t> payload;
};

// Reads the whole file from ORVANTA_GUEST_DIR. A file shorter than 0x800 bytes is rejected, which
// includes one that cannot be opened and so yields no bytes.
bool load(const std::string& name, Executable& exe)
{
    std::ifstream file(std::filesystem::path(ORVANTA_GUEST_DIR) / (name + ".exe"), std::ios::binary);
    const std::vector<uint8_t> bytes(std::istreambuf_iterator<char>(file), {});
    if (bytes.size() < 0x800)
        return false;
    // Copies the four bytes at `at` into a word; the header is at least 0x800 bytes here, so
    // offsets 0x10 and 0x18 are in range.
    const auto le32 = [&](size_t at) { uint32_t v; std::memcpy(&v, &bytes[at], 4); return v; };
    exe.pc = le32(0x10);
    exe.address = le32(0x18);
    exe.payload.assign(bytes.begin() + 0x800, bytes.end());
    return true;
}

// Both hooks do nothing, so coprocessor-2 operations and RAM enable changes have no effect during
// the runs.
void cop2(mipsrec_state*, uint32_t) {}
void enableRam(mipsrec_state*, bool) {}

} // namespace

int main()
{
    for (const char* name : {"mipsrec_sha256", "mipsrec_recursion", "mipsrec_quicksort"}) {
        Executable exe;
        if (!load(name, exe)) {
            std::fprintf(stderr, "%s: guest program missing\n", name);
            return 1;
        }
        // A fresh 2 MiB RAM for each program; the map's 18 entries start zeroed, and only RAM and
        // its mirrors are filled in.
        std::vector<uint8_t> ram(0x200000);
        mipsrec_mem_map map[18] = {};
        map[MAP_RAM] = {0, 0x200000, ram.data(), nullptr, nullptr};
        for (uint32_t i = 0; i < 3; ++i)
            map[MAP_RAM_MIRROR_1 + i] = {0x200000u * (i + 1), 0x200000, nullptr, nullptr, &map[MAP_RAM]};
        mipsrec_ops ops = {};
        ops.cop2_operation = cop2;
        ops.enable_ram = enableRam;
        mipsrec_state* state = mipsrec_init("bench", map, 18, &ops);
        if (!state)
            return 1;
        uint64_t instructions = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int run = 0; run < 40; ++run) {
            std::fill(ram.begin(), ram.end(), 0);
            // Masking to 21 bits turns a load address such as 0x80010000 into RAM offset 0x10000.
            std::copy(exe.payload.begin(), exe.payload.end(), ram.begin() + (exe.address & 0x1FFFFF));
            // RAM is rewritten before every run, so any code translated from the previous run's
            // bytes is dropped.
            mipsrec_invalidate_all(state);
            mipsrec_reset_execution_stats(state);
            // Register 29 is the MIPS stack pointer; 0x801FFF00 sits 256 bytes below the top of
            // the 2 MiB RAM.
            mipsrec_get_registers(state)->gpr[29] = 0x801FFF00;
            uint32_t pc = exe.pc;
            do {
                mipsrec_reset_cycle_count(state, 0);
                // The cycle count is reset before each slice, so every call gets a fresh budget of
                // 1 << 24.
                pc = mipsrec_execute(state, pc, 1u << 24);
            } while (!(mipsrec_exit_flags(state) & ~EXIT_FLAG_CHECK_INTERRUPT));
            // The stats were reset at the start of this run, so each run adds only its own
            // interpreted instructions.
            instructions += mipsrec_get_execution_stats(state)->interpreted_instructions;
        }
        // The time covers all 40 runs of one program, including the RAM clear and copy before each
        // run.
        const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        std::printf("%s: %.1f M interpreted guest instructions/s (%llu instructions in %.3f s)\n", name,
                    double(instructions) / seconds / 1e6, static_cast<unsigned long long>(instructions), seconds);
        mipsrec_destroy(state);
    }
    return 0;
}
