#pragma once

class Game;

namespace psx::debug {

// Pokes, screenshots and dumps at configured pad frames. The diagnostics work
// fills it in; until then a pad frame passes with nothing probed.
class PadFrameProbes {
public:
    void service(Game&, unsigned) {}
};

}  // namespace psx::debug
