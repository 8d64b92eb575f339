#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "cpu/ExecutionBudget.h"
#include "keplin/log.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "support/guest_program.h"
#include "support/log_capture.h"

// Machines and fixtures of the boot tests: guest executables built here,
// titles that name a code-module window, and the log lines of an action.
namespace boottest {

inline constexpr unsigned kV0 = 2;
inline constexpr unsigned kA0 = 4;
inline constexpr unsigned kA1 = 5;
inline constexpr unsigned kA2 = 6;
inline constexpr unsigned kGp = 28;
inline constexpr unsigned kSp = 29;
inline constexpr unsigned kFp = 30;
inline constexpr unsigned kRa = 31;

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
inline constexpr psx::cpu::ExecutionBudget kBudget{10'000'000, 10'000'000};

// A title with a code-module window (none by default).
struct WindowRuntime : psx::game::GameRuntime {
    GuestAddressRange window;
    GuestAddressRange guestCodeModuleWindow() const override { return window; }
};

inline WindowRuntime& nullRuntime() {
    static WindowRuntime runtime;
    return runtime;
}

inline std::unique_ptr<Game> makeGame() { return std::make_unique<Game>(nullRuntime()); }

using testsupport::guestExecutable;

using testsupport::captureLines;

inline bool anyContains(const std::vector<std::string>& lines, std::string_view text) {
    for (const std::string& line : lines)
        if (line.find(text) != std::string::npos)
            return true;
    return false;
}

}  // namespace boottest
