#include "game/input/InputPhase.h"

#include "psx/core/Core.h"

namespace vlm {
namespace {

constexpr std::uint32_t kLevelId = 0x800A16A8;
constexpr std::uint32_t kSelectionFlag = 0x800A1420;
constexpr std::uint32_t kFrontEndFlag = 0x800A1670;
constexpr std::uint32_t kPlaybackMode = 0x800A120C;

}  // namespace

std::int32_t InputPhase::of(Core& core) const {
    const std::uint32_t level = core.mem_r32(kLevelId) & 0xFFFF;
    const std::uint32_t selection = core.mem_r32(kSelectionFlag) & 1;
    const std::uint32_t frontEnd = core.mem_r32(kFrontEndFlag) & 1;
    const std::uint32_t playback = core.mem_r32(kPlaybackMode) & 0xFF;
    return static_cast<std::int32_t>(level | selection << 16 | frontEnd << 17 | playback << 18);
}

}  // namespace vlm
