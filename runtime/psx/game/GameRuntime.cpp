/*
 * Default bodies for three GameRuntime virtuals: loading the boot executable, taking the present
 * deadline from the frame pacer of the Core's Game, and cutting the picker panel logo out of the
 * frame on screen.
 */
#include "psx/game/GameRuntime.h"

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/logo/DrawnLogo.h"

namespace psx::game {

psx::cpu::PsxExeLoad GameRuntime::admitExecutable(Core& core, std::span<const std::uint8_t> exe) {
    return psx::cpu::loadTopLevelPsxExe(core, exe, "boot executable");
}

std::optional<double> GameRuntime::presentDeadline(Core& core, psx::frame::FieldCadence cadence) {
    // Dereferences core.game without a check; Game's wiring sets it.
    return core.game->pacer.subframeDeadline(core, cadence);
}

std::optional<psx::host::LogoImage> GameRuntime::panelLogo(Core& core) const {
    const std::span<const psx::present::LogoTexture> textures = logoTextures();
    // No logo without textures, without a Game, or when the current picture is not the title's
    // own; showsOwnLogo is consulted only after both of the other checks pass.
    if (textures.empty() || core.game == nullptr || !showsOwnLogo(core)) {
        return std::nullopt;
    }
    const psx::present::FrameRecord* shown = core.game->framePresenter.onScreen().current;
    // Nothing has been presented yet.
    if (shown == nullptr) {
        return std::nullopt;
    }
    return psx::present::drawnLogo(*shown, core.gpu->vram(), textures);
}

}  // namespace psx::game
