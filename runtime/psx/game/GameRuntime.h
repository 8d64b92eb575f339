#pragma once

class Core;

namespace psx::audio {
class AudioProcessor;
}

namespace psx::game {

// The interface a title implements; the title runtime's issue adds its
// operations in their fixed order.
class GameRuntime {
public:
    virtual ~GameRuntime() = default;

    // The title's processor of each field's audio, or none.
    virtual psx::audio::AudioProcessor* audio(Core&) const { return nullptr; }
};

}  // namespace psx::game
