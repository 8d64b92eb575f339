#pragma once

#include "keplin/log.h"

// The CPU runtime's log channels, each spelled once for every file that logs on it.
namespace psx::cpu::channel {

inline constinit const keplin::Channel kExecutor{"executor"};
inline constinit const keplin::Channel kGuestCall{"guest-call"};
inline constinit const keplin::Channel kNativeDispatch{"native-dispatch"};
inline constinit const keplin::Channel kOverrideDiff{"override-diff"};
inline constinit const keplin::Channel kOverrideDiffCalls{"override-diff-calls"};
inline constinit const keplin::Channel kReach{"reach"};
inline constinit const keplin::Channel kStoreObserve{"store-observe"};

}  // namespace psx::cpu::channel
