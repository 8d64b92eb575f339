#pragma once

#include <cstdint>

namespace psx::movie {

// What one sector of a movie tells its clock: the rate and frames of an
// audio sector, the frame number of a video chunk, zeros otherwise.
struct SectorFacts {
    unsigned audioRate = 0;
    unsigned audioFrames = 0;
    std::int32_t frameNumber = 0;
};

// Learns a movie's timing from its layout: the sector period from the
// spacing of its first two audio sectors, and the sectors per frame (the
// frame slot) from the sectors between frame changes. Times are ms from the
// movie's start.
class MovieClock {
public:
    static constexpr double kDefaultSectorMs = 1000.0 / 150.0;

    struct ReadFrame {
        std::int32_t frame = 0;
        std::uint32_t lastChunkSector = 0;
    };

    void reset() { *this = MovieClock(); }
    // The facts of the next sector (sector index = sectors seen so far).
    void learn(const SectorFacts& facts);

    double sectorMs() const { return periodLearned_ ? periodMs_ : kDefaultSectorMs; }
    double sectorDeliveredMs(std::uint32_t sector) const { return (double(sector) + 1) * sectorMs(); }
    double frameDueMs(ReadFrame frame) const;

    bool periodLearned() const { return periodLearned_; }
    std::uint32_t frameSlot() const { return frameSlot_; }
    bool audioSeen() const { return audioSeen_; }
    std::uint32_t firstAudioSector() const { return firstAudio_; }

private:
    void learnAudio(std::uint32_t sector, const SectorFacts& facts);
    void learnVideo(std::uint32_t sector, std::int32_t frame);

    std::uint32_t sectorsSeen_ = 0;
    std::uint32_t firstAudio_ = 0;
    bool audioSeen_ = false;
    unsigned firstAudioRate_ = 0;
    unsigned firstAudioFrames_ = 0;
    double periodMs_ = 0;
    bool periodLearned_ = false;
    std::int32_t lastFrame_ = 0;
    std::int32_t firstFrame_ = 0;
    std::uint32_t firstChangeSector_ = 0;
    bool firstChangeNoted_ = false;
    std::int64_t frameOffset_ = 0;
    std::uint32_t frameSlot_ = 0;  // 0: unknown
};

}  // namespace psx::movie
