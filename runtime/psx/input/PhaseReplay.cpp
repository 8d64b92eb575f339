/*
 * Plays a decoded recording against the phases the title reports. Each next call does one of three
 * things: it delivers the current segment's next mask; it holds neutral while the game has not
 * reached a matching phase or has used up the segment; or it returns nothing once the replay is
 * complete or stalled. Segments are consumed in order, and only neutral-only segments may be
 * skipped. current_, delivered_, run_ and intoRun_ form the cursor, and neutralFrames_ counts
 * waits against stallLimit_ until the next enter.
 */
#include "psx/input/PhaseReplay.h"

#include "keplin/log.h"

namespace psx::input {

namespace {

constinit const keplin::Channel kPadphase{"padphase"};

}  // namespace

// Each segment's frame count and whether it holds a button are worked out once, so findNeutralPath
// and emit never rescan runs; a recording with no segments is complete from the start.
PhaseReplay::PhaseReplay(PadRecording recording, unsigned stallLimit) : stallLimit_(stallLimit) {
    progress_.totalFrames = recording.totalFrames();
    for (PadSegment& segment : std::move(recording).takeSegments()) {
        const std::uint32_t frames = segment.frames();
        const bool holdsButton = segment.inputFramesFrom(0) != 0;
        segments_.push_back({std::move(segment), frames, holdsButton});
    }
    progress_.segments = static_cast<std::uint32_t>(segments_.size());
    if (segments_.empty()) {
        progress_.state = ReplayState::complete;
    }
}

std::optional<std::uint16_t> PhaseReplay::next(std::uint64_t phase) {
    if (!playing()) {
        return std::nullopt;
    }
    if (entered_) {
        if (current().recorded.matches(phase)) {
            if (delivered_ < current().frames) {
                return emit();
            }
            return wait(phase);
        }
        // A false result means the last segment has just closed and the replay is complete, so the
        // caller falls back to live input.
        if (!closeCurrent()) {
            return std::nullopt;
        }
    }
    // This is reached both before the first entry and after a segment closes; the search starts at
    // current_ itself, which is not yet entered.
    if (const std::optional<std::size_t> k = findNeutralPath(phase)) {
        enter(*k);
        return emit();
    }
    return wait(phase);
}

// Example: with segments [A neutral-only, B holding a button, C] and current_ = 0, phase B gives 1
// (A is skipped), and phase C gives nothing, because B's input must not be passed over.
std::optional<std::size_t> PhaseReplay::findNeutralPath(std::uint64_t phase) const {
    for (std::size_t k = current_; k < segments_.size(); ++k) {
        if (segments_[k].recorded.matches(phase)) {
            return k;
        }
        if (segments_[k].holdsButton) {
            return std::nullopt;
        }
    }
    return std::nullopt;
}

bool PhaseReplay::atLastFrame() const {
    return !segments_.empty() && current_ + 1 == segments_.size() && delivered_ == current().frames;
}

// The run_ and intoRun_ cursor steps through the runs: for a run of 2 frames, the first emit
// leaves intoRun_ at 1, and the second moves run_ on and resets intoRun_ to 0.
std::uint16_t PhaseReplay::emit() {
    const std::vector<PadRun>& runs = current().recorded.runs;
    const std::uint16_t mask = runs[run_].mask;
    if (++intoRun_ == runs[run_].frames) {
        ++run_;
        intoRun_ = 0;
    }
    ++delivered_;
    ++progress_.delivered;
    // Completion is marked as soon as the last recorded frame goes out, without waiting for the
    // phase to change.
    if (atLastFrame()) {
        progress_.state = ReplayState::complete;
        keplin::info(kPadphase, "replay COMPLETE: all {} segment(s) consumed, {} of {} recorded frame(s) delivered",
                     progress_.segments, progress_.delivered, progress_.totalFrames);
    }
    return mask;
}

// Neutral is held for up to stallLimit_ calls in all since the last entry. The call after that
// stalls the replay for good and returns nothing.
std::optional<std::uint16_t> PhaseReplay::wait(std::uint64_t phase) {
    if (neutralFrames_ < stallLimit_) {
        ++neutralFrames_;
        return kNeutralMask;
    }
    progress_.state = ReplayState::stalled;
    const Segment& segment = current();
    keplin::error(kPadphase,
                  "replay STALLED at segment {} of {}: the recording {} phase {} ({} recorded frame(s), {} delivered) "
                  "but the game has been in phase {} for {} frame(s). The replay stops driving the pad here, so "
                  "nothing after this point follows the recording",
                  current_ + 1, progress_.segments, entered_ ? "had finished" : "expects",
                  describePhase(segment.recorded.key), segment.frames, delivered_, describePhase(phase),
                  neutralFrames_);
    return std::nullopt;
}

bool PhaseReplay::closeCurrent() {
    const Segment& segment = current();
    // Only frames holding a button are reported as lost; neutral frames cut short by a phase
    // change are not.
    if (const std::uint32_t undelivered = segment.recorded.inputFramesFrom(delivered_); undelivered > 0) {
        keplin::warn(kPadphase,
                     "phase {} (segment {} of {}) ended after {} of {} recorded frame(s); {} recorded frame(s) "
                     "holding a button were never delivered",
                     describePhase(segment.recorded.key), current_ + 1, progress_.segments, delivered_, segment.frames,
                     undelivered);
    }
    if (current_ + 1 < segments_.size()) {
        ++current_;
        delivered_ = 0;
        entered_ = false;
        return true;
    }
    progress_.state = ReplayState::complete;
    keplin::info(kPadphase, "replay COMPLETE: the last phase ended; {} of {} recorded frame(s) delivered",
                 progress_.delivered, progress_.totalFrames);
    return false;
}

// Moves the cursor to the start of segment k and logs any neutral-only segments skipped to reach
// it. neutralFrames_ is reported before it is reset, so the log shows how long the game was waited
// for.
void PhaseReplay::enter(std::size_t k) {
    if (k > current_) {
        keplin::info(kPadphase,
                     "{} neutral-only segment(s) before segment {} were never observed; they held no input, so "
                     "nothing recorded was lost",
                     k - current_, k + 1);
    }
    current_ = k;
    delivered_ = 0;
    run_ = 0;
    intoRun_ = 0;
    entered_ = true;
    const Segment& segment = current();
    if (neutralFrames_ > 0) {
        keplin::info(kPadphase, "entered phase {} (segment {} of {}) after holding neutral input for {} frame(s)",
                     describePhase(segment.recorded.key), k + 1, progress_.segments, neutralFrames_);
    }
    keplin::debug(kPadphase, "segment {} of {}: phase {}, {} recorded frame(s)", k + 1, progress_.segments,
                  describePhase(segment.recorded.key), segment.frames);
    neutralFrames_ = 0;
}

}  // namespace psx::input
