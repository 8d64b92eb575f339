#pragma once

#include <cstdint>
#include <string_view>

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

// Runs the game's deferred field service for `fields` display fields as a
// call that returns to `returnAddress`; false when the service left its
// request unacknowledged. The frame driver's own field and the barrier both
// come here.
bool runDeferredFieldService(Core& core, std::uint32_t fields, std::uint32_t returnAddress, std::string_view owner);

// Runs the game's deferred field service for `fields` display fields, the
// guest registers kept, and requires it to acknowledge the request.
void publishFieldBarrier(Core& core, std::uint32_t fields);

}  // namespace vlm
