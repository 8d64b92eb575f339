#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>

#include <cstdint>

#include "psx/present/PixelSize.h"

namespace psx::ui {
class RmlUiLibrary;
}

// The in-game overlay menu of one Game. The overlay work fills it in; until
// then it answers what host input asks of it from plain state: it takes the
// events routed to it (counting them), and it types text or holds the
// player's input only while told to.
class RmlOverlay {
public:
    void event(const SDL_Event*) { ++eventsTaken; }
    bool typingText() const { return typing; }
    bool holdsInput() const { return holding; }
    // Opens the menu at the sink size, once per Game, when the library is up.
    void init(psx::ui::RmlUiLibrary&, psx::present::PixelSize) { initialised = true; }
    // Readies the overlay for one displayed picture.
    void newFrame() {}
    // Draws the shown menu into the pass; nothing while none is shown.
    void recordGpu(SDL_GPUCommandBuffer*, SDL_GPURenderPass*, std::uint32_t /*width*/, std::uint32_t /*height*/) {}

    unsigned eventsTaken = 0;
    bool initialised = false;
    bool typing = false;
    bool holding = false;
};
