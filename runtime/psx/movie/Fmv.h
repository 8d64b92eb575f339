#pragma once

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "psx/audio/HostAudioOutput.h"
#include "psx/audio/xa_adpcm.h"
#include "psx/movie/FrameAssembler.h"
#include "psx/movie/FrameDecoder.h"
#include "psx/movie/MovieClock.h"
#include "psx/movie/MovieFieldGrid.h"
#include "psx/movie/MovieScreen.h"
#include "psx/movie/SectorSource.h"
#include "psx/movie/VideoChunk.h"

class Pad;
class SpuAudio;

namespace psx::cd {
class Disc;
}
namespace psx::frame {
class Timing;
}

namespace psx::movie {

// Plays the title's movies natively from the disc: reads the movie file's
// sectors, assembles and decodes its video frames through the MDEC, shows
// each on the display field its timing calls for, and plays the interleaved
// XA sound on a host audio stream of its own, paced against the wall clock.
// Start skips the movie (unless it was held since the movie began).
class Fmv {
public:
    static constexpr std::size_t kCodeBufferCodes = 524'288;
    static constexpr std::size_t kPictureBufferBytes = 2'097'152;
    static constexpr unsigned kInitialAudioRate = 37'800;
    static constexpr std::uint32_t kLayoutSectors = 512;

    // The player reads the movie from `disc` and decodes it on `mdec`; it
    // reads Start and the resume replay from `pad`, the field rate from
    // `timing`, and asks the sound output whether it may open its stream.
    Fmv(psx::cd::Disc& disc, MdecDevice& mdec, Pad& pad, const psx::frame::Timing& timing, SpuAudio& audio,
        MovieScreen& screen)
        : disc_(disc), mdec_(mdec), pad_(pad), timing_(timing), audio_(audio), screen_(&screen) {}

    // Looks the file up on the disc and begins it; false (and done) when it
    // is not there.
    bool beginPath(const char* path);
    void begin(SectorSource& source, std::uint32_t lba, std::uint32_t bytes);
    void begin(std::uint32_t lba, std::uint32_t bytes);
    // Shows at most one frame; nothing once done.
    void step();
    // Plays the movie to its end, polling host input; the frames shown, or
    // -1 when the path is not on the disc.
    int play(const char* path);
    void playToEnd();

    // Where movie frames are shown (the screen outlives the player's use of it).
    void setScreen(MovieScreen& screen) { screen_ = &screen; }

    bool done() const { return done_; }
    bool playing() const { return playing_; }
    bool skipped() const { return skipped_; }
    std::uint64_t framesShown() const { return framesShown_; }

private:
    struct AudioLag {
        double first = 0;
        double last = 0;
        double minimum = 0;
        double maximum = 0;
        std::uint64_t count = 0;
        void note(double lag);
    };

    void learnLayout();
    bool nextVideoFrame(std::optional<FrameAssembler::Frame>& frame, std::uint32_t& lastChunkSector);
    void showFrame(const FrameAssembler::Frame& frame, std::uint32_t lastChunkSector, int codes);
    void endOfStream();
    bool pace(double targetMs);
    bool loadNextAudio();
    double audioFeedMs() const;
    void feedAudio(double untilMs);
    void openStreamAt(unsigned rate);
    void noteAudioLag();
    void endAtEndOfStream();
    void endWithSkip();
    double elapsedMs() const;
    bool readSector(std::uint32_t index, std::uint8_t* out);

    psx::cd::Disc& disc_;
    MdecDevice& mdec_;
    Pad& pad_;
    const psx::frame::Timing& timing_;
    SpuAudio& audio_;
    psx::audio::HostAudioOutput::Stream stream_;
    unsigned streamRate_ = 0;
    FrameAssembler assembler_;
    FrameDecoder decoder_;
    std::vector<std::uint16_t> codes_;
    std::vector<std::uint8_t> picture_;
    std::vector<std::int16_t> audioBuffer_ = std::vector<std::int16_t>(2 * psx::audio::kXaMaxFrames);
    std::unique_ptr<SectorSource> ownedSource_;
    SectorSource* source_ = nullptr;
    std::uint32_t audioCursor_ = 0;
    bool audioLoaded_ = false;
    std::array<std::uint8_t, kRawSectorBytes> audioSector_{};
    std::array<std::uint8_t, kRawSectorBytes> videoSector_{};
    std::uint32_t firstLba_ = 0;
    std::uint32_t sectorCount_ = 0;
    std::uint32_t videoCursor_ = 0;
    std::uint64_t audioFramesFed_ = 0;
    unsigned audioRate_ = kInitialAudioRate;
    psx::audio::XaDecoderState xaState_;
    MovieClock clock_;
    MovieFieldGrid fieldGrid_;
    double startMs_ = 0;  // on the pace clock
    AudioLag lag_;
    MovieScreen::PresentCounts presentsAtBegin_;
    std::int64_t maxFrames_ = 0;
    bool uncapped_ = false;
    bool done_ = true;
    bool playing_ = false;
    bool skipped_ = false;
    std::uint64_t framesShown_ = 0;
    bool startHeldAtBegin_ = false;
    MovieScreen* screen_;
};

}  // namespace psx::movie
