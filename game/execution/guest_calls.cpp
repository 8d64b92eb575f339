/*
 * Sets up the arguments for calls into game routines and runs those routines to their return. One
 * form gets a single host turn of a resumable call; the other is resumed turn after turn up to a
 * cap. A call that does not return as its form requires ends in a fatal line. Guest path strings
 * are read here too, bounded to 127 characters.
 */
#include "game/execution/guest_calls.h"

#include <optional>

#include "cpu/ResumableGuestCall.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/core/guest_string.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

using psx::cpu::ResumableGuestCall;

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kStackArgumentOffset = 16;
constexpr unsigned kArgumentRegisters[] = {psx::hle::gpr::kA0, psx::hle::gpr::kA1, psx::hle::gpr::kA2,
                                           psx::hle::gpr::kA3};
// A path of 128 bytes without its NUL is no path.
constexpr std::size_t kPathCharacters = 127;

}  // namespace

void publishCallArguments(Core& core, const GuestCall& call) {
    // The count is checked before anything is written, so a call with too many arguments changes
    // no register or stack word.
    if (call.arguments.size() > std::size(kArgumentRegisters)) {
        keplin::fatal(channel::kExecution, "guest call {} at 0x{:08X} passes {} register arguments; a0 to a3 hold four",
                      call.owner, call.site.entry, call.arguments.size());
    }
    if (call.stackArgument) {
        // The slot sits above the caller's current sp, past the 16 bytes that hold the home slots
        // of a0 to a3 in the MIPS calling convention.
        core.mem_w32(core.gpr(Core::kRegSp) + kStackArgumentOffset, *call.stackArgument, kMappedStore);
    }
    for (std::size_t i = 0; i < call.arguments.size(); ++i) {
        core.gpr(kArgumentRegisters[i]) = call.arguments[i];
    }
}

std::uint32_t callGuestToReturn(Core& core, const GuestCall& call) {
    publishCallArguments(core, call);
    ResumableGuestCall guest;
    // A turn cap of 1 allows a single host turn. Any state other than Returned after that turn is
    // fatal.
    guest.begin(core, call.owner, call.site, 1);
    const ResumableGuestCall::Progress progress = guest.advance(std::nullopt, std::nullopt);
    if (progress.state != ResumableGuestCall::State::Returned) {
        keplin::fatal(channel::kExecution,
                      "guest call {} at 0x{:08X} did not return inside one display field: {} ({} turn(s), {} cycles, "
                      "stopped at 0x{:08X})",
                      call.owner, call.site.entry,
                      progress.detail.empty() ? psx::cpu::executionExitName(progress.exit) : progress.detail,
                      progress.turns, progress.cycles, progress.pc);
    }
    return progress.value;
}

std::uint32_t callFiniteGuestToReturn(Core& core, const GuestCall& call, std::uint32_t turnCap) {
    publishCallArguments(core, call);
    return psx::cpu::callGuestToReturnResuming(core, call.owner, call.site.entry, call.site.returnAddress, std::nullopt,
                                               turnCap);
}

std::string guestPath(Core& core, std::uint32_t address) {
    if (address == 0) {
        return {};
    }
    // Reading 128 bytes lets a 127-character path and its NUL fit. A failed read gives an empty
    // result, and so does any string longer than 127 characters.
    std::optional<std::string> text = psx::readGuestString(core, address, kPathCharacters + 1);
    if (!text || text->size() > kPathCharacters) {
        return {};
    }
    return std::move(*text);
}

}  // namespace vlm
