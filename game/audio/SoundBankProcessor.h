#pragma once

class Core;

namespace vlm::audio {

// The game's sound-bank processing, run to its end within one host step
// however many host turns it takes, so that no field waits on it.
class SoundBankProcessor {
public:
    // "sound-bank-processor".
    static void install(Core& core);
};

}  // namespace vlm::audio
