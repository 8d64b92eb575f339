#pragma once

class Core;

namespace vlm::fmv {

// The game's movie player in the movie module, played through the
// framework's movie player. Until its override is installed here, the
// game's own routine runs.
class GuestMoviePlayer {
public:
    static void install(Core&) {}
};

}  // namespace vlm::fmv
