#pragma once

#include <cstdint>
#include <optional>

#include "game/execution/FieldCall.h"

class Core;

namespace vlm {

// Starts a level: the game's level start, then its play loop's entry up to
// the loop's first field barrier, each a call that may span display fields.
struct ResidentPreparation {
    std::optional<FieldCall> levelStart;
    std::optional<FieldCall> playLoopEntry;
};

}  // namespace vlm
