#pragma once

#include <cstdint>
#include <string_view>

namespace psx::game {

// A title's audio: its processing of each display field's mixed output and
// the tracks its sound test plays. Every operation does nothing by default.
class TitleAudio {
public:
    virtual ~TitleAudio() = default;
    // May change the interleaved left, right frames in place before they are
    // measured, captured and played.
    virtual void process(std::int16_t* /*frames*/, int /*count*/) {}
    // What plays now; empty when nothing plays.
    virtual std::string_view playing() const { return {}; }
    virtual int trackCount() const { return 0; }
    virtual std::string_view trackName(int /*track*/) const { return {}; }
    // Starts a track; -1 stops playback.
    virtual void play(int /*track*/) {}
};

}  // namespace psx::game
