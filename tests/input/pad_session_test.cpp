/*
 * Tests PadRecordReplay sessions end to end. configure takes a PadSessionConfig (window shown,
 * card snapshot, and record, replay and resume paths). service is then called once per pad frame
 * with the title's input phase and the live mask, and it returns the mask the title should see.
 * The cases cover which configurations open a recording sink on disk, how the default sink rotates
 * older sessions, when a replay or resume is refused and the run goes on with live input, and how
 * a resume fast-forwards through its recording before handing control back. Each case switches the
 * working directory into its own scratch directory, so relative paths and the default sink land
 * there.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "psx/input/PadRecordReplay.h"
#include "support/files.h"
#include "support/log_capture.h"

namespace {

using psx::input::CardIdentity;
using psx::input::CardSnapshot;
using psx::input::kAnyPhase;
using psx::input::kNeutralMask;
using psx::input::PadRecording;
using psx::input::PadRecordReplay;
using psx::input::PadSessionConfig;
namespace fs = std::filesystem;

constexpr std::uint16_t kCross = 0xBFFF;
constexpr std::uint16_t kStart = 0xFFF7;
constexpr std::uint64_t kMenu = 0x1;
constexpr std::uint64_t kPlay = 0x2;
constexpr const char* kDefault = PadRecordReplay::kDefaultSink;

// Builds a 16-byte card image filled with one value and identifies it by its SHA-256, so cards
// with different fills do not match.
CardSnapshot cardOf(std::uint8_t fill) {
    CardSnapshot card;
    card.bytes.assign(16, fill);
    card.identity = {CardIdentity::kSha256, keplin::content::sha256(card.bytes)};
    return card;
}

// Every case runs in a directory of its own: the default sink writes under "scratch/bin" there.
class PadSession : public ::testing::Test {
protected:
    // Relative paths in every config, and the default sink, resolve against the scratch directory;
    // the destructor restores the previous directory so that later tests are unaffected.
    PadSession() { fs::current_path(dir.path()); }
    ~PadSession() override { fs::current_path(home); }

    // The window is shown and no path is set, and that alone makes the session record to the
    // default sink; the snapshot lambda holds its own copy of the card.
    PadSessionConfig config(CardSnapshot card = cardOf(1)) {
        PadSessionConfig c;
        c.windowShown = true;
        c.cardSnapshot = [card] { return card; };
        return c;
    }

    // A session that services the frames as {phase, live mask} and ends.
    static std::vector<std::uint16_t> run(const PadSessionConfig& c,
                                          const std::vector<std::pair<std::uint64_t, std::uint16_t>>& frames,
                                          PadRecordReplay* keep = nullptr) {
        PadRecordReplay local;
        // Callers pass keep when they need to inspect the session after the frames; otherwise a
        // local session is used and destroyed on return.
        PadRecordReplay& session = keep != nullptr ? *keep : local;
        session.configure(c);
        std::vector<std::uint16_t> delivered;
        for (const auto& [phase, live] : frames) {
            // Each returned mask is what the title would see, whether it came from live input or
            // from a replay.
            delivered.push_back(session.service(phase, live));
        }
        return delivered;
    }

    static std::vector<std::pair<std::uint64_t, std::uint16_t>> repeat(std::uint64_t phase, std::uint16_t mask,
                                                                       int count) {
        return std::vector(static_cast<std::size_t>(count), std::pair{phase, mask});
    }

    void put(const fs::path& name, const std::vector<std::uint8_t>& bytes) {
        testsupport::writeBytes(dir / name, bytes);
    }
    void writeRecording(const fs::path& name, const PadRecording& recording) { put(name, recording.encode()); }

    static PadRecording recorded(const fs::path& path) {
        psx::input::DecodedPadRecording decoded = PadRecording::decode(testsupport::readBytes(path));
        EXPECT_TRUE(decoded.recording) << path << ": " << decoded.fault;
        // A failed decode is recorded as a test failure above and yields an empty recording, so
        // the caller can carry on.
        return decoded.recording.value_or(PadRecording{});
    }

    fs::path home = fs::current_path();
    testsupport::ScratchDirectory dir{"pad-session"};
};

TEST_F(PadSession, AWindowedRunWithoutPathsRecordsToTheDefaultSinkAndKeepsFiveBefore) {
    // The sessions hold 1 through 7 frames. The default file ends with the 7-frame session, .1
    // holds 6 frames and so on down to .5 with 2. The 1-frame session would have been .6, which
    // must not exist.
    for (int session = 1; session <= 7; ++session) {
        run(config(), repeat(kMenu, kCross, session));
    }
    EXPECT_EQ(recorded(kDefault).totalFrames(), 7u);
    for (unsigned k = 1; k <= 5; ++k) {
        EXPECT_EQ(recorded(fmt::format("scratch/bin/pad_session.{}.pad", k)).totalFrames(), 7u - k) << k;
    }
    EXPECT_FALSE(fs::exists("scratch/bin/pad_session.6.pad"));
    EXPECT_EQ(recorded(kDefault).card(), cardOf(1).identity);
}

TEST_F(PadSession, HiddenReplayingOrSwitchedOffSessionsWriteNothing) {
    // One unkeyed frame recorded against card 1, so the replaying configurations accept it.
    writeRecording("replay.pad", [] {
        PadRecording r(cardOf(1).identity);
        r.append({kAnyPhase, kCross});
        return r;
    }());
    PadSessionConfig hidden = config();
    hidden.windowShown = false;
    PadSessionConfig replaying = config();
    replaying.replayPath = "replay.pad";
    PadSessionConfig off = config();
    // A record path of "0" switches the sink off.
    off.recordPath = "0";
    PadSessionConfig hostOnly = config();
    // The host-only screen is given a replay path as well, to show that it replays nothing even
    // then.
    hostOnly.hostOnlyScreen = true;
    hostOnly.replayPath = "replay.pad";
    testsupport::LogCapture log;
    for (const PadSessionConfig& c : {hidden, replaying, off, hostOnly}) {
        PadRecordReplay session;
        run(c, repeat(kMenu, kStart, 3), &session);
        EXPECT_EQ(session.totalFrames(), 3u) << "the session still records in memory";
        EXPECT_EQ(session.startCard(), cardOf(1).bytes);
    }
    // None of these configurations created the scratch directory, so nothing reached the disk.
    EXPECT_FALSE(fs::exists("scratch"));
    // Only the replaying configuration logs a replay: hidden and off have no replay path, and
    // host-only ignores the one it has.
    EXPECT_EQ(log.count("[padrec] replaying 1 frame(s)"), 1u) << "the host-only screen replays nothing";
    EXPECT_TRUE(log.contains("[padrec] live input only: no recording sink, no replay, no resume (host-only screen)"));
}

TEST_F(PadSession, ResumeWinsOverReplayAndTheReplayIsNeverRead) {
    PadRecording resume(cardOf(1).identity);
    resume.append({kAnyPhase, kCross});
    writeRecording("resume.pad", resume);
    // The replay file is junk, so any attempt to decode it would log a refusal.
    put("replay.pad", std::vector<std::uint8_t>{'j', 'u', 'n', 'k'});
    PadSessionConfig c = config();
    c.resumePath = "resume.pad";
    c.replayPath = "replay.pad";
    testsupport::LogCapture log;
    PadRecordReplay session;
    // No frames are serviced; configure alone leaves the session fast-forwarding on the resume.
    run(c, {}, &session);
    EXPECT_TRUE(
        log.contains("[padrec:warn] both ORVANTA_PAD_RESUME and ORVANTA_PAD_REPLAY are set — using RESUME "
                     "(resume.pad) and IGNORING REPLAY (replay.pad); they are two different intentions"));
    EXPECT_FALSE(log.contains("REFUSED"));
    EXPECT_TRUE(session.fastForwarding());
}

TEST_F(PadSession, AnotherCardRefusesAReplayButAResumeGoesOnWithAWarning) {
    PadRecording other(cardOf(9).identity);
    other.append({kAnyPhase, kCross});
    writeRecording("other.pad", other);
    // A card with kind kNoImage and empty bytes, checked against a recording made on the fill-9
    // card.
    PadSessionConfig replay = config(CardSnapshot{{CardIdentity::kNoImage, {}}, {}});
    replay.replayPath = "other.pad";
    testsupport::LogCapture log;
    // The refused replay leaves live input in control, so the title sees kStart and not the
    // recorded kCross.
    EXPECT_EQ(run(replay, {{kMenu, kStart}}), std::vector<std::uint16_t>{kStart});
    EXPECT_TRUE(
        log.contains("[padrec:error] replay REFUSED: other.pad was recorded against card sha256 " +
                     keplin::content::sha256_hex(cardOf(9).identity.digest) +
                     ", this run's card is no card image. The title's front end branches on what the card holds"));

    PadSessionConfig resume = config();
    resume.resumePath = "other.pad";
    // The same card mismatch under a resume only warns, and the recorded kCross is delivered
    // instead of the live kStart.
    EXPECT_EQ(run(resume, {{kMenu, kStart}}), std::vector<std::uint16_t>{kCross});
    EXPECT_TRUE(log.contains("[padrec:warn] resume: other.pad was recorded against card sha256 "));
    EXPECT_TRUE(log.contains("(the session saved since). Resuming anyway"));
}

TEST_F(PadSession, AKeyedRecordingIsDroppedOnTheFirstFrameOfATitleWithoutPhases) {
    PadRecording keyed(cardOf(1).identity);
    keyed.append({kMenu, kCross});
    writeRecording("keyed.pad", keyed);
    PadSessionConfig c = config();
    c.replayPath = "keyed.pad";
    testsupport::LogCapture log;
    PadRecordReplay session;
    // The first frame reports kAnyPhase while the file holds a key, so the replay is dropped on
    // that frame and the live kStart passes through.
    EXPECT_EQ(run(c, {{kAnyPhase, kStart}}, &session), std::vector<std::uint16_t>{kStart});
    EXPECT_TRUE(
        log.contains("[padrec:error] replay REFUSED: the recording is phase-keyed but this title declares no "
                     "input phase (GameRuntime::inputPhase), so no segment could ever be matched"));
    EXPECT_FALSE(session.replayPending());
}

TEST_F(PadSession, ReplayFaultsAreRefusedWithTheirTextAndTheRunGoesOnLive) {
    // Twenty 0xFF bytes lack the magic; huge.pad is grown one byte past kMaxReplayBytes so that
    // the size check refuses it before any reading.
    put("raw.pad", std::vector<std::uint8_t>(20, 0xFF));
    put("huge.pad", std::vector<std::uint8_t>{'P'});
    fs::resize_file("huge.pad", PadRecordReplay::kMaxReplayBytes + 1);
    struct Case {
        const char* path;
        std::string line;
    };
    const Case cases[] = {
        {"raw.pad", "[padrec:error] replay REFUSED: raw.pad: not a phase-keyed pad recording: "},
        {"missing.pad", "[padrec:error] replay REFUSED: cannot open missing.pad: No such file or directory"},
        {"huge.pad", "[padrec:error] replay REFUSED: huge.pad is larger than 268435456 bytes; it was not read"},
    };
    for (const Case& c : cases) {
        PadSessionConfig replay = config();
        replay.replayPath = c.path;
        testsupport::LogCapture log;
        // Every refusal leaves the live kStart in control.
        EXPECT_EQ(run(replay, {{kMenu, kStart}}), std::vector<std::uint16_t>{kStart}) << c.path;
        EXPECT_TRUE(log.contains(c.line)) << c.path;
    }
}

TEST_F(PadSession, ASinkThatCannotBeWrittenLeavesTheRecordingSavable) {
    PadSessionConfig c = config();
    c.recordPath = "/dev/full";
    testsupport::LogCapture log;
    PadRecordReplay session;
    std::string error;
    // Before any frame is serviced there is nothing to save, and no file is created.
    EXPECT_FALSE(session.saveRecording("empty.pad", 0, error)) << "no frame serviced yet";
    EXPECT_EQ(error, "no pad frame has been captured yet");
    run(c, repeat(kMenu, kCross, 4), &session);
    EXPECT_TRUE(log.contains("[padrec:error] recording sink NOT opened: cannot write the header of /dev/full"));
    EXPECT_FALSE(fs::exists("empty.pad"));
    // The missing directory in the save path is created, and a frame limit of 0 saves every frame,
    // matching encode().
    ASSERT_TRUE(session.saveRecording("saved/repro.pad", 0, error)) << error;
    EXPECT_EQ(testsupport::readBytes("saved/repro.pad"), session.recording().encode());
    // A limit of 2 keeps the first two of the four frames.
    ASSERT_TRUE(session.saveRecording("saved/first.pad", 2, error)) << error;
    EXPECT_EQ(recorded("saved/first.pad").totalFrames(), 2u);
    // /dev/full is not a directory, so the parent directory cannot be created.
    EXPECT_FALSE(session.saveRecording("/dev/full/x.pad", 0, error));
    EXPECT_EQ(error, "cannot create the directory for /dev/full/x.pad");
}

TEST_F(PadSession, ARecordPathNamingTheReplayedFileIsNotOpened) {
    PadRecording kept(cardOf(1).identity);
    kept.append({kAnyPhase, kCross});
    writeRecording("take.pad", kept);
    const std::vector<std::uint8_t> before = testsupport::readBytes("take.pad");
    PadSessionConfig c = config();
    c.replayPath = "take.pad";
    // "./take.pad" names the same file as the replay even though it is spelled differently, so the
    // sink is refused and the replayed file is left unchanged.
    c.recordPath = "./take.pad";
    testsupport::LogCapture log;
    // The single recorded frame delivers kCross; the two frames after it pass the live kStart.
    EXPECT_EQ(run(c, repeat(kMenu, kStart, 3)), (std::vector<std::uint16_t>{kCross, kStart, kStart}));
    EXPECT_TRUE(log.contains("[padrec:error] recording sink NOT opened: ./take.pad is the recording this run replays"));
    EXPECT_EQ(testsupport::readBytes("take.pad"), before);
}

TEST_F(PadSession, AResumeFastForwardsThenHandsOverOnceAndOneRecordingHoldsBothSides) {
    // Records four frames into the default sink, two under kMenu and two under kPlay, which gives
    // two segments.
    run(config(), {{kMenu, kNeutralMask}, {kMenu, kStart}, {kPlay, kCross}, {kPlay, kCross}});
    ASSERT_TRUE(fs::exists(kDefault));

    PadSessionConfig c = config();
    c.resumePath = kDefault;
    testsupport::LogCapture log;
    PadRecordReplay session;
    session.configure(c);
    EXPECT_TRUE(
        log.contains("[padrec] RESUMING from 4 frame(s) in 2 phase-keyed segment(s) <- scratch/bin/"
                     "pad_session.pad (fast-forward: unpaced, muted, FMVs uncapped — control is handed over "
                     "when the recording runs out)"));
    std::vector<bool> fastForwarding;
    std::vector<std::uint16_t> delivered;
    // These live masks differ from every recorded mask, so each delivered value shows which source
    // was used.
    const std::vector<std::pair<std::uint64_t, std::uint16_t>> frames{
        {kMenu, 0x1111}, {kMenu, 0x1111}, {kPlay, 0x1111}, {kPlay, 0x2222}, {kPlay, 0x3333}};
    for (const auto& [phase, live] : frames) {
        delivered.push_back(session.service(phase, live));
        fastForwarding.push_back(session.fastForwarding());
    }
    // The first four frames come from the recording and their live masks are ignored; the fifth
    // frame lies past the recording's end and passes the live 0x3333.
    EXPECT_EQ(delivered, (std::vector<std::uint16_t>{kNeutralMask, kStart, kCross, kCross, 0x3333}));
    // Fast-forward ends on the fourth frame, the one that uses up the recording, and the handover
    // is logged once.
    EXPECT_EQ(fastForwarding, (std::vector<bool>{true, true, true, false, false}));
    EXPECT_EQ(log.count("RESUME handed over"), 1u);
    EXPECT_TRUE(
        log.contains("[padrec] RESUME handed over at pad frame 4 — real-time pacing, sound and control are "
                     "yours. This session keeps recording, so you can resume from here too"));
    // Opening the default sink rotated the resumed file to .1, so the four frames it replayed
    // survive there.
    EXPECT_EQ(recorded("scratch/bin/pad_session.1.pad").totalFrames(), 4u) << "the resumed session was rotated";
    // The new default file holds the four replayed frames and the one live frame, five in all.
    EXPECT_EQ(recorded(kDefault).encode(), session.recording().encode()) << "replayed and live frames in one file";
    EXPECT_EQ(session.totalFrames(), 5u);
}

TEST_F(PadSession, AResumeThatYieldsNoReplayStartsFromBootWithoutFastForwarding) {
    PadSessionConfig c = config();
    // The resume file does not exist, so there is nothing to fast-forward through.
    c.resumePath = "nothing.pad";
    testsupport::LogCapture log;
    PadRecordReplay session;
    run(c, {{kMenu, kCross}}, &session);
    EXPECT_TRUE(
        log.contains("[padrec:error] ORVANTA_PAD_RESUME=nothing.pad produced no replay — this run starts "
                     "from BOOT with no replayed input. Not fast-forwarding"));
    EXPECT_FALSE(session.fastForwarding());
    // Only the resume path is set, so the default sink still opens.
    EXPECT_TRUE(fs::exists(kDefault)) << "a resume without replay path still records by default";
}

}  // namespace
