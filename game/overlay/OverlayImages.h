#pragma once

class Core;

namespace vlm {

// The overlay modules the game loads into its two code windows, recognised
// and registered as code images. Until the loader is watched here, no
// module is registered.
class OverlayImages {
public:
    static void installLoadObserver(Core&) {}
};

}  // namespace vlm
