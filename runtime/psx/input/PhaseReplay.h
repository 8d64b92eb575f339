#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "psx/input/PadRecording.h"

namespace psx::input {

enum class ReplayState : std::uint8_t {
    playing = 0,
    complete = 1,
    stalled = 2
};

struct ReplayProgress {
    ReplayState state = ReplayState::playing;
    std::uint32_t segments = 0;
    std::uint64_t totalFrames = 0;
    std::uint64_t delivered = 0;
};

// Plays a recording back against a running game one pad frame at a time.
// Each segment plays only while the game reports its phase; between
// segments the pad is held neutral until the game reaches the next one, and
// a game that never gets there stalls the replay after the stall limit of
// neutral frames. A segment that holds no button may be passed over when the
// game shows a later segment's phase; one that holds a button never is.
// Once complete or stalled the replay no longer drives the pad.
class PhaseReplay {
public:
    static constexpr unsigned kDefaultStallLimit = 3600;

    explicit PhaseReplay(PadRecording recording, unsigned stallLimit = kDefaultStallLimit);

    // The mask for this pad frame; none once the replay no longer drives the pad.
    std::optional<std::uint16_t> next(std::uint64_t phase);
    bool playing() const { return progress_.state == ReplayState::playing; }
    // From the current segment on, the first that matches the phase, passing
    // only over segments that hold no button.
    std::optional<std::size_t> findNeutralPath(std::uint64_t phase) const;
    // The current segment is the last and all its frames were delivered.
    bool atLastFrame() const;
    const ReplayProgress& progress() const { return progress_; }

private:
    struct Segment {
        PadSegment recorded;
        std::uint32_t frames;
        bool holdsButton;
    };

    std::uint16_t emit();
    std::optional<std::uint16_t> wait(std::uint64_t phase);
    // False when closing the last segment completed the replay.
    bool closeCurrent();
    void enter(std::size_t k);
    Segment& current() { return segments_[current_]; }
    const Segment& current() const { return segments_[current_]; }

    std::vector<Segment> segments_;
    unsigned stallLimit_;
    ReplayProgress progress_;
    std::size_t current_ = 0;
    std::uint32_t delivered_ = 0;  // frames delivered from the current segment
    bool entered_ = false;
    std::uint32_t neutralFrames_ = 0;
    // Where delivered_ falls in the current segment's runs, so a frame costs
    // no walk over the runs before it.
    std::size_t run_ = 0;
    std::uint32_t intoRun_ = 0;
};

}  // namespace psx::input
