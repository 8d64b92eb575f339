#pragma once

class Core;

namespace vlm {

// The game's static and rigid mesh routines, drawn natively when a call's
// plan holds. Until their overrides are installed here, the game's own
// routines run.
class MeshSubmitters {
public:
    static void install(Core&) {}
};

}  // namespace vlm
