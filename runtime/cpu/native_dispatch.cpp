/*
 * Finds the host service that stands at a guest pc and runs it as if it were a guest leaf routine.
 * resolveHostDispatch checks, in this order, for a native override keyed by the owning image and
 * the pc, a platform service, one of the three BIOS vectors and a pad work-area routine.
 * dispatchGuestHostService then asks any installed side-effect journal whether the service may
 * run. It runs the chosen service inside a NativeExecutionScope, which points the native-function
 * marker and pc at the service for the call. completeHostLeaf ends the leaf, either with an exit
 * parked in ExecutionControl or by returning to the ra captured when the scope opened.
 */
#include "cpu/native_dispatch.h"

#include <cstdlib>

#include "cpu/ExecutionControl.h"
#include "cpu/ImageCatalog.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/SideEffectJournal.h"
#include "cpu/log_channels.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/Hle.h"
#include "psx/hle/PlatformHle.h"
#include "psx/hle/gpr.h"

namespace psx::cpu {
namespace {

using namespace psx::hle::gpr;

// Leaves the service unrun. pc becomes the current ra, and the exit reports a guest return to that
// address.
ExecutionResult returnToRa(Core& core) {
    const std::uint32_t ra = core.gpr(kRa);
    core.pc() = ra;
    return {ExecutionExitReason::guest_return, ra, 0, ""};
}

// The native-function marker cleared for a while, so that interrupts can be
// delivered from inside a native function; marker and pc come back after.
class MarkerCleared {
public:
    // Saves the marker and pc first, so that the destructor can put back both, whatever the
    // interrupt poll does to them.
    explicit MarkerCleared(Core& core) : core_(core), savedMarker_(core.nativeFunction), savedPc_(core.pc()) {
        core.nativeFunction = 0;
    }
    // Restoring pc as well as the marker discards any pc the interrupt handling left behind, so
    // the native function goes on from where it was.
    ~MarkerCleared() {
        core_.nativeFunction = savedMarker_;
        core_.pc() = savedPc_;
    }
    MarkerCleared(const MarkerCleared&) = delete;
    MarkerCleared& operator=(const MarkerCleared&) = delete;

private:
    Core& core_;
    std::uint32_t savedMarker_;
    std::uint32_t savedPc_;
};

// Follows the same precedence as dispatchGuestHostService. A platform function, or a dispatch with
// nothing set (physical pc zero), counts as a platform service.
SideEffectKind journalKind(const HostDispatch& dispatch) {
    if (dispatch.key) {
        return SideEffectKind::nested_override;
    }
    if (dispatch.biosTable != 0) {
        return SideEffectKind::bios_call;
    }
    if (dispatch.hasPadAction) {
        return SideEffectKind::pad_work_area;
    }
    return SideEffectKind::platform_service;
}

// Whether an installed journal lets the service run.
bool journalAdmits(Core& core, const HostDispatch& dispatch, unsigned pc) {
    SideEffectJournal* journal = core.sideEffectJournal;
    if (journal == nullptr) {
        return true;
    }
    // For BIOS calls the selector is the function number in the low byte of t1; for example, t1 =
    // 0x1234 gives 0x34. Every other kind passes zero.
    const unsigned selector = dispatch.biosTable != 0 ? core.gpr(kT1) & 0xFF : 0;
    bool hostState = false;
    // Pad actions always report that they keep host state. BIOS calls ask the HLE per table and
    // function, and every other kind reports false.
    if (dispatch.hasPadAction) {
        hostState = true;
    } else if (dispatch.biosTable != 0) {
        hostState = core.devices.hle->biosCallKeepsHostState(dispatch.biosTable, selector);
    }
    return journal->admitHostService(journalKind(dispatch), pc, selector, hostState);
}

// The scope records ra as the continuation before the function runs, so a function that changes ra
// does not move the return point.
ExecutionResult runLeaf(Core& core, unsigned pc, NativeFunction function) {
    NativeExecutionScope scope(core, pc);
    function(&core);
    return completeHostLeaf(core, scope);
}

ExecutionResult runPadAction(Core& core, unsigned pc, std::uint8_t action) {
    NativeExecutionScope scope(core, pc);
    core.devices.hle->applyPadWorkAreaAction(static_cast<Hle::PadWorkAreaAction>(action));
    return completeHostLeaf(core, scope);
}

ExecutionResult runBiosCall(Core& core, unsigned pc, char table) {
    // The function number is read from t1 here, before the call, which is the same value the
    // journal was shown.
    const unsigned function = core.gpr(kT1) & 0xFF;
    NativeExecutionScope scope(core, pc);
    // An unimplemented function faults at pc without going through completeHostLeaf, so no
    // continuation is taken.
    if (!core.devices.hle->dispatchBios(table, function)) {
        keplin::error(channel::kNativeDispatch, "unimplemented BIOS {}0:0x{:02X}", table, function);
        return {ExecutionExitReason::fault, pc, 0, "unimplemented BIOS service"};
    }
    return completeHostLeaf(core, scope);
}

ExecutionResult runOverride(Core& core, unsigned pc, const NativeKey& key) {
    // Both attribution scopes name this pc for as long as the override runs, and they end when it
    // returns.
    GuestCallAttribution::Scope attribution(core.callAttribution, pc);
    GuestCallAttribution::Scope running(core.nativeOverrides, pc);
    // An empty answer from the dispatcher means no override served the key, and it is reported as
    // a fault.
    if (std::optional<ExecutionResult> served = core.nativeDispatcher().invoke(key)) {
        return std::move(*served);
    }
    return {ExecutionExitReason::fault, pc, 0, "native override disappeared during dispatch"};
}

}  // namespace

// The continuation is the ra at entry. The previous pc and marker are kept so that the destructor
// can restore them.
NativeExecutionScope::NativeExecutionScope(Core& core, std::uint32_t p)
    : core_(core), savedPc_(core.pc()), savedMarker_(core.nativeFunction), continuation_(core.gpr(kRa)) {
    core.nativeFunction = p;
    core.pc() = p;
}

NativeExecutionScope::~NativeExecutionScope() {
    core_.nativeFunction = savedMarker_;
    // pc is restored only when an outer native function was running, so a nested call hands pc
    // back to it. A top-level call keeps the pc that completeHostLeaf set.
    if (savedMarker_ != 0) {
        core_.pc() = savedPc_;
    }
}

ExecutionResult completeHostLeaf(Core& core, const NativeExecutionScope& scope) {
    ExecutionControl& control = core.executionControl();
    // Read before consume, because this tells whether the parked exit left its pc at zero.
    const bool parkedWithoutPc = control.pending() && control.pending()->pc == 0;
    if (std::optional<ExecutionResult> exit = control.consume(scope.continuation(), 0)) {
        // An exit parked with pc zero resumes at the continuation. An exit parked with its own pc
        // leaves core.pc() untouched here.
        if (parkedWithoutPc) {
            core.pc() = scope.continuation();
        }
        return std::move(*exit);
    }
    core.pc() = scope.continuation();
    return {ExecutionExitReason::guest_return, scope.continuation(), 0, ""};
}

HostDispatch resolveHostDispatch(Core& core, unsigned pc) {
    HostDispatch dispatch;
    // Masking the top three bits folds the address segments together; for example, 0x800000A0 and
    // 0xA00000A0 both give 0xA0.
    const std::uint32_t p = pc & 0x1FFFFFFF;
    // Physical address zero is never looked up in the catalog, so it cannot take an override.
    const std::optional<ImageIdentity> image = p != 0 ? core.imageCatalog().resolve(pc) : std::nullopt;
    // Overrides are checked first, so an override at a pc wins over a platform service, BIOS
    // vector or pad routine at that same pc.
    if (image && core.nativeDispatcher().intercepts({*image, pc})) {
        dispatch.kind = kHostService;
        dispatch.key = NativeKey{*image, pc};
        return dispatch;
    }
    if (core.devices.attached()) {
        if (const NativeFunction service = core.devices.platformHle->lookup(pc)) {
            dispatch.kind = kHostService;
            dispatch.platformFunction = service;
            return dispatch;
        }
        if (p == 0xA0 || p == 0xB0 || p == 0xC0) {
            dispatch.kind = kHostService;
            // 0xA0 gives 'A', 0xB0 gives 'B' and 0xC0 gives 'C', one table letter for each 0x10
            // step.
            dispatch.biosTable = static_cast<char>('A' + (p - 0xA0) / 0x10);
            return dispatch;
        }
        if (const std::optional<Hle::PadWorkAreaAction> action = core.devices.hle->padWorkAreaAction(pc)) {
            dispatch.kind = kHostService;
            dispatch.padAction = static_cast<std::uint8_t>(*action);
            dispatch.hasPadAction = true;
            return dispatch;
        }
    }
    // Zero is a host service with nothing set, which dispatch ends by returning to ra. A nonzero
    // pc with no service is plain guest code when an image owns it, and has no code image
    // otherwise.
    if (p == 0) {
        dispatch.kind = kHostService;
    } else {
        dispatch.kind = image ? kPlainGuestCode : kNoCodeImage;
    }
    return dispatch;
}

std::optional<NativeKey> tryInstallNativeOverride(Core& core, unsigned address, std::string_view name,
                                                  NativeFunction function, NativeReturn returns) {
    // A null function and an address no image owns are logged here. A refusal from the
    // dispatcher's install returns nothing without a log from this function.
    if (function == nullptr) {
        keplin::error(channel::kNativeDispatch, "cannot install '{}' at 0x{:08X}: it has no native implementation",
                      name, address);
        return std::nullopt;
    }
    const std::optional<ImageIdentity> image = core.imageCatalog().resolve(address);
    if (!image) {
        keplin::error(channel::kNativeDispatch,
                      "cannot install '{}' at 0x{:08X}: no active image owns that address, so it cannot be "
                      "attributed to whichever module happens to be resident",
                      name, address);
        return std::nullopt;
    }
    const NativeKey key{*image, address};
    if (!core.nativeDispatcher().install({key, name, function, returns})) {
        return std::nullopt;
    }
    return key;
}

void installNativeOverride(Core& core, unsigned address, std::string_view name, NativeFunction function,
                           NativeReturn returns) {
    // Any failure of the try variant, whatever its cause, ends the process.
    if (!tryInstallNativeOverride(core, address, name, function, returns)) {
        std::abort();
    }
}

bool removeNativeOverride(Core& core, unsigned address) {
    // The key is rebuilt from the image that owns the address now, so the override must be removed
    // while that same image identity is active.
    const std::optional<ImageIdentity> image = core.imageCatalog().resolve(address);
    if (!image) {
        keplin::error(channel::kNativeDispatch,
                      "cannot remove the override at 0x{:08X}: no active image owns that address, so there is no "
                      "key to remove",
                      address);
        return false;
    }
    if (core.nativeDispatcher().remove({*image, address})) {
        return true;
    }
    keplin::error(channel::kNativeDispatch,
                  "cannot remove the override at 0x{:08X}: image {}:{} has no native owner there", address, image->id,
                  image->generation);
    return false;
}

ExecutionResult dispatchGuestHostService(Core& core, unsigned pc) {
    // Classification comes first, then the journal's admission, then the run. A fault kind never
    // reaches the journal.
    const HostDispatch dispatch = resolveHostDispatch(core, pc);
    if (dispatch.kind == kNoCodeImage) {
        keplin::error(channel::kNativeDispatch,
                      "guest address 0x{:08X} resolves to zero or multiple active code images; image identity "
                      "lookup: {}",
                      pc, core.imageCatalog().resolve(pc) ? "CLAIMED by an active image" : "claimed by none");
        return {ExecutionExitReason::fault, pc, 0, "ambiguous code-image identity"};
    }
    if (dispatch.kind == kPlainGuestCode) {
        return {ExecutionExitReason::fault, pc, 0, "guest address has no host service"};
    }
    if (!journalAdmits(core, dispatch, pc)) {
        // A service the journal refuses is skipped as a whole, and the guest continues at ra as
        // though the leaf had returned.
        return returnToRa(core);
    }
    if (dispatch.platformFunction != nullptr) {
        return runLeaf(core, pc, dispatch.platformFunction);
    }
    if (dispatch.hasPadAction) {
        return runPadAction(core, pc, dispatch.padAction);
    }
    if (dispatch.biosTable != 0) {
        return runBiosCall(core, pc, dispatch.biosTable);
    }
    if (dispatch.key) {
        return runOverride(core, pc, *dispatch.key);
    }
    // Reached only for physical pc zero, which has no service to run.
    return returnToRa(core);
}

ExecutionResult invokeNativeFunction(Core& core, unsigned pc, NativeFunction function) {
    return runLeaf(core, pc, function);
}

void takePendingInterrupts(Core& core) {
    // Does nothing without attached devices or without the check-interrupts bit in pendingWork.
    if (!core.devices.attached() || (core.pendingWork & Core::kPendingCheckInterrupts) == 0) {
        return;
    }
    MarkerCleared cleared(core);
    core.devices.hle->irqPoll(&core);
}

}  // namespace psx::cpu
