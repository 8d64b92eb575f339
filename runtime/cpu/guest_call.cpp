/*
 * Native code enters guest code through these calls, and each run is wrapped in RAII scopes that
 * undo in reverse order. They include the writer latch's call frame, call attribution, override
 * suppression for calls to an original, and finally CallFrame, which puts pc back. dispatchGuest
 * sends any address the native dispatcher does not class as plain guest code to the host service
 * path. ToReturn forms abort the process when the run ended other than by returning. OrPropagate
 * forms run with one host turn's budget and park any other exit for the enclosing run.
 */
#include "cpu/guest_call.h"

#include <cstdlib>

#include "cpu/ImageCatalog.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/NativeDispatcher.h"
#include "cpu/execution.h"
#include "cpu/log_channels.h"
#include "cpu/native_dispatch.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace psx::cpu {
namespace {

using namespace psx::hle::gpr;
// Up to a0 through a3; more arguments are refused with a fault result before any register is
// written.
constexpr unsigned kMaxArguments = 4;

// Every call into guest code: when it is made from inside a native function,
// that function's pc is back afterwards, also when the call is left by an
// exception.
class CallFrame {
public:
    // Captures pc and the native-function marker at construction; when the marker is 0, the
    // destructor leaves pc as the call left it.
    explicit CallFrame(Core& core) : core_(core), savedPc_(core.pc()), savedMarker_(core.nativeFunction) {}
    ~CallFrame() {
        if (savedMarker_ != 0) {
            core_.pc() = savedPc_;
        }
    }
    CallFrame(const CallFrame&) = delete;
    CallFrame& operator=(const CallFrame&) = delete;

private:
    Core& core_;
    std::uint32_t savedPc_;
    std::uint32_t savedMarker_;
};

// Returns the result unchanged after a guest return; otherwise requireGuestReturn logs the reason
// and the process aborts.
ExecutionResult returnedOrAbort(ExecutionResult result, std::string_view owner) {
    if (!requireGuestReturn(result, owner)) {
        std::abort();
    }
    return result;
}

ExecutionResult executeOriginal(Core& core, const NativeKey& key, ExecutionBudget budget) {
    CallFrame frame(core);
    // ra is read before the scopes are built, so the run returns to the caller's current return
    // address.
    const std::uint32_t ra = core.gpr(Core::kRegRa);
    // While this scope lives, the override for key is suppressed, so the guest body itself runs.
    NativeDispatcher::SuppressionScope suppression(core.nativeDispatcher(), key);
    GuestWriterLatch::CallFrame latch(core.writerLatch, key.address, ra);
    return core.mipsrecExecutor().executeFunction(key.address, ra, budget);
}

}  // namespace

ExecutionResult dispatchGuest(Core& core, unsigned pc, ExecutionBudget budget, std::string_view caller) {
    CallFrame frame(core);
    // Anything other than plain guest code goes to the host service. An address in no loaded image
    // is logged as an error, but it is still dispatched.
    if (core.nativeDispatcher().classify(pc) != kPlainGuestCode) {
        if (!core.imageCatalog().resolve(pc)) {
            keplin::error(channel::kNativeDispatch,
                          "dispatchGuest was handed 0x{:08X}, which is in no loaded code image, via the entry classify "
                          "path (not a host-dispatch boundary); caller: {}",
                          pc, caller);
        }
        return dispatchGuestHostService(core, pc);
    }
    const std::uint32_t ra = core.gpr(Core::kRegRa);
    GuestCallAttribution::Scope attribution(core.callAttribution, pc);
    GuestWriterLatch::CallFrame latch(core.writerLatch, pc, ra);
    return core.mipsrecExecutor().executeFunction(pc, ra, budget);
}

ExecutionResult dispatchGuestToReturn(Core& core, unsigned pc, ExecutionBudget budget, std::string_view owner) {
    return returnedOrAbort(dispatchGuest(core, pc, budget, owner), owner);
}

ExecutionResult dispatchGuestUntilExit(Core& core, unsigned pc, ExecutionBudget budget) {
    CallFrame frame(core);
    GuestCallAttribution::Scope attribution(core.callAttribution, pc);
    // There is no return address: the latch frame gets 0, and the run lasts until an exit rather
    // than a return.
    GuestWriterLatch::CallFrame latch(core.writerLatch, pc, 0);
    return core.mipsrecExecutor().executeUntilExit(pc, budget);
}

bool dispatchGuestOrPropagate(Core& core, unsigned pc, std::string_view owner) {
    return completeOrPropagate(core, dispatchGuest(core, pc, ExecutionBudget::currentTurn(core), owner));
}

ExecutionResult dispatchGuestWithArguments(Core& core, unsigned pc, std::span<const unsigned> arguments,
                                           ExecutionBudget budget) {
    // Example: five arguments give a fault result at pc with zero cycles, and no register or guest
    // code is touched.
    if (arguments.size() > kMaxArguments) {
        keplin::error(channel::kGuestCall, "refused {} guest arguments; R3000 call ABI supports at most four",
                      arguments.size());
        return {ExecutionExitReason::fault, pc, 0, "too many guest arguments"};
    }
    // Arguments fill a0 upward; with two arguments, a2 and a3 keep whatever they held.
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        core.gpr(kA0 + static_cast<unsigned>(i)) = arguments[i];
    }
    return dispatchGuest(core, pc, budget, "dispatchGuestWithArguments");
}

ExecutionResult dispatchGuestWithArgumentsToReturn(Core& core, unsigned pc, std::span<const unsigned> arguments,
                                                   ExecutionBudget budget, std::string_view owner) {
    return returnedOrAbort(dispatchGuestWithArguments(core, pc, arguments, budget), owner);
}

unsigned guestReturnValue(const Core& core) { return core.gpr(kV0); }

ExecutionResult callOriginal(Core& core, const NativeKey& key, ExecutionBudget budget) {
    return executeOriginal(core, key, budget);
}

ExecutionResult callOriginal(Core& core, unsigned address, ExecutionBudget budget) {
    // An address whose image cannot be resolved yields a fault result without running anything.
    const std::optional<ImageIdentity> image = core.imageCatalog().resolve(address);
    if (!image) {
        return {ExecutionExitReason::fault, address, 0, "ambiguous code-image identity"};
    }
    return executeOriginal(core, {*image, address}, budget);
}

ExecutionResult callOriginalToReturn(Core& core, const NativeKey& key, ExecutionBudget budget, std::string_view owner) {
    return returnedOrAbort(callOriginal(core, key, budget), owner);
}

ExecutionResult callOriginalToReturn(Core& core, unsigned address, ExecutionBudget budget, std::string_view owner) {
    return returnedOrAbort(callOriginal(core, address, budget), owner);
}

bool callOriginalOrPropagate(Core& core, unsigned address) {
    return completeOrPropagate(core, callOriginal(core, address, ExecutionBudget::currentTurn(core)));
}

ExecutionResult resumeOriginal(Core& core, const NativeKey& key, unsigned resumePc, unsigned returnAddress,
                               ExecutionBudget budget) {
    CallFrame frame(core);
    NativeDispatcher::SuppressionScope suppression(core.nativeDispatcher(), key);
    GuestCallAttribution::Scope attribution(core.callAttribution, key.address);
    GuestWriterLatch::CallFrame latch(core.writerLatch, key.address, returnAddress);
    // The run starts at resumePc rather than the entry and returns at returnAddress, while
    // attribution and the latch still name the function's entry.
    return core.mipsrecExecutor().executeFunction(resumePc, returnAddress, budget);
}

ExecutionResult resumeGuestToReturn(Core& core, GuestCallSite site, unsigned resumePc, ExecutionBudget budget) {
    CallFrame frame(core);
    GuestCallAttribution::Scope attribution(core.callAttribution, site.entry);
    // This works like resumeOriginal but without override suppression: attribution and the latch
    // use site.entry, and the run starts at resumePc.
    GuestWriterLatch::CallFrame latch(core.writerLatch, site.entry, site.returnAddress);
    return core.mipsrecExecutor().executeFunction(resumePc, site.returnAddress, budget);
}

}  // namespace psx::cpu
