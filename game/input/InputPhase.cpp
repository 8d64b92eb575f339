/*
 * Packs four guest values into one phase key, masking each first so that no field spills into the
 * next. For example, level 3 with the selection flag set and playback 2 gives 0x90003.
 */
#include "game/input/InputPhase.h"

#include "game/runtime/guest_addresses.h"
#include "psx/core/Core.h"

namespace vlm {
std::int32_t InputPhase::of(Core& core) const {
    const std::uint32_t level = core.mem_r32(guest::kLevelId) & 0xFFFF;
    const std::uint32_t selection = core.mem_r32(guest::kSelectionFlag) & 1;
    const std::uint32_t frontEnd = core.mem_r32(guest::kColdFrontEndDone) & 1;
    const std::uint32_t playback = core.mem_r32(guest::kPlaybackMode) & 0xFF;
    return static_cast<std::int32_t>(level | selection << 16 | frontEnd << 17 | playback << 18);
}

}  // namespace vlm
