#pragma once

class Core;

namespace vlm::fmv {

// The game's movie player in the movie module, played through the
// framework's movie player one picture per logic frame: between pictures the
// guest call that runs it yields, and the outer loop resumes it next frame.
class GuestMoviePlayer {
public:
    // "guest-movie-player", keyed to the movie module's code image.
    static void install(Core& core);
};

}  // namespace vlm::fmv
