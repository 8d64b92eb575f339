#pragma once

#include <cstdint>

// The loopback debug server of one Game. The debug-tools work fills it in;
// until then it keeps the pause state that the host's hotkeys drive.
class Core;

class DbgServer {
public:
    // Blocks while a debug pause is in force; the pause itself comes with the debug tools.
    void honourPause(Core&) {}
    // Runs at most one pending debug command line.
    void service(Core&) {}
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
