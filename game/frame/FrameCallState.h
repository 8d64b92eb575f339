#pragma once

#include <cstdint>

#include "game/execution/FieldCall.h"
#include "game/frame/OuterLoopState.h"
#include "game/frame/ResidentPreparation.h"

class Core;

namespace vlm {

// What the front end's selection step is doing.
enum class SelectionMode : std::uint8_t {
    none = 0,
    queuedScreen = 1,  // a selection screen runs before the level is prepared
    memoryCard = 2,
    loadSave = 3,
};

// The frame driver's outer-loop state and the guest calls that span display
// fields, kept from one host turn to the next.
struct FrameCallState {
    explicit FrameCallState(Core& core) : core(core) {}

    // The call the front end, the selections, the memory screens and the
    // level transition share: at most one of them runs at a time.
    FieldCall& fieldCall() { return frontEndCall; }

    Core& core;
    OuterLoopState outerLoop;
    ResidentPreparation preparation;
    FieldCall frontEndCall;
    std::uint32_t introStep = 0;
    SelectionMode selectionMode = SelectionMode::none;
    std::uint32_t queuedScreen = 0;
};

}  // namespace vlm
