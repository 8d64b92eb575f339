#pragma once

#include "game/debug/DebugMenu.h"
#include "psx/game/GameRuntime.h"

namespace vlm {

// The title's runtime. The title port fills it in; until then it offers its
// debug menu and host facts and installs no overrides and no frame driver,
// so a boot stops where the frame loop first needs one.
class Runtime final : public psx::game::GameRuntime {
public:
    void registerOverrides(Game&) override {}
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }
    const psx::game::HostIdentity* hostIdentity() const override;
    std::optional<psx::gpu::PacketPoolExtent> packetPool(Core& core) const override;

private:
    DebugMenu menu;
};

}  // namespace vlm
