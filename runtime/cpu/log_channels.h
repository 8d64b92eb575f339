#pragma once

#include "keplin/log.h"

// The CPU runtime's log channels, each spelled once for every file that logs on it.
namespace psx::cpu::channel {

inline constinit const keplin::Channel kExecutor{"executor"};
inline constinit const keplin::Channel kGuestCall{"guest-call"};
inline constinit const keplin::Channel kNativeDispatch{"native-dispatch"};

}  // namespace psx::cpu::channel
