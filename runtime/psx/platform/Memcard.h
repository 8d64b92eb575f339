#pragma once

class Core;
class Game;

// The memory card in slot 1. The BIOS forwards its card calls here: the file
// calls of device "bu", the raw frame calls and the card status calls. The
// memory-card issue fills it in; until then no card call is served.
class Memcard {
public:
    // Whether the A0 or B0 call `fn` was served.
    bool dispatchBiosA0(unsigned fn, Core& core) {
        (void)fn;
        (void)core;
        return false;
    }
    bool dispatchBiosB0(unsigned fn, Core& core) {
        (void)fn;
        (void)core;
        return false;
    }

    Game* game = nullptr;
};
