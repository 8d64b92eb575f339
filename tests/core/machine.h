#pragma once

#include <memory>

#include "cpu/MipsrecExecutor.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"

// A machine with no title: the runtime supplies nothing but its defaults.
namespace coretest {

struct NullRuntime : psx::game::GameRuntime {};

inline NullRuntime& nullRuntime() {
    static NullRuntime runtime;
    return runtime;
}

inline std::unique_ptr<Game> makeGame() { return std::make_unique<Game>(nullRuntime()); }

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// Executable-write notices the machine has sent so far.
inline std::uint64_t notices(Core& core) { return core.mipsrecExecutor().counters().invalidations; }

}  // namespace coretest
