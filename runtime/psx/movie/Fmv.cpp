/*
 * Plays a disc movie by walking its sectors with two cursors. The video cursor reads on until the
 * assembler completes a frame; the frame is decoded through the MDEC and shown on the field that
 * the movie clock and field grid give it. The audio cursor decodes XA sectors into a host stream
 * ahead of their delivery time. begin must come first: it resets all per-movie state, learns
 * sector timing from the file's opening sectors, and takes the pace-clock start that every later
 * time is measured from. pace sleeps toward each target while feeding audio, and it is where Start
 * ends the movie.
 */
#include "psx/movie/Fmv.h"

#include <algorithm>
#include <cmath>

#include "kit/mdec/mdec.h"
#include "psx/audio/SpuAudio.h"
#include "psx/cd/Disc.h"
#include "psx/config/diagnostic_config.h"
#include "psx/config/number_text.h"
#include "psx/frame/PaceClock.h"
#include "psx/frame/Timing.h"
#include "psx/input/Pad.h"
#include "psx/movie/MdecDevice.h"
#include "psx/movie/bs_decode.h"
#include "psx/movie/log_channels.h"
#include "psx/platform/Watchdog.h"

namespace psx::movie {
namespace {

using channel::kFmv;

// Start's bit in the active-low port mask, so a clear bit means held.
constexpr std::uint16_t kStartButton = 1u << 3;  // active low
constexpr std::uint32_t kSectorBytes = 2048;
// Audio is queued up to this far ahead of its delivery time.
constexpr double kAudioLeadMs = 1000;
// One stereo frame is two 16-bit samples.
constexpr int kBytesPerStereoFrame = 4;

bool isAudioSector(const std::uint8_t* sector) { return (sector[kSectorSubmode] & kSubmodeAudio) != 0; }

// Set to anything but a non-zero whole number, the frame-rate knob turns pacing off.
bool uncappedByKnob() {
    const std::string fps = psx::config::movie_fps();
    if (fps.empty()) {
        return false;
    }
    const std::optional<std::int32_t> value = psx::config::parseInt(fps);
    return !value || *value == 0;
}

}  // namespace

void Fmv::AudioLag::note(double lag) {
    if (count == 0) {
        // The first sample seeds all three fields, so the minimum and maximum are not stuck at
        // their zero defaults.
        first = minimum = maximum = lag;
    }
    last = lag;
    minimum = std::min(minimum, lag);
    maximum = std::max(maximum, lag);
    ++count;
}

bool Fmv::beginPath(const char* path) {
    const char* shown = path != nullptr ? path : "(null)";
    const std::optional<psx::cd::IsoExtent> extent =
        path != nullptr ? disc_.findFile(path) : std::optional<psx::cd::IsoExtent>();
    if (!extent) {
        keplin::info(kFmv, "could not resolve {} on disc", shown);
        // Marked done, so step and playToEnd do nothing after a failed lookup.
        done_ = true;
        playing_ = false;
        return false;
    }
    keplin::info(kFmv, "{} -> LBA {}, {} bytes", shown, extent->lba, extent->size);
    begin(extent->lba, extent->size);
    return true;
}

void Fmv::begin(std::uint32_t lba, std::uint32_t bytes) {
    ownedSource_ = std::make_unique<DiscSectorSource>(disc_);
    begin(*ownedSource_, lba, bytes);
}

void Fmv::begin(SectorSource& source, std::uint32_t lba, std::uint32_t bytes) {
    source_ = &source;
    mdec_.bind();
    MDEC_Power();
    mdec_.markPowered();
    decoder_.start(mdec_);
    // Buffers are sized once and kept across movies.
    if (codes_.empty()) {
        codes_.resize(kCodeBufferCodes);
    }
    if (picture_.empty()) {
        picture_.resize(kPictureBufferBytes);
    }

    firstLba_ = lba;
    // Rounds up to whole sectors, for example 5000 bytes gives (5000 + 2047) / 2048 = 3. The sum
    // is done in 64 bits so a size near 4 GiB cannot overflow.
    sectorCount_ = static_cast<std::uint32_t>((std::uint64_t{bytes} + kSectorBytes - 1) / kSectorBytes);
    videoCursor_ = audioCursor_ = 0;
    audioLoaded_ = false;
    assembler_.reset();
    audioFramesFed_ = 0;
    audioRate_ = kInitialAudioRate;
    xaState_ = {};
    done_ = skipped_ = false;
    playing_ = true;
    framesShown_ = 0;

    uncapped_ = uncappedByKnob();
    // A fast-forwarding resume replay always runs uncapped, whatever the knob says.
    if (pad_.session.fastForwarding()) {
        uncapped_ = true;
        keplin::info(kFmv, "uncapped: the run is fast-forwarding a resume replay");
    }
    // A negative maximum is clamped to 0, and 0 means no frame limit.
    maxFrames_ = std::max<std::int64_t>(psx::config::movie_max_frames(), 0);

    Pad& pad = pad_;
    // A Start already held when the movie begins does not skip it. pace clears this flag once
    // Start is released, so only a fresh press skips.
    startHeldAtBegin_ = (pad.port1 & kStartButton) == 0;
    // The current mask becomes the previous one and the edges are cleared, so no press or release
    // is pending from before the movie.
    pad.previous = pad.port1;
    pad.pressedEdges = pad.releasedEdges = 0;

    keplin::info(kFmv, "begin: LBA {}, {} bytes ({} sectors)", lba, bytes, sectorCount_);
    // Must follow the source and cursor setup, because it reads through readSector.
    learnLayout();

    // Field period in ms is 1'000'000 / milliHz; for example, 59'940 milliHz gives about 16.68 ms.
    fieldGrid_.start(1'000'000.0 / timing_.displayFieldRate().milliHz());
    lag_ = {};
    // Kept so the end log counts only this movie's presents and misses.
    presentsAtBegin_ = screen_->presentCounts();
    // Taken last, so time spent learning the layout is not charged to the first frame.
    startMs_ = psx::frame::paceClock().nowMs();
}

void Fmv::learnLayout() {
    clock_.reset();
    // Scans at most 512 sectors. It stops early at a read failure, or once the clock has its
    // period and a non-zero frame slot.
    const std::uint32_t sectors = std::min(sectorCount_, kLayoutSectors);
    std::array<std::uint8_t, kRawSectorBytes> sector{};
    for (std::uint32_t k = 0; k < sectors; ++k) {
        if (clock_.periodLearned() && clock_.frameSlot() != 0) {
            break;
        }
        if (!readSector(k, sector.data())) {
            break;
        }
        // Each sector tells the clock only what it carries: rate and frame count for audio, frame
        // number for a valid video chunk, nothing otherwise.
        SectorFacts facts;
        if (isAudioSector(sector.data())) {
            const psx::audio::XaFormat format = psx::audio::xaSectorFormat(sector.data());
            facts.audioRate = format.rate;
            facts.audioFrames = format.frames;
        } else if (const VideoChunk chunk = videoChunk(sector.data()); chunk.valid) {
            facts.frameNumber = static_cast<std::int32_t>(chunk.frameNumber);
        }
        clock_.learn(facts);
    }
    keplin::info(kFmv, "clock: {:.4f} ms per sector, frame slot {} sectors (0 = due at its last chunk)",
                 clock_.sectorMs(), clock_.frameSlot());
}

bool Fmv::readSector(std::uint32_t index, std::uint8_t* out) { return source_->readRaw(firstLba_ + index, out); }

int Fmv::play(const char* path) {
    if (!beginPath(path)) {
        return -1;
    }
    playToEnd();
    return static_cast<int>(framesShown_);
}

void Fmv::playToEnd() {
    while (!done_) {
        // Host input is polled before each step, so pace sees the current Start state.
        pad_.pollHostInput();
        step();
    }
}

void Fmv::step() {
    if (done_) {
        return;
    }
    std::optional<FrameAssembler::Frame> frame;
    std::uint32_t lastChunkSector = 0;
    if (!nextVideoFrame(frame, lastChunkSector)) {
        endOfStream();
        return;
    }
    const int codes = decodeBsFrame(frame->bytes, frame->size, codes_);
    // A frame that yields no codes or fails to decode is dropped unshown; the next step reads on
    // to the next frame.
    if (codes < 1) {
        return;
    }
    const int decoded = decoder_.decode(mdec_, std::span(codes_).first(static_cast<std::size_t>(codes)), frame->size,
                                        FramePixels::rgba, picture_);
    if (decoded < 0) {
        return;
    }
    showFrame(*frame, lastChunkSector, codes);
}

// Reads on to the chunk that completes a frame; false when the stream ends
// (or a sector cannot be read) first.
bool Fmv::nextVideoFrame(std::optional<FrameAssembler::Frame>& frame, std::uint32_t& lastChunkSector) {
    while (videoCursor_ < sectorCount_) {
        if (!readSector(videoCursor_, videoSector_.data())) {
            return false;
        }
        const std::uint32_t index = videoCursor_++;
        const VideoChunk chunk = videoChunk(videoSector_.data());
        // Non-video sectors such as audio are passed over here; the audio cursor reads them
        // separately.
        if (!chunk.valid) {
            continue;
        }
        frame = assembler_.add(chunk, videoSector_.data());
        if (frame) {
            lastChunkSector = index;
            return true;
        }
    }
    return false;
}

// A frame is never due after the movie's last sector arrives, so a bad frame
// number cannot hold the player asleep.
void Fmv::showFrame(const FrameAssembler::Frame& frame, std::uint32_t lastChunkSector, int codes) {
    // Example: the clock puts a frame at 9000 ms but the last sector arrives at 8000 ms, so the
    // frame is due at 8000 ms. An empty movie uses sector 0 instead of wrapping below zero.
    const double dueMs = std::min(clock_.frameDueMs({frame.frameNumber, lastChunkSector}),
                                  clock_.sectorDeliveredMs(sectorCount_ > 0 ? sectorCount_ - 1 : 0));
    const MovieFieldGrid::Shown shown = fieldGrid_.show(dueMs);
    const std::size_t pictureBytes = static_cast<std::size_t>(frame.size.width) * frame.size.height * 4;
    screen_->buildPicture(std::span(picture_).first(pictureBytes), frame.size);
    psx::platform::Watchdog::progress();
    // A Start press during the wait skips the movie, and the built picture is never shown.
    if (pace(shown.shownMs)) {
        endWithSkip();
        return;
    }
    // shownMs counts from the movie's start, so adding startMs_ gives a pace-clock deadline.
    screen_->showPicture(startMs_ + shown.shownMs, shown.fields);
    ++framesShown_;
    noteAudioLag();
    keplin::debug(
        kFmv, "frame {}: {}x{}, {} payload bytes, {} codes, shown at {:.1f} ms after {} fields, audio lag {:.1f} ms",
        frame.frameNumber, frame.size.width, frame.size.height, frame.bytes.size(), codes, shown.shownMs, shown.fields,
        lag_.last);
    // With a limit of 100, the movie ends normally after its hundredth frame.
    if (maxFrames_ > 0 && framesShown_ >= static_cast<std::uint64_t>(maxFrames_)) {
        endAtEndOfStream();
    }
}

void Fmv::noteAudioLag() {
    // There is nothing to measure before any audio sector, or while the stream is closed.
    if (!clock_.audioSeen() || !stream_.isOpen()) {
        return;
    }
    const double queuedFrames = double(stream_.queuedBytes()) / kBytesPerStereoFrame;
    // Queued samples have not been heard yet, so they are taken off the count fed. Example: 37800
    // fed and 18900 queued at 37800 Hz gives 500 ms played.
    const double playedMs = (double(audioFramesFed_) - queuedFrames) * 1000.0 / audioRate_;
    // Heard audio sits on the movie timeline from the first audio sector's delivery onward. A
    // positive lag means the sound trails the wall clock.
    lag_.note(elapsedMs() - (playedMs + clock_.sectorDeliveredMs(clock_.firstAudioSector())));
}

void Fmv::endOfStream() {
    // An infinite target queues every remaining audio sector.
    feedAudio(std::numeric_limits<double>::infinity());
    // Example: 378000 frames at 37800 Hz, after a first audio sector at 100 ms, end at 10100 ms.
    // With no audio, the end is 0 and pace returns without waiting.
    const double audioEndMs = audioFramesFed_ > 0 ? double(audioFramesFed_) * 1000.0 / audioRate_ +
                                                        clock_.sectorDeliveredMs(clock_.firstAudioSector())
                                                  : 0.0;
    if (pace(audioEndMs)) {
        endWithSkip();
    } else {
        endAtEndOfStream();
    }
}

bool Fmv::pace(double targetMs) {
    // Once Start is released, a later press skips. A press that was not held since begin skips
    // right away.
    if ((pad_.port1 & kStartButton) != 0) {
        startHeldAtBegin_ = false;
    } else if (!startHeldAtBegin_) {
        return true;
    }
    if (uncapped_) {
        // Uncapped runs never sleep; audio up to the target is queued at once.
        feedAudio(targetMs);
        return false;
    }
    // Each pass queues due audio, then sleeps until the target or the next audio sector's feed
    // time, whichever comes first. This keeps sound queued through long waits.
    while (elapsedMs() < targetMs) {
        feedAudio(elapsedMs());
        const double wakeMs = loadNextAudio() ? std::min(targetMs, audioFeedMs()) : targetMs;
        psx::frame::sleepUntil(startMs_ + wakeMs);
        feedAudio(elapsedMs());
    }
    return false;
}

// The next audio sector from the audio cursor on; none at the end or at a
// read failure, which moves the cursor to the end.
bool Fmv::loadNextAudio() {
    // A loaded sector stays loaded until feedAudio consumes it, so repeated calls do not read it
    // again.
    if (audioLoaded_) {
        return true;
    }
    while (audioCursor_ < sectorCount_) {
        if (!readSector(audioCursor_, audioSector_.data())) {
            break;
        }
        if (isAudioSector(audioSector_.data())) {
            audioLoaded_ = true;
            return true;
        }
        ++audioCursor_;
    }
    audioCursor_ = sectorCount_;
    return false;
}

// The first audio sector waits for its own delivery; later ones go out up
// to the lead ahead of theirs.
double Fmv::audioFeedMs() const {
    const double delivered = clock_.sectorDeliveredMs(audioCursor_);
    // Example: a later sector delivered at 5000 ms goes out from 4000 ms, while the first sector
    // waits for its own 5000 ms.
    return audioFramesFed_ > 0 ? delivered - kAudioLeadMs : delivered;
}

void Fmv::feedAudio(double untilMs) {
    if (!loadNextAudio()) {
        return;
    }
    // Each due sector is decoded, pushed and consumed, then the next one is loaded, until one is
    // not yet due.
    while (untilMs >= audioFeedMs()) {
        const psx::audio::XaFormat format =
            psx::audio::decodeXaSector(audioSector_.data(), audioBuffer_.data(), xaState_);
        // The stream is opened only on the first sector, at that sector's rate. Later rates update
        // audioRate_ without reopening it.
        if (audioFramesFed_ == 0) {
            openStreamAt(format.rate);
        }
        stream_.put(audioBuffer_.data(), static_cast<int>(format.frames));
        audioFramesFed_ += format.frames;
        audioRate_ = format.rate;
        audioLoaded_ = false;
        ++audioCursor_;
        if (!loadNextAudio()) {
            return;
        }
    }
}

void Fmv::openStreamAt(unsigned rate) {
    // When the sound output refuses, the stream stays closed.
    if (!audio_.output().mayOpen(screen_->windowShown())) {
        return;
    }
    // An open stream at the same rate is reused, cleared of anything left queued.
    if (stream_.isOpen() && streamRate_ == rate) {
        stream_.clear();
        return;
    }
    if (stream_.open(static_cast<int>(rate))) {
        streamRate_ = rate;
        stream_.resume();
    }
}

double Fmv::elapsedMs() const { return psx::frame::paceClock().nowMs() - startMs_; }

void Fmv::endAtEndOfStream() {
    // Ending runs once, even when both the frame limit and the end of the stream reach it.
    if (done_) {
        return;
    }
    done_ = true;
    playing_ = false;
    const MovieScreen::PresentCounts counts = screen_->presentCounts();
    const double seconds = audioRate_ > 0 ? double(audioFramesFed_) / audioRate_ : 0.0;
    keplin::info(kFmv,
                 "done: {} video frames, {} audio sample-pairs ({:.2f}s @ {}Hz), presents {} missed {}, audio lag "
                 "first {:.1f} last {:.1f} min {:.1f} max {:.1f} ms",
                 framesShown_, audioFramesFed_, seconds, audioRate_, counts.presents - presentsAtBegin_.presents,
                 counts.missed - presentsAtBegin_.missed, lag_.first, lag_.last, lag_.minimum, lag_.maximum);
    // Drops queued sound so none plays past the movie.
    stream_.clear();
    screen_->showProgress();
}

void Fmv::endWithSkip() {
    if (done_) {
        return;
    }
    // Set before ending, so the movie is already marked skipped when it is done.
    skipped_ = true;
    endAtEndOfStream();
    keplin::info(kFmv, "skipped by Start at frame {}", framesShown_);
}

}  // namespace psx::movie
