#pragma once

#include <cstdint>
#include <optional>

#include "game/execution/FieldCall.h"
#include "game/frame/OuterLoopState.h"

class Core;

namespace vlm {

// Starts a level: the game's level start, then its play loop's entry up to
// the loop's first field barrier, each a call that may span display fields.
// From there the native loop drives the resident updates itself.
struct ResidentPreparation {
    // One logic frame of the preparation; a level start that fails stays made.
    PreparationStep step(Core& core, std::uint32_t levelId, int playbackMode);

    std::optional<FieldCall> levelStart;
    std::optional<FieldCall> playLoopEntry;
};

}  // namespace vlm
