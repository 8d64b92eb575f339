/*
 * Tests a replay that plays recorded pad masks back keyed by the game's phase. A recording is a
 * run of (phase key, mask) frames, and each run under one key forms a segment. Each next(phase)
 * call returns the recorded mask to send for that frame, kNeutralMask while it waits for a phase,
 * or nullopt once the replay has completed or stalled. The helpers build recordings from segments
 * and call next() for many frames, and LogCapture checks the exact lines the replay logs when it
 * completes, stalls, enters a phase or passes over segments.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <vector>

#include "psx/input/PhaseReplay.h"
#include "support/log_capture.h"

namespace {

using psx::input::kAnyPhase;
using psx::input::kNeutralMask;
using psx::input::PadRecording;
using psx::input::PhaseReplay;
using psx::input::ReplayState;
using Masks = std::vector<std::optional<std::uint16_t>>;

// Two distinct masks that differ from kNeutralMask, so the replay counts a frame that holds either
// of them as a button press.
constexpr std::uint16_t kCross = 0xBFFF;
constexpr std::uint16_t kUp = 0xFFEF;
// Phase keys; the replay's log prints them in lowercase hex, so kA appears as 0xa.
constexpr std::uint64_t kA = 0xA;
constexpr std::uint64_t kB = 0xB;
constexpr std::uint64_t kC = 0xC;

// One segment: the masks recorded, in order, while the game was in phase `key`.
struct Segment {
    std::uint64_t key;
    std::vector<std::uint16_t> masks;
};

// Appends every mask of every segment in the given order, tagging each frame with its segment's
// key; a recording of {kA, 2 masks}, {kB, 1 mask} reports itself as 2 segments and 3 frames.
PadRecording recordingOf(const std::vector<Segment>& segments) {
    PadRecording recording;
    for (const Segment& segment : segments) {
        for (const std::uint16_t mask : segment.masks) {
            recording.append({segment.key, mask});
        }
    }
    return recording;
}

// Calls next() with the same phase for `frames` frames and keeps every result, including nullopt
// once the replay has stopped.
Masks play(PhaseReplay& replay, std::uint64_t phase, int frames) {
    Masks masks;
    for (int i = 0; i < frames; ++i) {
        masks.push_back(replay.next(phase));
    }
    return masks;
}

// A kAnyPhase segment matches whatever phase is passed, so its three frames go out over three
// different phases.
TEST(PhaseReplay, UnkeyedRecordingPlaysFromTheFirstFrameWhateverThePhaseAndCompletesOnItsLast) {
    PhaseReplay replay(recordingOf({{kAnyPhase, {kCross, kCross, kUp}}}));
    testsupport::LogCapture log;
    EXPECT_EQ(replay.next(kA), kCross);
    EXPECT_EQ(replay.next(kB), kCross);
    EXPECT_TRUE(replay.playing());
    EXPECT_EQ(replay.next(kC), kUp);
    // playing() turns false on the very call that delivers the last recorded frame, not one call
    // later.
    EXPECT_FALSE(replay.playing());
    EXPECT_EQ(replay.progress().state, ReplayState::complete);
    EXPECT_TRUE(
        log.contains("[padphase] replay COMPLETE: all 1 segment(s) consumed, 3 of 3 recorded frame(s) delivered"));
    // A finished replay returns nullopt, not neutral, so the caller knows to stop driving the pad.
    EXPECT_EQ(replay.next(kA), std::nullopt);
    EXPECT_FALSE(PhaseReplay(PadRecording{}).playing()) << "a recording without segments starts complete";
}

// With no limit given, the replay waits 3600 frames: each of those returns neutral, and call 3601
// returns nullopt and marks the replay stalled.
TEST(PhaseReplay, AGameThatNeverShowsThePhaseGetsNeutralUntilTheStallLimit) {
    PhaseReplay replay(recordingOf({{kA, {kCross}}}));
    testsupport::LogCapture log;
    const Masks held = play(replay, kB, 3600);
    EXPECT_EQ(held, Masks(3600, kNeutralMask));
    EXPECT_EQ(replay.next(kB), std::nullopt);
    EXPECT_EQ(replay.progress().state, ReplayState::stalled);
    EXPECT_TRUE(log.contains(
        "[padphase:error] replay STALLED at segment 1 of 1: the recording expects phase 0xa (1 recorded frame(s), 0 "
        "delivered) but the game has been in phase 0xb for 3600 frame(s). The replay stops driving the pad here, so "
        "nothing after this point follows the recording"));
    // A stall is final: even the expected phase showing up later does not resume playback.
    EXPECT_EQ(replay.next(kA), std::nullopt) << "a stalled replay never drives the pad again";
}

// The second constructor argument is the stall limit. Traced: phase A delivers kCross and kUp,
// three more frames in A return neutral, and the first frame in B delivers B's only frame,
// completing the replay.
TEST(PhaseReplay, AFinishedSegmentHoldsNeutralUntilTheNextPhaseWithinTheLimit) {
    PhaseReplay replay(recordingOf({{kA, {kCross, kUp}}, {kB, {kUp}}}), 10);
    testsupport::LogCapture log;
    EXPECT_EQ(play(replay, kA, 5), (Masks{kCross, kUp, kNeutralMask, kNeutralMask, kNeutralMask}));
    EXPECT_EQ(replay.next(kB), kUp);
    EXPECT_TRUE(
        log.contains("[padphase] entered phase 0xb (segment 2 of 2) after holding neutral input for 3 frame(s)"));
    EXPECT_FALSE(replay.playing());

    // With a limit of 3, the fourth frame after segment 1 is used up returns nullopt, and the
    // stall message names the phase that had finished rather than one still awaited.
    PhaseReplay stalls(recordingOf({{kA, {kCross}}, {kB, {kUp}}}), 3);
    EXPECT_EQ(play(stalls, kA, 5), (Masks{kCross, kNeutralMask, kNeutralMask, kNeutralMask, std::nullopt}));
    EXPECT_TRUE(
        log.contains("segment 1 of 2: the recording had finished phase 0xa (1 recorded frame(s), 1 delivered)"));
}

// Segment A has 4 frames but only 1 is delivered before phase B arrives; of the 3 undelivered
// (kCross, neutral, kUp) only the 2 non-neutral ones count in the warning.
TEST(PhaseReplay, ASegmentLeftEarlyWarnsOnlyAboutPressesNeverDelivered) {
    PhaseReplay presses(recordingOf({{kA, {kCross, kCross, kNeutralMask, kUp}}, {kB, {kUp}}}));
    testsupport::LogCapture log;
    EXPECT_EQ(presses.next(kA), kCross);
    EXPECT_EQ(presses.next(kB), kUp);
    EXPECT_TRUE(
        log.contains("[padphase:warn] phase 0xa (segment 1 of 2) ended after 1 of 4 recorded frame(s); 2 "
                     "recorded frame(s) holding a button were never delivered"));

    // Here the undelivered frames are both neutral, so leaving early loses no press and no warning
    // is logged.
    PhaseReplay neutralTail(recordingOf({{kA, {kCross, kNeutralMask, kNeutralMask}}, {kB, {kUp}}}));
    testsupport::LogCapture quiet;
    EXPECT_EQ(neutralTail.next(kA), kCross);
    EXPECT_EQ(neutralTail.next(kB), kUp);
    EXPECT_EQ(quiet.count("[padphase:warn]"), 0u);

    PhaseReplay last(recordingOf({{kA, {kCross, kUp}}}));
    EXPECT_EQ(last.next(kA), kCross);
    // kB is not in this recording; leaving the last segment's phase completes the replay on that
    // same call instead of waiting.
    EXPECT_EQ(last.next(kB), std::nullopt) << "leaving the last phase completes the replay";
    EXPECT_TRUE(quiet.contains("[padphase] replay COMPLETE: the last phase ended; 1 of 2 recorded frame(s) delivered"));
}

// findNeutralPath(kC) yields 2 for segment 3, which sits behind two segments made only of neutral
// frames; next(kC) then jumps straight to segment 3's first frame.
TEST(PhaseReplay, OnlySegmentsWithoutAButtonArePassedOver) {
    const auto recording = [] {
        return recordingOf({{kA, {kNeutralMask, kNeutralMask}}, {kB, {kNeutralMask}}, {kC, {kCross}}});
    };
    PhaseReplay passes(recording());
    testsupport::LogCapture log;
    EXPECT_EQ(passes.findNeutralPath(kC), 2u);
    EXPECT_EQ(passes.next(kC), kCross);
    EXPECT_TRUE(
        log.contains("[padphase] 2 neutral-only segment(s) before segment 3 were never observed; they held "
                     "no input, so nothing recorded was lost"));

    // Segment 1 holds kUp, so no neutral path to kB exists, and the replay holds neutral in phase
    // B until phase A shows up, then plays in order.
    PhaseReplay waits(recordingOf({{kA, {kUp}}, {kB, {kCross}}}));
    EXPECT_EQ(waits.findNeutralPath(kB), std::nullopt);
    EXPECT_EQ(play(waits, kB, 2), (Masks{kNeutralMask, kNeutralMask})) << "segment 1 holds a button: wait for it";
    EXPECT_EQ(waits.next(kA), kUp);
    EXPECT_EQ(waits.next(kB), kCross);
}

}  // namespace
