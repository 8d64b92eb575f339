#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/ImageIdentity.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

// Machines for the executor tests, with the routines program loaded.
namespace exectest {

// Slots of the routines program's entry table (see guest/routines.S).
inline constexpr unsigned kHalt = 0x80010000;
inline constexpr unsigned kLeafValue = 0x80010008;
inline constexpr unsigned kSum4 = 0x80010010;
inline constexpr unsigned kCountDown = 0x80010018;
inline constexpr unsigned kCallTarget = 0x80010020;
inline constexpr unsigned kPatched = 0x80010028;
inline constexpr unsigned kPatch = 0x80010030;
inline constexpr unsigned kPatchOwnBlock = 0x80010038;
inline constexpr unsigned kSyscall = 0x80010040;
inline constexpr unsigned kBreak = 0x80010048;
inline constexpr unsigned kBiosCall = 0x80010050;
inline constexpr unsigned kDeviceStore = 0x80010058;
inline constexpr unsigned kGteMove = 0x80010060;
inline constexpr unsigned kGteCommand = 0x80010068;
inline constexpr unsigned kPlaceCopies = 0x80010070;
inline constexpr unsigned kPlaceMismatch = 0x80010078;

inline constexpr unsigned kStackTop = 0x801FFF00;
using namespace psx::hle::gpr;

inline constexpr psx::cpu::ExecutionBudget kBudget{1'000'000, 1'000'000};

using testsupport::makeCore;
using testsupport::makeGame;
using testsupport::nullRuntime;

// Loads the routines program into RAM and activates it as a code image.
psx::cpu::ImageIdentity loadRoutines(Core& core);
// Writes a routine given as instruction words at address and activates it as
// a code image of its own.
psx::cpu::ImageIdentity loadFixture(Core& core, std::string_view name, unsigned address,
                                    std::span<const std::uint32_t> words);
// sp at the top of RAM, ra at the return pad.
void prepareCall(Core& core);

// A machine with a Game and the routines loaded.
struct Machine {
    Machine();

    // Calls a routine with a0 and returns how the run ended.
    psx::cpu::ExecutionResult call(unsigned pc, unsigned a0 = 0);

    std::unique_ptr<Game> game;
    Core& core;
    psx::cpu::ImageIdentity image;
};

using testsupport::LogCapture;

}  // namespace exectest
