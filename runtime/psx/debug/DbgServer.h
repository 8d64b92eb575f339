#pragma once

#include <cstdint>

// The loopback debug server of one Game. The debug-tools work fills it in;
// until then it keeps the pause state that the host's hotkeys drive.
class DbgServer {
public:
    void togglePause() {
        paused = !paused;
        stepCredit = 0;
    }
    // Freezes the game after n more fields.
    void addStep(std::int32_t n) {
        paused = true;
        stepCredit += n;
    }

    bool paused = false;
    std::int32_t stepCredit = 0;
};
