/*
 * Drives a level's preparation across logic frames as two field-spanning guest calls in turn: the
 * level start, given the level id, whose nonzero result fails the preparation, then the play
 * loop's entry, which must stop at its first field barrier. Each call sits in an optional, so a
 * step that answers preparing resumes the same call on the next frame. The session's
 * fieldCallActive flag stays raised from a call's begin until that call returns.
 */
#include "game/frame/ResidentPreparation.h"

#include <array>

#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"

namespace vlm {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr psx::cpu::GuestCallSite kLevelStart{0x8007BEC4, 0x8007AE18};
constexpr psx::cpu::GuestCallSite kPlayLoopEntry{0x8007AE20, guest::kGuestMain};

}  // namespace

PreparationStep ResidentPreparation::step(Core& core, std::uint32_t levelId, int playbackMode) {
    Session& title = session(core);
    if (!levelStart) {
        levelStart.emplace();
        core.mem_w32(guest::kLevelId, levelId, kMappedStore);
        core.mem_w32(guest::kPlaybackMode, static_cast<std::uint32_t>(playbackMode), kMappedStore);
        title.levelStart.arm(core, playbackMode);
        const std::array<std::uint32_t, 1> level{levelId};
        levelStart->begin(core, {.site = kLevelStart, .arguments = level, .owner = "resident level start"});
        title.fieldCallActive = true;
    }
    if (levelStart->pending()) {
        if (levelStart->advance(core) != FieldCall::Step::returned) {
            return PreparationStep::preparing;
        }
        title.fieldCallActive = false;
        if (levelStart->result() != 0) {
            return PreparationStep::failed;
        }
    }
    // Reached once the start has returned zero; clearing it here and the entry below lets a later
    // preparation begin afresh.
    levelStart.reset();

    if (!playLoopEntry) {
        playLoopEntry.emplace();
        playLoopEntry->begin(core, {.site = kPlayLoopEntry, .owner = "resident play-loop entry"});
        title.fieldCallActive = true;
    }
    // The entry gets exactly one advance. Whatever it answers, the call is given up and cleared,
    // and only a stop at a field barrier counts as the loop having been entered; any other answer
    // aborts.
    const FieldCall::Step entered = playLoopEntry->advance(core);
    title.fieldCallActive = false;
    playLoopEntry->giveUp();
    playLoopEntry.reset();
    if (entered != FieldCall::Step::atField) {
        keplin::fatal(channel::kExecution,
                      "resident play-loop entry left the guest loop without waiting at its field barrier");
    }
    return PreparationStep::running;
}

}  // namespace vlm
