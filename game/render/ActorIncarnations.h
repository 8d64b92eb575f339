#pragma once

class Core;

namespace vlm {

// Counts the game's actor resets, so that a reset actor is not blended into
// an in-between. Until its override is installed here, no reset is counted.
class ActorIncarnations {
public:
    void install(Core&) {}
};

}  // namespace vlm
