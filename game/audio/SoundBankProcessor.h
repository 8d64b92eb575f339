#pragma once

class Core;

namespace vlm::audio {

// The game's sound-bank processing, done within one host step. Until its
// override is installed here, the game's own routine runs.
class SoundBankProcessor {
public:
    static void install(Core&) {}
};

}  // namespace vlm::audio
