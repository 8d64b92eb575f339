#include "psx/movie/MovieClock.h"

namespace psx::movie {

void MovieClock::learn(const SectorFacts& facts) {
    const std::uint32_t sector = sectorsSeen_++;
    if (facts.audioRate > 0) {
        learnAudio(sector, facts);
    } else if (facts.frameNumber > 0) {
        learnVideo(sector, facts.frameNumber);
    }
}

// The first audio sector is played back over the sectors up to the second:
// its frames at its rate span that many sector periods.
void MovieClock::learnAudio(std::uint32_t sector, const SectorFacts& facts) {
    if (!audioSeen_) {
        audioSeen_ = true;
        firstAudio_ = sector;
        firstAudioRate_ = facts.audioRate;
        firstAudioFrames_ = facts.audioFrames;
        return;
    }
    if (periodLearned_) {
        return;
    }
    periodMs_ = double(firstAudioFrames_) * 1000.0 / (double(firstAudioRate_) * double(sector - firstAudio_));
    periodLearned_ = true;
}

// Two frame changes some whole number of frames apart give the slot; the
// offset places frame numbers on sector indices.
void MovieClock::learnVideo(std::uint32_t sector, std::int32_t frame) {
    const std::int32_t previous = lastFrame_;
    lastFrame_ = frame;
    if (previous <= 0 || frame != previous + 1 || frameSlot_ != 0) {
        return;
    }
    if (!firstChangeNoted_) {
        firstChangeNoted_ = true;
        firstFrame_ = previous;
        firstChangeSector_ = sector;
        return;
    }
    const std::int64_t frames = std::int64_t{previous} - firstFrame_;
    const std::int64_t sectors = std::int64_t{sector} - firstChangeSector_;
    if (frames <= 0 || sectors <= 0 || sectors % frames != 0) {
        return;
    }
    frameSlot_ = static_cast<std::uint32_t>(sectors / frames);
    frameOffset_ = std::int64_t{firstChangeSector_} - std::int64_t{firstFrame_} * frameSlot_;
}

double MovieClock::frameDueMs(ReadFrame frame) const {
    if (frameSlot_ != 0) {
        return double(std::int64_t{frameSlot_} * frame.frame + frameOffset_) * sectorMs();
    }
    return sectorDeliveredMs(frame.lastChunkSector);
}

}  // namespace psx::movie
