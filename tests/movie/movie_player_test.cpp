/*
 * Plays movies through the game's FMV player and checks what reaches the screen, using a disc
 * image built once with the mkdisc tool and also hand-made sector lists. RecordingScreen stands in
 * for the movie screen and keeps, for each built picture, its first pixel, its size and a hash of
 * the whole buffer, plus each present's deadline and field count. WindowRenderState stands in for
 * the display presenter's render state and reports each show to the GPU present meter at the fake
 * pace clock's time. Before each test, the MoviePlayer fixture opens the shared disc and installs
 * its screen. MovieClock and MovieFieldGrid are also checked on their own, against sector and
 * field timings traced by hand.
 */
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <map>
#include <regex>
#include <string>
#include <string_view>
#include <vector>

#include "config/knob_testing.h"
#include "keplin/little_endian.h"
#include "mkdisc/MovieEncoder.h"
#include "psx/movie/Fmv.h"
#include "psx/movie/MovieClock.h"
#include "psx/movie/MovieFieldGrid.h"
#include "psx/present/display/PresentRenderState.h"
#include "support/fake_pace_clock.h"
#include "support/files.h"
#include "support/gpu_perf_probe.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"
#include "support/tool_run.h"

namespace {

using psx::movie::MovieClock;
using psx::present::PixelSize;

// Bit 3 is cleared and every other bit is set; these tests treat 0xFFFF as no button held.
constexpr std::uint16_t kStartHeld = 0xFFFF & ~(1u << 3);
constexpr int kFixtureFrames = 20;
// Eight audio sectors of 2016 sample-pairs give 16128 pairs, which is 0.43 s at 37,800 Hz,
// matching what the done line reports.
constexpr int kAudioSectors = 8;
constexpr int kFramesPerAudioSector = 2016;

// Frame n (from 1) is one flat colour.
std::array<std::uint8_t, 3> frameColour(int n) {
    // Stays inside 0..255 for every frame used: n = 1 gives {30, 212, 65} and n = 20 gives {220,
    // 60, 160}. Successive frames differ by 10, 8 and 5 per channel, so decoded frames stay apart
    // even with the tolerance of 3.
    return {static_cast<std::uint8_t>(20 + n * 10), static_cast<std::uint8_t>(220 - n * 8),
            static_cast<std::uint8_t>(60 + n * 5)};
}

// Packed RGB, three bytes per pixel, frame after frame with no padding; every pixel of frame n is
// frameColour(n). Twenty 320x240 frames make 4,608,000 bytes.
std::vector<std::uint8_t> moviePictures(int frames, PixelSize size) {
    std::vector<std::uint8_t> rgb;
    for (int n = 1; n <= frames; ++n) {
        for (int i = 0; i < size.width * size.height; ++i) {
            const auto colour = frameColour(n);
            rgb.insert(rgb.end(), colour.begin(), colour.end());
        }
    }
    return rgb;
}

// Both AC-coded movies are made from these three 48x32 pictures, so their decoded frames can be
// compared hash for hash.
constexpr int kTwinFrames = 3;
constexpr PixelSize kTwinSize{48, 32};

// Frames whose every block carries detail, each its own.
std::vector<std::uint8_t> detailedPictures(int frames, PixelSize size) {
    std::vector<std::uint8_t> rgb;
    for (int n = 1; n <= frames; ++n) {
        for (int y = 0; y < size.height; ++y) {
            for (int x = 0; x < size.width; ++x) {
                // pattern is 0, 12, 24 or 36. It shifts every 3 columns, every 2 rows and with n,
                // so neighbouring blocks and successive frames differ.
                const int pattern = ((x / 3 + y / 2 + n) % 4) * 12;
                // The cast keeps the low 8 bits: at x = 47, pattern 36 and n = 3 the sum is 284,
                // which is stored as 28.
                rgb.push_back(static_cast<std::uint8_t>(x * 4 + pattern + n * 20));
                rgb.push_back(static_cast<std::uint8_t>(y * 5 + pattern / 2));
                // x ^ y masked to 6 bits, plus 96, keeps blue within 96..159.
                rgb.push_back(static_cast<std::uint8_t>(((x ^ y) & 0x3F) + 96));
            }
        }
    }
    return rgb;
}

// The fixture disc: \MOVIES\INTRO.STR of 20 DC-only 320x240 frames
// interleaved with stereo 4-bit 37,800 Hz audio (one sector in eight); and
// two silent AC-coded 48x32 movies of the same three pictures,
// \MOVIES\ENDCODE.STR with each block ended by its end code and
// \MOVIES\FULL63.STR with each block coded up to coefficient 63.
const std::filesystem::path& fixtureDisc() {
    // Both statics are built on first use and shared by every test in the process, so the disc is
    // made only once. The scratch directory must outlive the image path that points into it.
    static testsupport::ScratchDirectory scratch("movie-disc");
    static const std::filesystem::path image = [] {
        const std::filesystem::path source = scratch / "source";
        testsupport::writeBytes(source / "SYSTEM.CNF", std::vector<std::uint8_t>{'B', 'O', 'O', 'T'});
        // Flat 320x240 pictures feed INTRO.STR; detail.rgb feeds both AC-coded movies.
        testsupport::writeBytes(scratch / "frames.rgb", moviePictures(kFixtureFrames, {320, 240}));
        testsupport::writeBytes(scratch / "detail.rgb", detailedPictures(kTwinFrames, kTwinSize));
        std::vector<std::uint8_t> pcm;
        // A sine of amplitude 8000 that advances 0.05 radians per sample-pair, one pair per pass
        // of the loop.
        for (int i = 0; i < kAudioSectors * kFramesPerAudioSector; ++i) {
            const auto sample = static_cast<std::int16_t>(8000 * std::sin(i * 0.05));
            // Each 16-bit sample is written low byte first for both channels, so left and right
            // are identical.
            for (int channel = 0; channel < 2; ++channel) {
                pcm.push_back(static_cast<std::uint8_t>(sample));
                pcm.push_back(static_cast<std::uint8_t>(sample >> 8));
            }
        }
        testsupport::writeBytes(scratch / "audio.pcm", pcm);
        const std::filesystem::path disc = scratch / "movie.chd";
        const testsupport::ToolRun run = testsupport::runMkdisc({"--data-frames",  "400",
                                                                 "--xa",           "MOVIES/INTRO.STR",
                                                                 "--format",       "stereo4",
                                                                 "--pcm",          (scratch / "audio.pcm").string(),
                                                                 "--movie-rgb",    (scratch / "frames.rgb").string(),
                                                                 "--xa",           "MOVIES/ENDCODE.STR",
                                                                 "--movie-rgb",    (scratch / "detail.rgb").string(),
                                                                 "--movie-size",   "48x32",
                                                                 "--movie-coding", "ac",
                                                                 "--movie-qscale", "1",
                                                                 "--xa",           "MOVIES/FULL63.STR",
                                                                 "--movie-rgb",    (scratch / "detail.rgb").string(),
                                                                 "--movie-size",   "48x32",
                                                                 "--movie-coding", "ac63",
                                                                 "--movie-qscale", "1",
                                                                 source.string(),  disc.string()});
        // A failed build is reported as a test failure together with the tool's output; the path
        // is returned either way.
        EXPECT_EQ(run.status, 0) << run.output;
        return disc;
    }();
    return image;
}

// Keeps what the player shows: each picture's first pixel and size, and the
// deadlines and field counts it is shown with.
class RecordingScreen : public psx::movie::MovieScreen {
public:
    // rgba must hold at least four bytes. Two pictures compare equal through digests only when
    // hashes of their whole buffers match, not just their first pixels.
    void buildPicture(std::span<const std::uint8_t> rgba, PixelSize size) override {
        built.push_back({rgba[0], rgba[1], rgba[2], rgba[3]});
        sizes.push_back(size);
        digests.push_back(
            std::hash<std::string_view>()(std::string_view(reinterpret_cast<const char*>(rgba.data()), rgba.size())));
    }
    // counts.presents is the only counter this screen raises; presentCounts returns it as is.
    void showPicture(double deadlineMs, std::int64_t fields) override {
        deadlines.push_back(deadlineMs);
        fieldCounts.push_back(fields);
        ++counts.presents;
    }
    void showProgress() override { ++progressShown; }
    PresentCounts presentCounts() const override { return counts; }
    // Always reports the window as shown.
    bool windowShown() const override { return true; }

    std::vector<std::array<std::uint8_t, 4>> built;
    std::vector<PixelSize> sizes;
    std::vector<std::size_t> digests;  // of each whole picture
    std::vector<double> deadlines;
    std::vector<std::int64_t> fieldCounts;
    PresentCounts counts;
    // Counts showProgress calls; one full movie shows progress once.
    int progressShown = 0;
};

class MoviePlayer : public ::testing::Test {
protected:
    // The disc must open before any test plays. A fresh game per test keeps player and pad state
    // apart.
    void SetUp() override {
        ASSERT_TRUE(game_->disc.openImage(fixtureDisc().string()));
        game_->fmv.setScreen(screen_);
    }

    std::unique_ptr<Game> game_ = testsupport::makeGame();
    RecordingScreen screen_;
};

TEST_F(MoviePlayer, FixtureMoviePlaysToItsEnd) {
    knobtesting::RuntimeValue uncapped("ORVANTA_FMV_FPS", "0");
    testsupport::LogCapture log;
    EXPECT_EQ(game_->fmv.play("\\MOVIES\\INTRO.STR;1"), kFixtureFrames);
    EXPECT_TRUE(game_->fmv.done());
    EXPECT_FALSE(game_->fmv.playing());
    EXPECT_FALSE(game_->fmv.skipped());
    EXPECT_TRUE(log.contains("[fmv] \\MOVIES\\INTRO.STR;1 -> LBA ")) << "the path is resolved";
    // 6.6667 ms is both the default of 1000/150 and the period learned from this movie: 2016
    // sample-pairs over 8 sectors at 37,800 Hz gives 2,016,000 / 302,400.
    EXPECT_TRUE(log.contains("[fmv] clock: 6.6667 ms per sector, frame slot 2 sectors (0 = due at its last chunk)"));
    EXPECT_TRUE(
        log.contains("[fmv] done: 20 video frames, 16128 audio sample-pairs (0.43s @ 37800Hz), presents 20 "
                     "missed 0"));
    // One built picture per frame. Each must match its flat colour within 3 per channel, be opaque
    // and be full size.
    ASSERT_EQ(screen_.built.size(), static_cast<std::size_t>(kFixtureFrames));
    for (int n = 1; n <= kFixtureFrames; ++n) {
        const auto colour = frameColour(n);
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(screen_.built[n - 1][c], colour[c], 3) << "frame " << n << " channel " << c;
        }
        EXPECT_EQ(screen_.built[n - 1][3], 255);
        EXPECT_EQ(screen_.sizes[n - 1], (PixelSize{320, 240}));
    }
    // Deadlines must rise strictly, and each present waits at least one field.
    for (std::size_t i = 1; i < screen_.deadlines.size(); ++i) {
        EXPECT_GT(screen_.deadlines[i], screen_.deadlines[i - 1]);
        EXPECT_GE(screen_.fieldCounts[i], 1);
    }
    // The progress picture appears exactly once, after the last frame.
    EXPECT_EQ(screen_.progressShown, 1);
}

// Blocks that end by filling coefficient 63 play as their end-code twin.
TEST_F(MoviePlayer, AMovieWhoseBlocksEndAtCoefficient63ShowsItsTwinsPictures) {
    knobtesting::RuntimeValue uncapped("ORVANTA_FMV_FPS", "0");
    EXPECT_EQ(game_->fmv.play("\\MOVIES\\ENDCODE.STR;1"), kTwinFrames);
    // Keeps the end-code movie's whole-picture hashes before the twin's play adds its own.
    const std::vector<std::size_t> endCode = screen_.digests;
    screen_.digests.clear();
    EXPECT_EQ(game_->fmv.play("\\MOVIES\\FULL63.STR;1"), kTwinFrames);
    // Equal hashes, frame for frame, mean the coefficient-63 blocks decoded to the same pixels as
    // their end-code twins.
    EXPECT_EQ(screen_.digests, endCode);
    ASSERT_EQ(endCode.size(), static_cast<std::size_t>(kTwinFrames));
    // The frames differ from one another, so the equality above cannot come from three identical
    // pictures.
    EXPECT_NE(endCode[0], endCode[1]);
    EXPECT_NE(endCode[1], endCode[2]);
    EXPECT_EQ(screen_.sizes.back(), kTwinSize);
}

TEST_F(MoviePlayer, MaxFramesEndsTheMovieWithTheDoneLine) {
    knobtesting::RuntimeValue uncapped("ORVANTA_FMV_FPS", "0");
    knobtesting::RuntimeValue maxFrames("ORVANTA_FMV_MAXFRAMES", "10");
    testsupport::LogCapture log;
    // With the limit at 10, play returns 10 of the 20 frames and logs exactly one done line for
    // them.
    EXPECT_EQ(game_->fmv.play("\\MOVIES\\INTRO.STR;1"), 10);
    EXPECT_EQ(log.count("[fmv] done: 10 video frames, "), 1u);
}

TEST_F(MoviePlayer, AMissingFileIsReportedAndLeavesThePlayerDone) {
    testsupport::LogCapture log;
    // An unresolved path returns -1 instead of a frame count.
    EXPECT_EQ(game_->fmv.play("\\MOVIES\\NONE.STR;1"), -1);
    EXPECT_TRUE(log.contains("[fmv] could not resolve \\MOVIES\\NONE.STR;1 on disc"));
    // A null path is refused the same way and logged as (null).
    EXPECT_FALSE(game_->fmv.beginPath(nullptr));
    EXPECT_TRUE(log.contains("[fmv] could not resolve (null) on disc"));
    EXPECT_TRUE(game_->fmv.done());
    EXPECT_FALSE(game_->fmv.playing());
    // Stepping a player that is already done builds no picture.
    game_->fmv.step();
    EXPECT_TRUE(screen_.built.empty());
}

TEST_F(MoviePlayer, StartHeldAtTheBeginningDoesNotSkip) {
    knobtesting::RuntimeValue uncapped("ORVANTA_FMV_FPS", "0");
    testsupport::LogCapture log;
    // Start is already down when the movie begins.
    game_->pad.port1 = kStartHeld;
    ASSERT_TRUE(game_->fmv.beginPath("\\MOVIES\\INTRO.STR;1"));
    // beginPath copies the current pad word into previous, so a button held at the start gives no
    // press edge.
    EXPECT_EQ(game_->pad.previous, kStartHeld) << "the pad's edges are made neutral";
    for (int i = 0; i < 3; ++i) {
        game_->fmv.step();
    }
    EXPECT_EQ(game_->fmv.framesShown(), 3u);
    // Start is released and then pressed again; only the new press skips.
    game_->pad.port1 = 0xFFFF;
    game_->fmv.step();
    EXPECT_EQ(game_->fmv.framesShown(), 4u);
    game_->pad.port1 = kStartHeld;
    // The step that sees the press ends the movie without showing a fifth frame, so framesShown
    // stays at 4.
    game_->fmv.step();
    EXPECT_TRUE(game_->fmv.done());
    EXPECT_TRUE(game_->fmv.skipped());
    EXPECT_EQ(game_->fmv.framesShown(), 4u);
    EXPECT_TRUE(log.contains("[fmv] skipped by Start at frame 4"));
}

// A window that takes pictures at the pace clock's time, as the render state
// tells the present meter.
struct WindowRenderState final : psx::present::PresentRenderState {
    // Holds the game and the clock by reference, so both must outlive the window.
    WindowRenderState(Game& game, testsupport::FakePaceClock& clock) : game(game), clock(clock) {}

    // In the test below, the only display build is the progress picture after the last frame.
    void buildDisplay(psx::gpu::VramRect, psx::present::ScanoutWindow, const psx::present::DisplayRecords&) override {
        events.push_back("display");
    }
    // pixels must hold at least one RGBA pixel. Its first four bytes are kept, along with the size
    // and the fade.
    void buildImage(const unsigned char* pixels, PixelSize size, float fade) override {
        events.push_back("image");
        firstPixels.push_back({pixels[0], pixels[1], pixels[2], pixels[3]});
        sizes.push_back(size);
        fades.push_back(fade);
    }
    void repaint() override {}
    void preseqCapture() override {}
    // Reports the present to the GPU meter at the fake clock's time, converted from double
    // milliseconds to a steady_clock time point, with a 60 Hz refresh.
    void show() override {
        events.push_back("show");
        game.gpuPerf.presented(
            std::chrono::steady_clock::time_point(std::chrono::duration_cast<std::chrono::nanoseconds>(
                std::chrono::duration<double, std::milli>(clock.now))),
            kRefreshMs);
    }
    bool shot(const char*, std::string&) override { return true; }
    bool presentShot(const char*, std::string&) override { return true; }

    // One 60 Hz refresh, about 16.667 ms.
    static constexpr double kRefreshMs = 1000.0 / 60;
    Game& game;
    testsupport::FakePaceClock& clock;
    std::vector<std::string> events;
    std::vector<std::array<std::uint8_t, 4>> firstPixels;
    std::vector<PixelSize> sizes;
    std::vector<float> fades;
};

// Paced on a fake clock, the fixture movie reaches the display presenter:
// each frame is built as a host picture and shown at the movie's start plus
// the whole fields it waited, with the fields owed to the present meter, and
// the progress picture follows the last frame.
TEST(MovieOnTheDisplay, FramesAreBuiltAndShownOnTheirFields) {
    testsupport::FakePaceClock clock;
    std::unique_ptr<Game> game = testsupport::makeGame();
    ASSERT_TRUE(game->disc.openImage(fixtureDisc().string()));
    WindowRenderState window(*game, clock);
    game->displayPresenter.setRenderState(&window);
    // 41 frames committed but not presented give the fence that every presentseq line must show as
    // fence=41.
    const std::uint64_t fence = 41;
    for (std::uint64_t i = 0; i < fence; ++i) {
        game->framePresenter.commitUnpresented();
    }
    const double startMs = clock.now;
    // One display field in ms, computed from the rate in millihertz; for example, 60,000 mHz would
    // give 16.667 ms.
    const double fieldMs = 1'000'000.0 / game->timing.displayFieldRate().milliHz();

    // Only lines in the presentseq category are captured while the movie plays.
    const std::vector<std::string> lines = testsupport::captureLines(
        "presentseq", [&] { EXPECT_EQ(game->fmv.play("\\MOVIES\\INTRO.STR;1"), kFixtureFrames); });
    const std::vector<std::string> seq = testsupport::linesStartingWith(lines, "[presentseq] ");

    std::vector<std::string> expected;
    for (int n = 0; n < kFixtureFrames; ++n) {
        // Each frame is one image build and one show; the progress picture then adds a display
        // build and a show of its own.
        expected.insert(expected.end(), {"image", "show"});
    }
    expected.insert(expected.end(), {"display", "show"});
    EXPECT_EQ(window.events, expected);
    for (int n = 1; n <= kFixtureFrames; ++n) {
        const auto colour = frameColour(n);
        EXPECT_NEAR(window.firstPixels[n - 1][0], colour[0], 3) << "frame " << n;
        EXPECT_EQ(window.firstPixels[n - 1][3], 255);
        EXPECT_EQ(window.sizes[n - 1], (PixelSize{320, 240}));
        // Movie frames are built at full fade.
        EXPECT_EQ(window.fades[n - 1], 1.0f);
    }

    // The fixed fields must read the same on every movie present. Group 1 captures the present
    // time, group 2 the field count and group 3 the due time.
    const std::regex line(R"(\[presentseq\] at=([0-9.]+)ms fence=41 shown=-1 from=-1 t=1 n=0 fields=(\d+)/1 )"
                          R"(composed=0 cut=0 logic=0 due=([0-9.]+)ms)");
    ASSERT_EQ(seq.size(), static_cast<std::size_t>(kFixtureFrames));
    // A running sum of fields since the movie's start: frames that wait 2, then 1, then 3 fields
    // are due at start plus 2, 3 and 6 fields.
    std::int64_t field = 0;
    for (const std::string& text : seq) {
        std::smatch match;
        ASSERT_TRUE(std::regex_match(text, match, line)) << text;
        const std::int64_t fields = std::stoll(match[2]);
        EXPECT_GE(fields, 1) << text;
        field += fields;
        EXPECT_NEAR(std::stod(match[3]), startMs + field * fieldMs, 0.001) << text;
        // Present time and due time must match as text, so each frame goes out exactly on its
        // field.
        EXPECT_EQ(match[1], match[3]) << "shown when due: " << text;
    }
    EXPECT_EQ(GpuPerfProbe{game->gpuPerf}.pendingFields(), 0.0) << "each planned present takes the fields it spans";
    // A movie frame shows no record, so every step of the cadence is unknown.
    EXPECT_GT(GpuPerfProbe{game->gpuPerf}.vblanks(), 1u);
    EXPECT_EQ(GpuPerfProbe{game->gpuPerf}.unknownSteps(), GpuPerfProbe{game->gpuPerf}.vblanks() - 1);
    EXPECT_TRUE(GpuPerfProbe{game->gpuPerf}.steps().empty());
    // One planned present per movie frame; the progress picture is not counted.
    EXPECT_EQ(GpuPerfProbe{game->gpuPerf}.plannedPresents(), static_cast<std::uint64_t>(kFixtureFrames));
    EXPECT_TRUE(testsupport::anyLineContains(lines,
                                             "done: 20 video frames, 16128 audio sample-pairs (0.43s @ "
                                             "37800Hz), presents 19 missed 0"))
        << "the first present opens the meter's series; one field apart is on time";
}

// Sectors held in memory, for layouts the disc tool does not write.
class MemorySource : public psx::movie::SectorSource {
public:
    // Sector numbers past the end of the list fail. Otherwise a whole 2352-byte raw sector is
    // copied, so out needs room for that many bytes.
    bool readRaw(std::uint32_t lba, std::uint8_t* out) override {
        if (lba >= sectors.size()) {
            return false;
        }
        std::copy(sectors[lba].begin(), sectors[lba].end(), out);
        return true;
    }
    std::vector<std::array<std::uint8_t, 2352>> sectors;
};

// Frames 1, 2, 3 and then one whose number is far in the future: paced (on a
// fake clock, whose time moves only by the player's sleeps), it is shown no
// later than the movie's last sector arrives.
TEST_F(MoviePlayer, ABadFrameNumberCannotHoldThePlayerAsleep) {
    const MovieEncoder encoder({32, 32, 2, true});
    const std::vector<std::uint8_t> picture = moviePictures(1, {32, 32});
    MemorySource source;
    // Five frames: numbers 1 to 4, then 1,000,000, far past any sector in the list.
    for (std::uint32_t number : {1u, 2u, 3u, 4u, 1'000'000u}) {
        for (const auto& chunk : encoder.chunks(encoder.encodeFrame(picture), number)) {
            // A zero-filled raw sector with the byte at offset 18 set and the chunk placed from
            // offset 24.
            std::array<std::uint8_t, 2352> sector{};
            sector[18] = 0x48;
            std::copy(chunk.begin(), chunk.end(), sector.begin() + 24);
            source.sectors.push_back(sector);
        }
    }
    testsupport::FakePaceClock clock;
    const double startMs = clock.now;
    // The length is given as 2048 bytes per sector.
    game_->fmv.begin(source, 0, static_cast<std::uint32_t>(source.sectors.size() * 2048));
    // No ORVANTA_FMV_FPS value is set here, so the fake clock's advance measures the player's
    // total sleep, which must stay under one second.
    game_->fmv.playToEnd();
    EXPECT_EQ(game_->fmv.framesShown(), 5u);
    EXPECT_LT(clock.now - startMs, 1000.0) << "slept " << clock.sleeps.size() << " times";
    ASSERT_EQ(screen_.fieldCounts.size(), 5u);
    EXPECT_EQ(screen_.fieldCounts.back(), 1) << "due by the movie's end, so on the next field";
}

// A chunk announcing 1024x683 (more pixels than the picture buffer takes)
// drops its frame; the movie goes on with the next.
TEST_F(MoviePlayer, AnOversizedFrameIsDroppedAndPlayGoesOn) {
    knobtesting::RuntimeValue uncapped("ORVANTA_FMV_FPS", "0");
    MemorySource source;
    const std::vector<std::uint8_t> picture = moviePictures(1, {32, 32});
    // Two 32x32 frames from the same picture; only frame 1 has its announced size rewritten.
    for (const auto& [number, spec] : {std::pair{1u, MovieSpec{32, 32}}, std::pair{2u, MovieSpec{32, 32}}}) {
        const MovieEncoder encoder(spec);
        for (auto chunk : encoder.chunks(encoder.encodeFrame(picture), number)) {
            if (number == 1) {
                // Overwrites the little-endian width and height at chunk offsets 16 and 18; 1024 x
                // 683 is 699,392 pixels.
                keplin::store_le16(&chunk[16], 1024);
                keplin::store_le16(&chunk[18], 683);
            }
            std::array<std::uint8_t, 2352> sector{};
            sector[18] = 0x48;
            std::copy(chunk.begin(), chunk.end(), sector.begin() + 24);
            source.sectors.push_back(sector);
        }
    }
    game_->fmv.begin(source, 0, static_cast<std::uint32_t>(source.sectors.size() * 2048));
    game_->fmv.playToEnd();
    // Only frame 2 is shown, at its own 32x32 size.
    EXPECT_EQ(game_->fmv.framesShown(), 1u);
    ASSERT_EQ(screen_.sizes.size(), 1u);
    EXPECT_EQ(screen_.sizes[0], (PixelSize{32, 32}));
}

TEST(MovieClock, LearnsThePeriodAndTheFrameSlot) {
    MovieClock clock;
    // Before any audio sector is learned, a sector lasts 1000/150 = 6.6667 ms.
    EXPECT_DOUBLE_EQ(clock.sectorMs(), 1000.0 / 150);
    // One audio sector in eight, frames of 2 sectors in the seven others.
    for (int sector = 0; sector < 40; ++sector) {
        psx::movie::SectorFacts facts;
        if (sector % 8 == 0) {
            // Every eighth sector carries the audio facts; the others carry only a frame number.
            facts = {37'800, 2016, 0};
        } else {
            // Video sectors take frame numbers two at a time and skip the audio sectors: sectors 1
            // and 2 are frame 1, 3 and 4 are frame 2, and 7 and 9, around audio sector 8, are
            // frame 4.
            facts.frameNumber = 1 + (sector - sector / 8 - 1) / 2;
        }
        clock.learn(facts);
    }
    // 2016 pairs at 37,800 Hz last 53.33 ms, spread over 8 sectors, which is 6.6667 ms each.
    EXPECT_NEAR(clock.sectorMs(), 2016 * 1000.0 / (37'800 * 8), 1e-9);
    EXPECT_EQ(clock.frameSlot(), 2u);
    // (2 * 4 + 1) periods is 9 x 6.6667 = 60 ms.
    EXPECT_NEAR(clock.frameDueMs({4, 9}), (2 * 4 + 1) * clock.sectorMs(), 1e-9);

    MovieClock unknown;
    // A frame number alone, with no audio, leaves the slot at 0.
    unknown.learn({0, 0, 5});
    EXPECT_EQ(unknown.frameSlot(), 0u);
    // Without a slot, the expected time is one period past the second value: 12 x 6.6667 = 80 ms.
    EXPECT_DOUBLE_EQ(unknown.frameDueMs({5, 11}), 12 * 1000.0 / 150) << "due when its last chunk is delivered";
}

TEST(MovieFieldGrid, FramesDueWithinOneFieldGoOnConsecutiveFields) {
    psx::movie::MovieFieldGrid grid;
    grid.start(16.0);
    const auto first = grid.show(20.0);
    EXPECT_EQ(first.fields, 2);
    EXPECT_DOUBLE_EQ(first.shownMs, 32.0);
    // Due at 25 ms, but the previous frame took the field at 32, so this one takes the next field
    // at 48, one field later.
    const auto second = grid.show(25.0);
    EXPECT_EQ(second.fields, 1);
    EXPECT_DOUBLE_EQ(second.shownMs, 48.0);
    // From 48, three 16 ms fields end exactly at 96, so a frame due on a boundary is shown on that
    // boundary.
    EXPECT_EQ(grid.show(96.0).fields, 3) << "a due time on a boundary keeps its field";
}

}  // namespace
