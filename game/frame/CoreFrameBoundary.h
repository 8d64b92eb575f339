#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

#include "game/frame/FrameCallState.h"
#include "game/frame/OuterLoop.h"
#include "game/frame/ResidentFrameBoundary.h"

class Core;

namespace vlm {

class DrawReplay;

// The resident frame's operations and the outer loop's guest work over one
// machine, made on the stack for each frame-driver step.
class CoreFrameBoundary final : public ResidentFrameBoundary, public OuterLoopBoundary {
public:
    CoreFrameBoundary(Core& core, FrameCallState& calls, DrawReplay& replay)
        : core(core), calls(calls), replay(replay) {}

    // The resident frame.
    int displayFieldQuota() const override;
    void beginLogicFrame(std::uint32_t frame) override;
    void sampleInput() override;
    void tickDisplayField() override;
    void serviceDeferredDisplay() override;
    void updateResidentGame() override;
    void advanceAudio() override;
    void present(int fields) override;

    // The outer loop.
    void initializeFrontEnd() override;
    bool stepColdFrontEnd() override;
    bool stepIntroMovies() override;
    void finishColdFrontEnd() override;
    void prepareFrontEnd() override;
    std::optional<int> pollFrontEndEvent() override;
    void acknowledgeResidentEntry() override;
    void finishFrontEndPoll() override;
    bool playbackMode() const override;
    void setPlaybackMode(bool playback) override;
    void selectPlaybackLevel() override;
    void selectWarpLevel(std::uint16_t index) override;
    bool needsInteractiveSelection() const override;
    SelectionStep stepInteractiveSelection() override;
    PreparationStep prepareResident() override;
    void showMemoryDialog() override;
    bool stepMemoryScreen() override;
    void beginMemorySelection() override;
    void beginLoadSaveSelection() override;
    void restartFrontEnd() override;
    bool residentActive() const override;
    void updateResident() override;
    ResidentExit finishResident() override;
    std::optional<int> pollLevelTransitionEvent() override;
    void shutdown() override;

    // The game's asset and memory dispatcher, run to its return.
    void callMemoryDispatcher(std::uint32_t a0, std::uint32_t a1, std::string_view owner);

private:
    std::uint32_t levelId(std::uint16_t index) const;
    bool bootCountdownFinished() const;
    std::uint32_t runToReturn(std::uint32_t routine, std::span<const std::uint32_t> arguments = {});
    void runFinite(std::uint32_t routine, std::string_view owner, std::span<const std::uint32_t> arguments = {},
                   std::uint32_t turnCap = 64);
    void prepareMemoryState(std::string_view preparation, std::string_view commit);
    // Begins the front-end call unless it is pending; `spansFields`: the game's
    // field barrier inside it ends the host turn.
    void beginFrontEndCall(std::uint32_t routine, std::span<const std::uint32_t> arguments, std::string_view owner,
                           bool spansFields = true);
    // The front-end call's step; true when it returned.
    bool advanceFrontEndCall();
    void beginSelectionCall();
    ResidentExit finishSequenceMemory();
    ResidentExit finishSequenceScreen(std::uint32_t level);
    std::uint32_t word(std::uint32_t address) const;
    std::int16_t half(std::uint32_t address) const;
    void storeWord(std::uint32_t address, std::uint32_t value);
    void storeHalf(std::uint32_t address, std::uint16_t value);

    Core& core;
    FrameCallState& calls;
    DrawReplay& replay;
    int fields = 0;  // display fields ticked in this frame
};

}  // namespace vlm
