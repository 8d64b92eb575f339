#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "cpu/ExecutionResult.h"
#include "cpu/NativeExecutionScope.h"
#include "cpu/NativeKey.h"

class Core;

// Host services at guest addresses: overrides, platform services, the BIOS
// vectors and the pad work-area routines, classified and run as guest leaves.
namespace psx::cpu {

// The classification of one pc. At most one of key, platform function, pad
// action and BIOS table is set.
struct HostDispatch {
    std::uint8_t kind = 0;  // HostDispatchKind
    std::optional<NativeKey> key;
    NativeFunction platformFunction = nullptr;
    std::uint8_t padAction = 0;
    bool hasPadAction = false;
    char biosTable = 0;
};

HostDispatch resolveHostDispatch(Core& core, unsigned pc);

// Makes a native function return like a guest leaf: to the ra it was entered
// with, or with the exit it parked.
ExecutionResult completeHostLeaf(Core& core, const NativeExecutionScope& scope);

// Registration by address: the owning image is resolved in the catalog.
std::optional<NativeKey> tryInstallNativeOverride(Core& core, unsigned address, std::string_view name,
                                                  NativeFunction function, NativeReturn returns);
// Aborts when the override cannot be installed.
void installNativeOverride(Core& core, unsigned address, std::string_view name, NativeFunction function,
                           NativeReturn returns);
bool removeNativeOverride(Core& core, unsigned address);

// Runs the host service at pc; a pc with none is a fault.
ExecutionResult dispatchGuestHostService(Core& core, unsigned pc);
ExecutionResult invokeNativeFunction(Core& core, unsigned pc, NativeFunction function);
// Delivers pending interrupts now, even from inside a native function.
void takePendingInterrupts(Core& core);

}  // namespace psx::cpu
