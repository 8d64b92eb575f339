#include "psx/game/GameRuntime.h"

#include "psx/core/Core.h"
#include "psx/game/Game.h"

namespace psx::game {

psx::cpu::PsxExeLoad GameRuntime::admitExecutable(Core& core, std::span<const std::uint8_t> exe) {
    return psx::cpu::loadTopLevelPsxExe(core, exe, "boot executable");
}

std::optional<double> GameRuntime::presentDeadline(Core& core, psx::frame::FieldCadence cadence) {
    return core.game->pacer.subframeDeadline(core, cadence);
}

}  // namespace psx::game
