/*
 * Runs a guest function for a host caller across as many host turns as it needs. begin fixes the
 * entry and return address and sets ra; each advance runs one turn and classifies the exit as
 * suspended, returned or refused. A suspended call keeps its registers in registers_ and its pc in
 * resumePc_, which the next turn restores. One object holds at most one pending call, and that
 * call can be saved to and loaded from a blob. The free functions loop a call to completion, and
 * two of them suppress a native key so the original guest body runs in place of its override.
 */
#include "cpu/ResumableGuestCall.h"

#include <fmt/format.h>

#include <algorithm>
#include <span>

#include "cpu/GuestCallCensus.h"
#include "cpu/ImageCatalog.h"
#include "cpu/log_channels.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"

namespace psx::cpu {
namespace {

using namespace psx::hle::gpr;
constexpr unsigned kGeneralRegisters = 32;
// Cap for callOriginalResumingToExit; when it is reached, advance refuses and that loop ends.
constexpr unsigned kResumeToExitTurnCap = 65;

}  // namespace

// Refuses fatally rather than overwrite a pending call or enter an address outside every loaded
// image. Writes ra in the core so the callee returns to the given address, and clears
// loadedOwner_, which holds only a name read by load.
void ResumableGuestCall::begin(Core& core, std::string_view owner, GuestCallSite site, unsigned turnCap) {
    if (active_) {
        keplin::fatal(channel::kGuestCall,
                      "{} began a second call at 0x{:08X} while 0x{:08X} is still suspended at 0x{:08X}", owner,
                      site.entry, site_.entry, resumePc_);
    }
    if (!core.imageCatalog().resolve(site.entry)) {
        keplin::fatal(channel::kGuestCall,
                      "{}: guest entry 0x{:08X} is in NO loaded code image, so it is not a guest address at all: it "
                      "is a value this owner passed through unexamined. Refused here, where the owner can still be "
                      "named, rather than at the dispatcher",
                      owner, site.entry);
    }
    core_ = &core;
    owner_ = owner;
    loadedOwner_.clear();
    site_ = site;
    resumePc_ = site.entry;
    turnCap_ = turnCap;
    turns_ = 0;
    cycles_ = 0;
    active_ = true;
    core.gpr(Core::kRegRa) = site.returnAddress;
}

ResumableGuestCall::Progress ResumableGuestCall::refused(std::uint32_t pc, std::string detail,
                                                         ExecutionExitReason exit) const {
    // value is 0 for a refusal; only a Returned progress carries v0.
    return {State::Refused, pc, turns_, cycles_, 0, std::move(detail), exit};
}

// The first turn enters at the site entry with the core's live registers. Later turns copy the
// saved registers back first, so whatever ran between turns cannot leak into the call, and then
// resume at resumePc_. With a suppress key, the original body runs or resumes without its
// override.
ExecutionResult ResumableGuestCall::runTurn(const std::optional<NativeKey>& suppress, ExecutionBudget budget) {
    Core& core = *core_;
    if (turns_ > 0) {
        std::copy(registers_.begin(), registers_.end(), core.registers.begin());
        if (suppress) {
            return resumeOriginal(core, *suppress, resumePc_, site_.returnAddress, budget);
        }
        return resumeGuestToReturn(core, site_, resumePc_, budget);
    }
    if (suppress) {
        return callOriginal(core, *suppress, budget);
    }
    return dispatchGuest(core, site_.entry, budget, owner());
}

ResumableGuestCall::Progress ResumableGuestCall::advance(const std::optional<NativeKey>& suppress,
                                                         std::optional<ExecutionBudget> budget) {
    if (core_ == nullptr || !active_) {
        return refused(0, "resumed a guest call that is not pending", ExecutionExitReason::budget_exhausted);
    }
    Core& core = *core_;
    const ExecutionBudget turnBudget = budget.value_or(ExecutionBudget::currentTurn(core));
    // A cap of 0 means unlimited. The check comes before running, so a cap of 3 runs turns 1 to 3
    // and refuses the fourth advance without running it.
    if (turnCap_ != 0 && turns_ >= turnCap_) {
        return refused(resumePc_, "the call reached its turn cap", ExecutionExitReason::budget_exhausted);
    }

    const ExecutionResult run = runTurn(suppress, turnBudget);
    cycles_ += run.cycles;
    ++turns_;
    switch (run.reason) {
        case ExecutionExitReason::budget_exhausted:
        case ExecutionExitReason::frame_boundary:
        case ExecutionExitReason::cooperative_yield:
            // A budget exit that consumed no cycles made no progress, so resuming it could repeat
            // forever; it is refused instead.
            if (run.reason == ExecutionExitReason::budget_exhausted && run.cycles == 0) {
                return refused(run.pc, "the guest call exhausted a host turn having consumed no guest cycles",
                               ExecutionExitReason::budget_exhausted);
            }
            keplin::debug(channel::kGuestCall, "{} suspended after turn {} at pc=0x{:08X} ra=0x{:08X}", owner(), turns_,
                          run.pc, core.gpr(Core::kRegRa));
            resumePc_ = run.pc;
            // Saved after each suspending turn and put back by runTurn on the next, which is also
            // how setSuspendedRegister edits take effect.
            std::copy_n(core.registers.begin(), kRegisterWords, registers_.begin());
            return {State::Suspended, run.pc, turns_, cycles_, 0, "", run.reason};
        case ExecutionExitReason::guest_return:
            // The call stops being pending on return, so begin may be called again; the census
            // only sees completed calls.
            active_ = false;
            core.callCensus.recordCompleted(site_.entry, site_.returnAddress, turns_, cycles_);
            return {State::Returned, run.pc, turns_, cycles_, core.gpr(kV0), "", run.reason};
        default:
            return refused(run.pc,
                           fmt::format("the guest call exited as {}: {}", executionExitName(run.reason), run.detail),
                           run.reason);
    }
}

// A refusal is fatal, so this returns only with v0 of a returned call.
std::uint32_t ResumableGuestCall::callToReturn(const std::optional<NativeKey>& suppress) {
    Progress progress = advance(suppress, std::nullopt);
    while (progress.state == State::Suspended) {
        progress = advance(suppress, std::nullopt);
    }
    if (progress.state == State::Returned) {
        return progress.value;
    }
    keplin::fatal(channel::kGuestCall,
                  "{}: guest call 0x{:08X} to return address 0x{:08X} refused after {} host turn(s) and {} cycles, "
                  "stopped at 0x{:08X}: {}",
                  owner(), site_.entry, site_.returnAddress, progress.turns, progress.cycles, progress.pc,
                  progress.detail);
}

void ResumableGuestCall::requireSuspended(unsigned index) const {
    // Registers are readable only while a call is pending and has finished at least one turn, and
    // only for index 0 through 31.
    if (index < kGeneralRegisters && active_ && turns_ > 0) {
        return;
    }
    keplin::fatal(channel::kGuestCall, "{}: no suspended turn holds register {}", owner(), index);
}

std::uint32_t ResumableGuestCall::suspendedRegister(unsigned index) const {
    requireSuspended(index);
    return registers_[index];
}

void ResumableGuestCall::setSuspendedRegister(unsigned index, std::uint32_t value) {
    requireSuspended(index);
    registers_[index] = value;
}

// Field order must match load.
void ResumableGuestCall::save(psx::platform::BlobWriter& writer) const {
    const std::string_view owner = this->owner();
    writer.blob({reinterpret_cast<const std::uint8_t*>(owner.data()), owner.size()});
    writer.u32(site_.entry);
    writer.u32(site_.returnAddress);
    writer.u32(resumePc_);
    writer.u32(turnCap_);
    writer.u32(turns_);
    writer.u64(cycles_);
    writer.blob({reinterpret_cast<const std::uint8_t*>(registers_.data()), registers_.size() * 4});
    writer.u8(active_ ? 1 : 0);
}

// Decodes into a temporary and assigns only after the reader succeeds and both checks pass, so a
// failed load leaves this call unchanged. turns equal to a nonzero cap is accepted; the next
// advance will refuse it.
bool ResumableGuestCall::load(Core& core, psx::platform::BlobReader& reader, std::string& error) {
    ResumableGuestCall loaded;
    loaded.core_ = &core;
    const std::vector<std::uint8_t> owner = reader.blob();
    loaded.loadedOwner_.assign(owner.begin(), owner.end());
    loaded.site_.entry = reader.u32();
    loaded.site_.returnAddress = reader.u32();
    loaded.resumePc_ = reader.u32();
    loaded.turnCap_ = reader.u32();
    loaded.turns_ = reader.u32();
    loaded.cycles_ = reader.u64();
    std::array<std::uint32_t, kRegisterWords> registers{};
    reader.array(std::span<std::uint32_t>(registers));
    loaded.registers_ = registers;
    loaded.active_ = reader.u8() != 0;
    if (!reader.decoded("guest call", error)) {
        return false;
    }
    if (loaded.active_ && !core.imageCatalog().resolve(loaded.site_.entry)) {
        error = fmt::format("the guest call section's call by {} enters 0x{:08X}, which is in no loaded code image",
                            loaded.owner(), loaded.site_.entry);
        return false;
    }
    if (loaded.turnCap_ != 0 && loaded.turns_ > loaded.turnCap_) {
        error = fmt::format("the guest call section's call by {} has taken {} turns, past its cap of {}",
                            loaded.owner(), loaded.turns_, loaded.turnCap_);
        return false;
    }
    *this = std::move(loaded);
    return true;
}

std::uint32_t callGuestToReturnResuming(Core& core, std::string_view owner, unsigned pc, unsigned returnAddress,
                                        const std::optional<NativeKey>& suppress, unsigned turnCap) {
    ResumableGuestCall call;
    // A fresh call object per invocation, so this cannot collide with a call pending in another
    // object.
    call.begin(core, owner, {pc, returnAddress}, turnCap);
    return call.callToReturn(suppress);
}

std::uint32_t callOriginalResumingToReturn(Core& core, std::string_view owner, unsigned address, unsigned returnAddress,
                                           unsigned turnCap) {
    // The image that holds the address supplies the key, so only the override registered at that
    // address in that activation is suppressed.
    const std::optional<ImageIdentity> image = core.imageCatalog().resolve(address);
    if (!image) {
        keplin::fatal(channel::kGuestCall,
                      "{}: the original guest body at 0x{:08X} is in NO loaded code image, so there is no key to "
                      "suppress and no identity to attribute it to",
                      owner, address);
    }
    return callGuestToReturnResuming(core, owner, address, returnAddress, NativeKey{*image, address}, turnCap);
}

// Unlike callToReturn, this loops only over budget-exhausted suspensions. A frame boundary, a
// cooperative yield or a refusal ends the loop and is returned as the exit, so the caller sees a
// call that did not return. The return address is whatever ra holds at entry.
ExecutionResult callOriginalResumingToExit(Core& core, std::string_view owner, const NativeKey& key) {
    ResumableGuestCall call;
    call.begin(core, owner, {key.address, core.gpr(Core::kRegRa)}, kResumeToExitTurnCap);
    ResumableGuestCall::Progress progress = call.advance(key, std::nullopt);
    while (progress.state == ResumableGuestCall::State::Suspended &&
           progress.exit == ExecutionExitReason::budget_exhausted) {
        progress = call.advance(key, std::nullopt);
    }
    const ExecutionExitReason reason =
        progress.state == ResumableGuestCall::State::Returned ? ExecutionExitReason::guest_return : progress.exit;
    return {reason, progress.pc, progress.cycles, progress.detail};
}

}  // namespace psx::cpu
