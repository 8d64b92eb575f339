/*
 * Shared setup for the executor benches: fixed guest addresses, a budget with both limits at their
 * maximum, a wall-clock helper in seconds, and a loader that reads exec_routines.exe into the
 * machine.
 */
#pragma once

// The guest routines both executor benches run (guest/exec_routines), and the
// timing they share.
#include <chrono>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "psx/core/Core.h"
#include "psx/cpu/psx_exe.h"

namespace bench {

using Clock = std::chrono::steady_clock;

constexpr unsigned kHalt = 0x80010000;
constexpr unsigned kLeafValue = 0x80010008;
constexpr psx::cpu::ExecutionBudget kUnbounded{~0ull, ~0ull};

inline double seconds(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// A missing file reads as an empty vector; the result is the image loader's ok flag.
inline bool loadRoutines(Core& core) {
    std::ifstream file(ORVANTA_GUEST_DIR "/exec_routines.exe", std::ios::binary);
    const std::vector<std::uint8_t> exe{std::istreambuf_iterator<char>(file), {}};
    return psx::cpu::loadPsxExeImage(core, exe, "exec_routines").ok;
}

}  // namespace bench
