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
#include "psx/hle/gpr.h"
#include "support/guest_program.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

// Machines and fixtures of the boot tests: guest executables built here,
// titles that name a code-module window, and the log lines of an action.
namespace boottest {

using namespace psx::hle::gpr;

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;
inline constexpr psx::cpu::ExecutionBudget kBudget{10'000'000, 10'000'000};

// A title with a code-module window (none by default).
struct WindowRuntime : testsupport::NullRuntime {
    psx::core::GuestAddressRange window;
    psx::core::GuestAddressRange guestCodeModuleWindow() const override { return window; }
};

inline WindowRuntime& nullRuntime() {
    static WindowRuntime runtime;
    return runtime;
}

inline std::unique_ptr<Game> makeGame() { return std::make_unique<Game>(nullRuntime()); }

using testsupport::guestExecutable;

using testsupport::captureLines;

using testsupport::anyLineContains;

}  // namespace boottest
