#pragma once

#include <cstdint>

#include "game/frame/FrameCallState.h"
#include "game/frame/ResidentFrameBoundary.h"

class Core;

namespace vlm {

class DrawReplay;

// The resident frame's operations over one machine, made on the stack for
// each frame-driver step.
class CoreFrameBoundary final : public ResidentFrameBoundary {
public:
    CoreFrameBoundary(Core& core, FrameCallState& calls, DrawReplay& replay)
        : core(core), calls(calls), replay(replay) {}

    int displayFieldQuota() const override;
    void beginLogicFrame(std::uint32_t frame) override;
    void sampleInput() override;
    void tickDisplayField() override;
    void serviceDeferredDisplay() override;
    void updateResidentGame() override;
    void advanceAudio() override;
    void present(int fields) override;

private:
    Core& core;
    FrameCallState& calls;
    DrawReplay& replay;
    int fields = 0;  // display fields ticked in this frame
};

}  // namespace vlm
