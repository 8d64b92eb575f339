#pragma once

#include "game/debug/DebugMenu.h"
#include "game/input/InputPhase.h"
#include "psx/cd/GuestInterruptLibcd.h"
#include "psx/game/GameRuntime.h"
#include "psx/hle/StockDmaCallbacks.h"
#include "psx/hle/StockLibgpu.h"
#include "psx/hle/StockLibgte.h"
#include "psx/hle/StockVSync.h"
#include "psx/input/StockPadBuffers.h"

namespace vlm {

// The title's runtime, shared by every Game of the process and constant
// after construction: every Game gets its own Session and FrameDriver from
// it, and all mutable title state lives there.
class Runtime final : public psx::game::GameRuntime {
public:
    Runtime();

    // The executable's start-up natively, then main's synchronous prefix.
    void startProgram(Core& core) override;
    // Binds the SDK copies and installs every title override, in a fixed order.
    void registerOverrides(Game& game) override;
    std::unique_ptr<psx::game::TitleSessionState> createSession(Game& game) override;
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game& game) override;
    void deliverPad(Core& core, const psx::input::PadDelivery& delivery) override;
    std::optional<psx::gpu::PacketPoolExtent> packetPool(Core& core) const override;
    bool interpolates() const override { return true; }
    psx::present::InBetweenSource* replayFrame(Core& core) override;
    bool sealedFrameIsCut(Core& core) const override;
    const psx::present::GuestWidescreenProjection* guestWidescreenProjection() const override;
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }
    int inputPhase(Core& core) const override;
    psx::state::NativeStatePort* nativeState(Core& core) const override;
    // The in-betweens' run-end lines: intervals replayed and what paired.
    void reportRun(Core& core) const override;
    const psx::game::HostIdentity* hostIdentity() const override;

private:
    DebugMenu menu;
    psx::hle::StockLibgte libgte;
    psx::hle::StockVSync sync;
    psx::hle::StockLibgpu libgpu;
    psx::hle::StockDmaCallbacks dmaCallbacks;
    psx::cd::GuestInterruptLibcd libcd;
    psx::input::StockPadBuffers buffers;
    InputPhase phase;
};

}  // namespace vlm
