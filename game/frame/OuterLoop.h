#pragma once

#include <cstdint>
#include <optional>

#include "game/frame/OuterLoopState.h"

namespace vlm {

// The guest work of the outer loop's states, one operation each; the frame
// boundary performs them over the machine.
class OuterLoopBoundary {
public:
    virtual ~OuterLoopBoundary() = default;
    virtual void initializeFrontEnd() = 0;
    virtual bool stepColdFrontEnd() = 0;
    virtual bool stepIntroMovies() = 0;
    virtual void finishColdFrontEnd() = 0;
    virtual void prepareFrontEnd() = 0;
    virtual std::optional<int> pollFrontEndEvent() = 0;
    virtual void acknowledgeResidentEntry() = 0;
    virtual void finishFrontEndPoll() = 0;
    virtual bool playbackMode() const = 0;
    virtual void setPlaybackMode(bool playback) = 0;
    virtual void selectPlaybackLevel() = 0;
    virtual void selectWarpLevel(std::uint16_t index) = 0;
    virtual bool needsInteractiveSelection() const = 0;
    virtual SelectionStep stepInteractiveSelection() = 0;
    virtual PreparationStep prepareResident() = 0;
    virtual void showMemoryDialog() = 0;
    virtual bool stepMemoryScreen() = 0;
    virtual void beginMemorySelection() = 0;
    virtual void beginLoadSaveSelection() = 0;
    virtual void restartFrontEnd() = 0;
    virtual bool residentActive() const = 0;
    virtual void updateResident() = 0;
    virtual ResidentExit finishResident() = 0;
    virtual std::optional<int> pollLevelTransitionEvent() = 0;
    virtual void shutdown() = 0;
};

// One step of the native replacement of the game's outer loop, once per
// logic frame: the front end, the attract playback, the preparation of a
// level, resident play and the transitions between levels. Once ended it
// makes no further guest call.
void stepOuterLoop(OuterLoopState& state, OuterLoopBoundary& boundary);

}  // namespace vlm
