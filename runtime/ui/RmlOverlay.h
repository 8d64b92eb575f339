#pragma once

#include <SDL3/SDL_events.h>

// The in-game overlay menu of one Game. The overlay work fills it in; until
// then it answers what host input asks of it from plain state: it takes the
// events routed to it (counting them), and it types text or holds the
// player's input only while told to.
class RmlOverlay {
public:
    void event(const SDL_Event*) { ++eventsTaken; }
    bool typingText() const { return typing; }
    bool holdsInput() const { return holding; }
    // Readies the overlay for one displayed picture.
    void newFrame() {}

    unsigned eventsTaken = 0;
    bool typing = false;
    bool holding = false;
};
