#pragma once

class Core;

namespace vlm {

// The game's object cull and screen rectangle, widened while a wide picture
// is made. Until its overrides are installed here, the game culls to the
// console's screen.
class ResidentWidescreenCull {
public:
    static void install(Core&) {}
};

}  // namespace vlm
