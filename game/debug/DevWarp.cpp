/*
 * Applies a warp the debug menu armed, at the start of a frame. When a level is in resident play
 * and no exit has begun, it writes an exit mode and a countdown into guest memory and runs the
 * game's fade routine to its return. It then records the level in the shared outer loop state,
 * which prepares that level in place of the game's own choice.
 */
#include "game/debug/DevWarp.h"

#include <array>

#include "game/execution/guest_calls.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "psx/core/Core.h"

namespace vlm {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

constexpr std::uint16_t kWarpExitMode = 4;
constexpr std::uint16_t kWarpExitFields = 46;
constexpr std::uint32_t kFadeOut = 6;

}  // namespace

bool DevWarp::warpAllowed() const {
    // A nonzero guest exit mode means the level has already started to leave. A recorded warpLevel
    // means an earlier warp is still under way, so it is refused too.
    return loop.step == OuterStep::residentPlay && !loop.warpLevel && core.mem_r16(guest::kExitMode) == 0;
}

std::string DevWarp::arm(std::uint32_t level) {
    armed = static_cast<std::uint16_t>(level);
    return fmt::format("ok: warp armed for level {}", *armed);
}

void DevWarp::applyArmed(std::uint32_t frame) {
    if (!armed) {
        return;
    }
    const std::uint16_t level = *armed;
    // The armed level is consumed before the check, so a dropped warp is not retried in the next
    // frame.
    armed.reset();
    if (!warpAllowed()) {
        keplin::error(channel::kWarp, "level {} dropped at f{}: no level is running", level, frame);
        return;
    }
    core.mem_w16(guest::kExitMode, kWarpExitMode, kMappedStore);
    core.mem_w16(guest::kExitCountdown, kWarpExitFields, kMappedStore);
    const std::array<std::uint32_t, 4> fade{0, 0, 0, kFadeOut};
    callGuestToReturn(core, {.site = {guest::kFade, guest::kGuestMain}, .arguments = fade, .owner = "warp exit fade"});
    loop.warpLevel = level;
    keplin::info(channel::kWarp, "level {} requested at f{}", level, frame);
}

}  // namespace vlm
