#include "psx/game/GameRuntime.h"

namespace psx::game {

psx::cpu::PsxExeLoad GameRuntime::admitExecutable(Core& core, std::span<const std::uint8_t> exe) {
    return psx::cpu::loadTopLevelPsxExe(core, exe, "boot executable");
}

}  // namespace psx::game
