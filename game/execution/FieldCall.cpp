/*
 * Runs a game routine across several logic frames. begin publishes the arguments and starts a
 * resumable call with a turn cap of zero. Each advance then resumes that call, counting every
 * display-field barrier it stops at, until the routine returns and its v0 is kept.
 */
#include "game/execution/FieldCall.h"

#include <optional>

#include "game/execution/guest_calls.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"

namespace vlm {
namespace {

using psx::cpu::ExecutionExitReason;
using psx::cpu::ResumableGuestCall;

constexpr unsigned kNoTurnCap = 0;

}  // namespace

void FieldCall::begin(Core& core, const GuestCall& guestCall) {
    owner = std::string(guestCall.owner);
    // Both counters restart with each call, so fieldsWaited and result only ever describe the
    // latest call.
    fields = 0;
    value = 0;
    publishCallArguments(core, guestCall);
    call.begin(core, owner, guestCall.site, kNoTurnCap);
}

FieldCall::Step FieldCall::advance(Core&) {
    for (;;) {
        const ResumableGuestCall::Progress progress = call.advance(std::nullopt, std::nullopt);
        switch (progress.state) {
            case ResumableGuestCall::State::Returned:
                keplin::info(channel::kExecution, "guest call {} returned after {} display field(s) in {} turn(s)",
                             owner, fields, progress.turns);
                value = progress.value;
                return Step::returned;
            case ResumableGuestCall::State::Suspended:
                if (progress.exit == ExecutionExitReason::budget_exhausted) {
                    // Running out of cycles is not a stop the caller sees; the loop resumes the
                    // call at once.
                    continue;
                }
                if (progress.exit == ExecutionExitReason::frame_boundary) {
                    ++fields;
                    return Step::atField;
                }
                return Step::yielded;
            case ResumableGuestCall::State::Refused:
                break;
        }
        // Reached only from Refused, since each other state returns or continues.
        keplin::fatal(channel::kExecution,
                      "guest call {} at 0x{:08X} refused after {} host turn(s) and {} cycles at 0x{:08X}: {}", owner,
                      call.site().entry, progress.turns, progress.cycles, progress.pc, progress.detail);
    }
}

void FieldCall::giveUp() {
    // A fresh default call makes pending() false; fields and value keep their last values.
    call = psx::cpu::ResumableGuestCall{};
    owner.clear();
}

}  // namespace vlm
