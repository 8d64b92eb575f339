#pragma once

class Core;

namespace vlm {

// The game's static and rigid mesh routines, drawn natively when a call's
// plan holds; a call the plan refuses runs the game's own routine before any
// guest byte has changed.
class MeshSubmitters {
public:
    static void install(Core& core);
};

}  // namespace vlm
