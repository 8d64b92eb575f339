#pragma once

class Core;

namespace vlm {

// The game's memory-card screen in the memory module, run natively. Until
// its override is installed here, the game's own routine runs.
class MemoryScreen {
public:
    void install(Core&) {}
};

}  // namespace vlm
