#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "psx/input/PadRecording.h"
#include "psx/input/PadRecordingWriter.h"
#include "psx/input/PadSessionConfig.h"
#include "psx/input/PhaseReplay.h"

namespace psx::input {

// The machine's pad session, consulted once per pad frame. It records every
// mask delivered to controller 1, keyed by the title's input phase, in
// memory and frame by frame into a recording file (the sink); it can replay
// a recording in place of live input; and it can resume a recorded session:
// replay it as fast as the machine runs, then hand control to the player
// where the recording ends. No failure of the session stops the run.
//
// By default a windowed run without paths records to
// "scratch/bin/pad_session.pad" and keeps the five sessions before it as
// "scratch/bin/pad_session.1.pad" (newest) to ".5.pad". Main thread only.
class PadRecordReplay {
public:
    static constexpr const char* kDefaultSink = "scratch/bin/pad_session.pad";
    static constexpr unsigned kKeptSessions = 5;
    // A replay file larger than this is refused before it is read.
    static constexpr std::uintmax_t kMaxReplayBytes = std::uintmax_t{256} << 20;

    // Once, on the first pad frame.
    void configure(const PadSessionConfig& config);
    bool configured() const { return configured_; }

    // The mask to deliver for this pad frame.
    std::uint16_t service(std::uint64_t phase, std::uint16_t liveMask);

    // The first `frames` frames of the session (0: all) as a recording file,
    // written beside the path and renamed over it. False with the cause in
    // `error` (and in the log when the file cannot be written) for a null
    // path, an empty session or a file that cannot be written.
    bool saveRecording(const char* path, std::uint64_t frames, std::string& error) const;

    bool replayPending() const { return replay_ != nullptr && replay_->playing(); }
    // While resuming: unpaced, muted and with movies uncapped.
    bool fastForwarding() const { return resuming_ && replayPending(); }
    std::uint64_t totalFrames() const { return recording_.totalFrames(); }
    // The index of the current pad frame; 0 before the first.
    std::uint32_t frameIndex() const { return padFrames_ > 0 ? padFrames_ - 1 : 0; }
    // The card image as it was when the session was configured; empty without one.
    const std::vector<std::uint8_t>& startCard() const { return startCard_; }
    const PadRecording& recording() const { return recording_; }

private:
    std::string chooseReplayPath(const PadSessionConfig& config);
    void loadReplay(const std::string& path);
    void openSink(const PadSessionConfig& config, const std::string& replayPath);
    void checkTitleDeclaresPhase(std::uint64_t phase);
    const char* intent() const { return resuming_ ? "resume" : "replay"; }

    bool configured_ = false;
    PadRecording recording_;
    std::vector<std::uint8_t> startCard_;
    std::unique_ptr<PadRecordingWriter> sink_;
    std::unique_ptr<PhaseReplay> replay_;
    bool replayKeyed_ = false;
    bool resuming_ = false;
    bool handedOver_ = false;
    bool phaseChecked_ = false;
    std::uint32_t padFrames_ = 0;
};

}  // namespace psx::input
