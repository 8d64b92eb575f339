#pragma once

#include <memory>

#include "cpu/MipsrecExecutor.h"
#include "psx/core/Core.h"
#include "support/null_runtime.h"

// A machine with no title: the runtime supplies nothing but its defaults.
namespace coretest {

using testsupport::makeCore;
using testsupport::makeGame;
using testsupport::nullRuntime;

inline constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// Executable-write notices the machine has sent so far.
inline std::uint64_t notices(Core& core) { return core.mipsrecExecutor().counters().invalidations; }

}  // namespace coretest
