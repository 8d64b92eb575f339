#pragma once

#include <cstdint>
#include <vector>

#include "game/overlay/OverlaySlot.h"

class Core;

namespace vlm {

// The code modules the game loads into its two windows: the level window and
// the front-end window. Each load of a known module into a window is
// checked against the disc by its size and, when pinned, its digest, then
// against the guest's copy, and registered as the window's code image, so
// that the overrides inside a module apply only while that very module is
// resident.
class OverlayImages {
public:
    // The retail modules.
    OverlayImages();
    OverlayImages(std::vector<OverlayModule> levelModules, std::vector<OverlayModule> frontEndModules);

    // "overlay-image-loader" over the game's module loader.
    static void installLoadObserver(Core& core);
    // The slot whose window starts at the base, the level slot first.
    OverlaySlot* slotAt(std::uint32_t base);

private:
    OverlaySlot level;
    OverlaySlot frontEnd;
};

}  // namespace vlm
