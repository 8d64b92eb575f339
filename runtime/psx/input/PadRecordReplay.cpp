/*
 * Runs one pad session. configure reads the config once: it picks a replay or a resume, loads it,
 * and opens the recording sink. service is then called each pad frame. It chooses the mask (the
 * replayed one if there is one, else the live one), appends it to the in-memory recording and
 * mirrors it to the sink. resuming_ is set by chooseReplayPath and read later by loadReplay,
 * openSink and service. replay_ can be dropped by loadReplay's refusals, by configure, or on the
 * first serviced frame. saveRecording encodes the in-memory recording, so it does not depend on
 * whether a sink opened.
 */
#include "psx/input/PadRecordReplay.h"

#include <filesystem>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "keplin/log.h"
#include "keplin/platform.h"
#include "psx/platform/Fs.h"
#include "psx/platform/HeldPath.h"

namespace psx::input {

namespace {

constinit const keplin::Channel kPadrec{"padrec"};

// The path of kept session k; for k = 3 it is "scratch/bin/pad_session.3.pad".
std::string keptSession(unsigned k) { return fmt::format("scratch/bin/pad_session.{}.pad", k); }

// Oldest first, so each kept session moves one place back and the sixth drops off.
void rotateDefaultSink() {
    // Errors are discarded, so a missing session (fewer than five kept so far) only skips its own
    // rename and the rotation goes on.
    std::error_code ignored;
    // Counting down matters: with kKeptSessions = 5 the loop renames 4 to 5, 3 to 4, 2 to 3, then
    // 1 to 2, so each file moves into a slot that has already been emptied.
    for (unsigned k = PadRecordReplay::kKeptSessions - 1; k >= 1; --k) {
        std::filesystem::rename(keptSession(k), keptSession(k + 1), ignored);
    }
    // The previous session becomes .1, which leaves kDefaultSink free for the open that truncates
    // it.
    std::filesystem::rename(PadRecordReplay::kDefaultSink, keptSession(1), ignored);
}

}  // namespace

// configured_ is set first, and the card is taken even for a host-only screen, so recording_ and
// startCard() hold the session's card whichever way configure returns.
void PadRecordReplay::configure(const PadSessionConfig& config) {
    configured_ = true;
    // cardSnapshot may be an empty std::function; then the card is a default CardSnapshot and
    // startCard() ends up empty.
    CardSnapshot card = config.cardSnapshot ? config.cardSnapshot() : CardSnapshot{};
    // recording_.card() is later read by loadReplay's card check and by the sink's header, so the
    // card must be set before either runs.
    recording_ = PadRecording(card.identity);
    startCard_ = std::move(card.bytes);
    // Here only the sink and replay are skipped: service still appends each frame to recording_,
    // so saveRecording keeps working.
    if (config.hostOnlyScreen) {
        keplin::info(kPadrec, "live input only: no recording sink, no replay, no resume (host-only screen)");
        return;
    }
    // The replay is read before the sink is opened: the sink truncates its
    // file, and rotating the default sink renames the session being resumed.
    const std::string replayPath = chooseReplayPath(config);
    // An empty path means neither a replay nor a resume was asked for.
    if (!replayPath.empty()) {
        loadReplay(replayPath);
    }
    // The replay path is passed so that openSink can refuse a sink that is the very file being
    // replayed.
    openSink(config, replayPath);
    // loadReplay can refuse the file (read, decode or card mismatch) and leave replay_ null;
    // clearing resuming_ keeps fastForwarding() false for a run that has nothing to fast-forward.
    if (resuming_ && replay_ == nullptr) {
        keplin::error(kPadrec,
                      "ORVANTA_PAD_RESUME={} produced no replay — this run starts from BOOT with no replayed input. "
                      "Not fast-forwarding",
                      config.resumePath);
        resuming_ = false;
    }
}

// A resume path wins over a replay path. Only the resume branch sets resuming_, and it does so
// before loadReplay runs, so intent() and the card check already see "resume".
std::string PadRecordReplay::chooseReplayPath(const PadSessionConfig& config) {
    if (config.resumePath.empty()) {
        return config.replayPath;
    }
    if (!config.replayPath.empty()) {
        keplin::warn(kPadrec,
                     "both ORVANTA_PAD_RESUME and ORVANTA_PAD_REPLAY are set — using RESUME ({}) and IGNORING REPLAY "
                     "({}); they are two different intentions",
                     config.resumePath, config.replayPath);
    }
    resuming_ = true;
    return config.resumePath;
}

// An explicit recordPath is used as given. An empty one falls back to kDefaultSink only when
// config.replayPath is empty and a window is shown. That test reads config.replayPath, not the
// chosen path, so a resume-only run still records to the default sink.
void PadRecordReplay::openSink(const PadSessionConfig& config, const std::string& replayPath) {
    std::string path = config.recordPath;
    const bool byDefault = path.empty();
    if (byDefault) {
        if (!config.replayPath.empty() || !config.windowShown) {
            return;
        }
        path = kDefaultSink;
    }
    // The path "0" turns recording off even when it is given explicitly.
    if (path == "0") {
        return;
    }
    // Only explicit paths are compared with the replayed file (through
    // keplin::platform::same_file). When the default sink is the file being resumed, it has
    // already been read and is rotated to .1 rather than truncated.
    if (!byDefault && !replayPath.empty() && keplin::platform::same_file(path, replayPath)) {
        keplin::error(kPadrec,
                      "recording sink NOT opened: {} is the recording this run {}; opening it would truncate it, so "
                      "record to another path",
                      path, resuming_ ? "resumes" : "replays");
        return;
    }
    // Only the default sink is rotated; an explicit path is simply truncated by open.
    if (byDefault) {
        rotateDefaultSink();
    }
    std::string error;
    // On failure sink_ stays null; service then skips the sink, and the run goes on with
    // recording_ alone.
    sink_ = PadRecordingWriter::open(path.c_str(), recording_.card(), error);
    if (sink_ == nullptr) {
        keplin::error(kPadrec, "recording sink NOT opened: {}", error);
        return;
    }
    keplin::info(
        kPadrec, "recording -> {} (phase-keyed v{}, card {}){}", path, PadRecording::kVersion,
        recording_.card().describe(),
        byDefault ? " (prev rotated to pad_session.1..5.pad; use replays/<cat>/<name>.pad to keep a repro)" : "");
}

// Reads at most kMaxReplayBytes, decodes, then checks the file's card against this run's card.
// Each refusal logs and returns with replay_ still null, and configure reacts to that.
void PadRecordReplay::loadReplay(const std::string& path) {
    std::string readError;
    const std::optional<std::vector<std::uint8_t>> bytes = Fs::readFile(path, kMaxReplayBytes, readError);
    if (!bytes) {
        keplin::error(kPadrec, "{} REFUSED: {}; it was not read", intent(), readError);
        return;
    }
    DecodedPadRecording decoded = PadRecording::decode(*bytes);
    if (!decoded.recording) {
        keplin::error(kPadrec, "{} REFUSED: {}: {}", intent(), path, decoded.fault);
        return;
    }
    PadRecording& loaded = *decoded.recording;
    const CardIdentity& runCard = recording_.card();
    // A file whose card kind is unknown is accepted with only a warning; a known card that differs
    // is handled below.
    if (loaded.card().kind == CardIdentity::kUnknown) {
        keplin::warn(kPadrec,
                     "{} {} does not record which memory card it started from (a migrated raw recording); a route "
                     "that branches on the card's contents may not follow it",
                     intent(), path);
    } else if (loaded.card() != runCard) {
        // A replay against another card is refused. A resume only warns, since the session's card
        // is expected to have changed by saving since.
        if (!resuming_) {
            keplin::error(kPadrec,
                          "replay REFUSED: {} was recorded against card {}, this run's card is {}. The title's front "
                          "end branches on what the card holds, so the same presses would answer a different screen. "
                          "Point ORVANTA_CARD at a copy of the recorded card, or re-record",
                          path, loaded.card().describe(), runCard.describe());
            return;
        }
        keplin::warn(kPadrec,
                     "resume: {} was recorded against card {}, this run's card is {} (the session saved since). "
                     "Resuming anyway; the phase report says where the route departs if it does",
                     path, loaded.card().describe(), runCard.describe());
    }
    // keyed(), the frame count and the segment count are read before loaded is moved into
    // PhaseReplay, which takes its segments.
    replayKeyed_ = loaded.keyed();
    const std::uint64_t frames = loaded.totalFrames();
    const std::size_t segments = loaded.segments().size();
    replay_ = std::make_unique<PhaseReplay>(std::move(loaded));
    keplin::info(kPadrec, "{} {} frame(s) in {} {} segment(s) <- {}{}", resuming_ ? "RESUMING from" : "replaying",
                 frames, segments, replayKeyed_ ? "phase-keyed" : "UNKEYED (absolute from boot)", path,
                 resuming_ ? " (fast-forward: unpaced, muted, FMVs uncapped — control is handed over when the "
                             "recording runs out)"
                           : "");
}

// Runs once, on the first frame serviced with a replay. A keyed recording can never match
// kAnyPhase, so it is dropped. An unkeyed recording passes, since its segments match any phase.
void PadRecordReplay::checkTitleDeclaresPhase(std::uint64_t phase) {
    phaseChecked_ = true;
    if (phase == kAnyPhase && replayKeyed_) {
        keplin::error(kPadrec,
                      "replay REFUSED: the recording is phase-keyed but this title declares no input phase "
                      "(GameRuntime::inputPhase), so no segment could ever be matched");
        replay_.reset();
        resuming_ = false;
    }
}

// padFrames_ is counted first, so frameIndex() is 0 on the first call. The delivered mask, whether
// replayed or live, is what gets recorded, so a resumed session can itself be resumed later.
std::uint16_t PadRecordReplay::service(std::uint64_t phase, std::uint16_t liveMask) {
    ++padFrames_;
    std::uint16_t mask = liveMask;
    if (replay_ != nullptr && !phaseChecked_) {
        checkTitleDeclaresPhase(phase);
    }
    if (replay_ != nullptr) {
        // No value means the replay is complete or stalled, or there was never one; the live mask
        // then passes through.
        if (const std::optional<std::uint16_t> replayed = replay_->next(phase)) {
            mask = *replayed;
        } else if (resuming_ && !handedOver_) {
            handedOver_ = true;
            keplin::info(kPadrec,
                         "RESUME handed over at pad frame {} — real-time pacing, sound and control are yours. This "
                         "session keeps recording, so you can resume from here too",
                         frameIndex());
        }
    }
    const PadFrame frame{phase, mask};
    // The append kind tells the writer whether to rewrite the last run's count or to append new
    // records, so the file stays in step with recording_.
    const PadAppend appended = recording_.append(frame);
    if (sink_ != nullptr) {
        sink_->append(frame, appended);
    }
    return mask;
}

// Refuses a null path or an empty session. Otherwise it encodes the first `frames` frames and
// writes them with keplin::platform::write_file_atomically after making the parent directories.
// Error texts pass through HeldPath::named.
bool PadRecordReplay::saveRecording(const char* path, std::uint64_t frames, std::string& error) const {
    if (path == nullptr) {
        error = "no path given";
        return false;
    }
    if (totalFrames() == 0) {
        error = "no pad frame has been captured yet";
        return false;
    }
    // Here 0 means every frame, and a count above totalFrames() is clipped to it.
    const std::vector<std::uint8_t> bytes = recording_.encode(frames);
    const std::string_view content(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    if (!Fs::ensureParentDirs(path)) {
        error = fmt::format("cannot create the directory for {}", psx::platform::HeldPath::named(path));
        keplin::error(kPadrec, "{}", error);
        return false;
    }
    if (!keplin::platform::write_file_atomically(path, content, Fs::kReadableByAll, error)) {
        error = psx::platform::HeldPath::named(error);
        keplin::error(kPadrec, "{}", error);
        return false;
    }
    return true;
}

}  // namespace psx::input
