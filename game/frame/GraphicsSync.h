#pragma once

#include <cstdint>

class Core;

namespace vlm {

// The game's graphics set-up, shutdown and field barrier, done without
// waiting on the guest's vertical sync: the set-up and shutdown through the
// game's own graphics-library routines, the barrier by running the game's
// deferred field service for the fields that passed and, inside a guest call
// that spans fields, by handing the host turn back to the frame driver.
class GraphicsSync {
public:
    // "graphics-init", "resident-graphics-init", "graphics-shutdown" and "field-barrier".
    static void install(Core& core);
};

// Runs the game's deferred field service for `fields` display fields and
// requires it to acknowledge the request.
void publishFieldBarrier(Core& core, std::uint32_t fields);

}  // namespace vlm
