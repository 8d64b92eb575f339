#pragma once

class Core;

namespace vlm {

// The game's main, done natively: its synchronous prefix (library and
// graphics initialisation) right after the start-up code, and its overlay
// initialisation as the first step of the native outer loop, one guest call
// at a time. The game's main itself never runs.
class GuestMainBoot {
public:
    // Once, with the registers as the start-up left them for the call of main.
    static void initialize(Core& core);
    // Once, in the outer loop's first step.
    static void finishOverlayInitialization(Core& core);
};

}  // namespace vlm
