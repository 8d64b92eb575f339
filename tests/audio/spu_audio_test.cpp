/*
 * Tests the SPU audio path around the device. It covers the per-field cadence that splits the
 * 33,868,800 Hz clock and the 44,100 Hz output into whole fields, the field loop and its summary,
 * WAV capture, the host output claim and the stream rate control. The capture tests drive a Game
 * with runField and read the file back, checking the little-endian size words at offsets 4 and 40
 * of the 44-byte header. Kills, SIGTERM, links at the path, a file-size limit and the ten-minute
 * cap each have to leave a WAV whose sizes match its data. The rate-control tests use FakeStream,
 * and each test sets the queue level before every feed.
 */
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "audio_machine.h"
#include "config/knob_testing.h"
#include "psx/audio/SpuAudio.h"
#include "psx/audio/SpuFieldCadence.h"
#include "psx/audio/StreamRateControl.h"
#include "psx/audio/WavWriter.h"
#include "psx/platform/Watchdog.h"
#include "support/child_process.h"
#include "support/files.h"

namespace audiotest {
namespace {

using psx::audio::StreamRateControl;
using psx::audio::WavWriter;
using testsupport::readBytes;
using testsupport::ScratchDirectory;
using u128 = unsigned __int128;

// ---- cadence -----------------------------------------------------------

struct Plan {
    std::int32_t clocks;
    std::int32_t samples;
};

TEST(SpuFieldCadence, SplitsTheClockAndOutputRateIntoWholeFields) {
    struct Case {
        psx::frame::DisplayFieldRate rate;
        std::vector<Plan> plans;
    };
    const std::vector<Case> cases = {
        {psx::frame::kNtscFieldRate, {{566'203, 737}, {566'204, 737}, {566'204, 737}, {566'204, 737}}},
        {psx::frame::kPalFieldRate, {{680'823, 886}, {680'823, 886}, {680'824, 887}}},
    };
    for (const Case& c : cases) {
        psx::audio::SpuFieldCadence cadence;
        for (std::size_t i = 0; i < c.plans.size(); ++i) {
            const psx::audio::SpuFieldAdvance plan = cadence.next(c.rate);
            EXPECT_EQ(plan.clocks, c.plans[i].clocks) << c.rate.numerator << " field " << i;
            EXPECT_EQ(plan.samples, c.plans[i].samples) << c.rate.numerator << " field " << i;
        }
    }
}

TEST(SpuFieldCadence, SumsStayExactOverAMillionFields) {
    constexpr std::uint64_t kFields = 1'000'000;
    for (const psx::frame::DisplayFieldRate rate : {psx::frame::kNtscFieldRate, psx::frame::kPalFieldRate}) {
        psx::audio::SpuFieldCadence cadence;
        std::uint64_t clocks = 0;
        std::uint64_t samples = 0;
        for (std::uint64_t i = 0; i < kFields; ++i) {
            const psx::audio::SpuFieldAdvance plan = cadence.next(rate);
            clocks += static_cast<std::uint64_t>(plan.clocks);
            samples += static_cast<std::uint64_t>(plan.samples);
        }
        // The exact totals are computed in 128 bits so that a million fields times the clock rate
        // times the denominator cannot wrap. The cadence's running sums must equal these truncated
        // quotients with no drift.
        EXPECT_EQ(clocks, static_cast<std::uint64_t>(u128{kFields} * 33'868'800 * rate.denominator / rate.numerator));
        EXPECT_EQ(samples, static_cast<std::uint64_t>(u128{kFields} * 44'100 * rate.denominator / rate.numerator));
    }
}

// Three NTSC fields leave a remainder behind. The first PAL plan still equals a fresh cadence's
// first PAL plan, and switching back gives NTSC's first plan again, so each change of rate drops
// the carried remainder.
TEST(SpuFieldCadence, AChangeOfStandardStartsAfresh) {
    psx::audio::SpuFieldCadence cadence;
    for (int i = 0; i < 3; ++i) {
        cadence.next(psx::frame::kNtscFieldRate);
    }
    const psx::audio::SpuFieldAdvance pal = cadence.next(psx::frame::kPalFieldRate);
    EXPECT_EQ(pal.clocks, 680'823);
    EXPECT_EQ(pal.samples, 886);
    const psx::audio::SpuFieldAdvance ntsc = cadence.next(psx::frame::kNtscFieldRate);
    EXPECT_EQ(ntsc.clocks, 566'203);
}

// ---- the field loop ----------------------------------------------------

std::vector<std::uint8_t> headerBytes(const std::filesystem::path& path) {
    // Reads only the header. If the file is shorter, the tail of the zero-filled vector stays
    // zero.
    std::ifstream in(path, std::ios::binary);
    std::vector<std::uint8_t> bytes(WavWriter::kHeaderBytes);
    in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return bytes;
}

// Starts the machine's capture at the path (finishing the one that runs).
void capture(Game& game, const std::filesystem::path& path) {
    std::string error;
    // wavOpen fills the error string only on failure, so the assertion message shows why the file
    // could not be opened.
    ASSERT_TRUE(game.spuAudio.wavOpen(path.string().c_str(), error)) << error;
}

std::uint32_t le32(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // The high byte is widened to 32 bits before the shift by 24, so a byte of 0x80 or more does
    // not shift into the sign bit of an int.
    return bytes.at(at) | bytes.at(at + 1) << 8 | bytes.at(at + 2) << 16 | std::uint32_t{bytes.at(at + 3)} << 24;
}

TEST(SpuAudio, APlanAnnouncedForTheRunningFieldIsUsedOnceAfterAStandardChange) {
    auto game = makeBoundGame();
    // Turns on the per-field log channel so each runField prints one line. It is switched off
    // again after the capture, so later tests print nothing extra.
    keplin::enable_channels("audiofield");
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        runField(*game);
        // The switch to PAL lands while field 1 runs. Field 2 already reports pal=1 but keeps the
        // NTSC plan announced for it (737 samples, the second NTSC plan's 566,204 clocks). Only
        // field 3 takes PAL's first plan of 886 samples and 680,823 clocks.
        game->core.mem_w32(0x1F801814, 0x08000008, kMapped);  // GP1 display mode: PAL
        runField(*game);
        runField(*game);
    });
    keplin::enable_channels("");
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_NE(lines[0].find("field=1 pal=0 expected_samples=737 expected_clocks=566203 rendered_samples=737"),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("field=2 pal=1 expected_samples=737 expected_clocks=566204"), std::string::npos)
        << lines[1];
    EXPECT_NE(lines[2].find("field=3 pal=1 expected_samples=886 expected_clocks=680823"), std::string::npos)
        << lines[2];
    EXPECT_EQ(game->spuDevice.fieldRun().fieldLen, 680'823);
}

TEST(SpuAudio, AFieldWithoutRenderedFramesIsSilenceOfThePlannedLength) {
    const ScratchDirectory dir{"orvanta-audio"};
    // This Game's SPU is never bound, so the kit renders nothing.
    Game game(nullRuntime());  // its SPU is never bound: the kit renders nothing
    const std::filesystem::path path = dir / "silence.wav";
    capture(game, path);
    runField(game);
    runField(game);
    // The summary covers the last field only: 737 frames, not the 1,474 of both fields.
    EXPECT_EQ(game.spuAudio.summary().frames, 737u);
    EXPECT_EQ(game.spuAudio.summary().nonzero, 0u);
    capture(game, dir / "next.wav");  // finishes the first capture

    const std::vector<std::uint8_t> bytes = readBytes(path);
    // Two silent fields: 44 + 2 × 737 × 4 = 5,940 bytes, with a data size of 5,896.
    ASSERT_EQ(bytes.size(), 44u + 2 * 737 * 4);
    EXPECT_EQ(le32(bytes, 40), 2u * 737 * 4);
    EXPECT_TRUE(std::all_of(bytes.begin() + 44, bytes.end(), [](std::uint8_t b) { return b == 0; }));
}

TEST(SpuAudio, SummaryHashesTheSamplesBytesLowByteFirst) {
    const std::vector<std::int16_t> samples = {0, 1, -1, -32768};
    // Four samples make two stereo frames.
    const psx::audio::SpuOutputSummary summary = summarizePcm(samples.data(), 2);
    std::uint32_t hash = 0x811C9DC5;
    // The reference hash runs over each sample's two bytes, low byte first: -1 gives FF FF and
    // -32768 gives 00 80.
    for (std::uint8_t byte : {0x00, 0x00, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x80}) {
        hash = (hash ^ byte) * 16'777'619u;
    }
    EXPECT_EQ(summary.hash, hash);
    EXPECT_EQ(summary.frames, 2u);
    // Only the 0 sample is counted as silent: three of the four are nonzero.
    EXPECT_EQ(summary.nonzero, 3u);
    // The peak is the magnitude 32,768 of -32768, which needs an unsigned result because it does
    // not fit in int16.
    EXPECT_EQ(summary.peak, 32'768u);
    // A negative frame count is treated as zero frames.
    EXPECT_EQ(summarizePcm(samples.data(), -5).frames, 0u);
}

// ---- WAV capture -------------------------------------------------------

TEST(WavWriter, WritesTheHeaderByteExactAndPatchesItsSizes) {
    const ScratchDirectory dir{"orvanta-audio"};
    const std::filesystem::path path = dir / "header.wav";
    {
        WavWriter writer(path.string(), 44'100);
        ASSERT_TRUE(writer.isOpen());
        const std::vector<std::uint8_t> empty = readBytes(path);
        const std::vector<std::uint8_t> expected = {
            'R', 'I', 'F',  'F',  0, 0, 0,    0,    'W', 'A', 'V', 'E', 'f', 'm', 't', ' ', 16,  0,   0, 0, 1, 0,
            2,   0,   0x44, 0xAC, 0, 0, 0x10, 0xB1, 2,   0,   4,   0,   16,  0,   'd', 'a', 't', 'a', 0, 0, 0, 0};
        // Right after opening, the file is the header alone, with both size words still zero.
        EXPECT_EQ(empty, expected);
        const std::vector<std::int16_t> frames = {1, 2, 3, 4, 5, 6};
        // Three frames of two samples each make 12 data bytes. Leaving the scope closes the
        // writer, and the close patches the sizes.
        writer.append(frames.data(), 3);
    }
    const std::vector<std::uint8_t> bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), 44u + 12);
    // The RIFF size counts the data plus the 36 header bytes that follow the size word: 12 + 36 =
    // 48.
    EXPECT_EQ(le32(bytes, 4), 12u + 36);
    EXPECT_EQ(le32(bytes, 40), 12u);
    EXPECT_EQ(bytes[44], 1);
    // Byte 54 = 44 + 2 × 5 is the low byte of the sixth sample.
    EXPECT_EQ(bytes[54], 6);
}

TEST(WavWriter, APathThatCannotBeOpenedIsReportedAndIgnored) {
    const ScratchDirectory dir{"orvanta-audio"};
    // The parent directories do not exist, so creating the file fails.
    const std::string path = (dir / "missing" / "dir" / "x.wav").string();
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        WavWriter writer(path, 44'100);
        EXPECT_FALSE(writer.isOpen());
        const std::int16_t frame[2] = {1, 1};
        // Appending to a writer that failed to open is ignored, and total stays 0.
        writer.append(frame, 1);
        EXPECT_EQ(writer.total(), 0u);
    });
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0],
              "[wav:error] cannot open " + path + ": could not create " + path + ": No such file or directory");

    Game game(nullRuntime());
    std::string error;
    // Through the session, the same failure returns false with the cause and leaves no capture
    // behind.
    EXPECT_FALSE(game.spuAudio.wavOpen(path.c_str(), error));
    EXPECT_EQ(error, "could not create " + path + ": No such file or directory");
    EXPECT_EQ(game.spuAudio.capture(), nullptr);
}

TEST(SpuAudio, TheCapturesSizesArePatchedOncePerSecondOfAudio) {
    const ScratchDirectory dir{"orvanta-audio"};
    Game game(nullRuntime());
    const std::filesystem::path path = dir / "patched.wav";
    capture(game, path);
    std::uint32_t lastPatch = 0;
    int patches = 0;
    // Runs fields until two patches have been seen. A patch is detected when the data size on disk
    // changes.
    while (patches < 2) {
        runField(game);
        const std::uint32_t total = game.spuAudio.capture()->total();
        const std::vector<std::uint8_t> bytes = headerBytes(path);
        const std::uint32_t onDisk = le32(bytes, 40);
        if (onDisk != lastPatch) {
            EXPECT_EQ(onDisk, total) << "a patch writes the size at that moment";
            EXPECT_EQ(le32(bytes, 4), total + 36);
            EXPECT_GE(total - lastPatch, SpuAudio::kBytesPerSecond);
            // Each patch comes at the first field boundary past another second of audio, so the
            // step is at least one second's bytes and less than that plus 738 frames.
            EXPECT_LT(total - lastPatch, SpuAudio::kBytesPerSecond + 738 * 4) << "patched at the first field past it";
            lastPatch = onDisk;
            ++patches;
        }
    }
}

// A run that ends by a kill leaves its capture at its path: a WAV whose
// sizes are those of its last one-second patch, every frame they count in
// the file, and only the frames since then past them.
TEST(SpuAudio, ACaptureKilledMidRunLeavesAValidWavAtItsPath) {
    const ScratchDirectory dir{"orvanta-audio"};
    const std::filesystem::path path = dir / "killed.wav";
    int ready[2];
    // The pipe lets the child report that it has written four seconds. Once the parent has closed
    // its write end, a child that exits early makes the read see end of file instead of blocking.
    ASSERT_EQ(::pipe(ready), 0);
    const pid_t child = testsupport::fork_without_threads();
    if (child == 0) {
        ::close(ready[0]);
        knobtesting::RuntimeValue wav("ORVANTA_WAV", path.string());
        Game game(nullRuntime());
        game.spuAudio.init();
        // Exit code 2 marks a child whose knob opened no capture, which is different from both the
        // kill and the normal exit code 1.
        if (game.spuAudio.capture() == nullptr) {
            ::_exit(2);
        }
        // Four seconds of data means at least three patches have been completed before the signal.
        while (game.spuAudio.capture()->total() < 4 * SpuAudio::kBytesPerSecond) {
            runField(game);
        }
        (void)!::write(ready[1], "r", 1);
        // The run goes on until the kill; nine minutes of fields end it in any case.
        for (int field = 0; field < 9 * 60 * 60; ++field) {
            runField(game);
        }
        ::_exit(1);
    }
    ::close(ready[1]);
    char byte = 0;
    // The read returns 1 only if the child wrote its byte.
    const bool started = ::read(ready[0], &byte, 1) == 1;
    ::close(ready[0]);
    ::usleep(20'000);
    ::kill(child, SIGKILL);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    // The child must have been killed by SIGKILL after signalling, not have exited on its own.
    ASSERT_TRUE(started && WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << status;

    const std::vector<std::uint8_t> bytes = readBytes(path);
    ASSERT_GE(bytes.size(), WavWriter::kHeaderBytes) << "the capture is at its path";
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "RIFF");
    const std::uint32_t data = le32(bytes, 40);
    EXPECT_EQ(le32(bytes, 4), data + 36);
    EXPECT_EQ(data % WavWriter::kBytesPerFrame, 0u);
    // At least the three-second patch is on disk, because the kill comes after four seconds.
    EXPECT_GE(data, 3 * SpuAudio::kBytesPerSecond) << "patched each second";
    ASSERT_GE(bytes.size(), WavWriter::kHeaderBytes + data) << "every frame the sizes count is in the file";
    // Bytes beyond the patched size come only from fields written since the last patch, so there
    // is less than a second plus one field of them.
    EXPECT_LT(bytes.size() - WavWriter::kHeaderBytes - data, SpuAudio::kBytesPerSecond + 738 * 4);
    // Only the capture is in the directory; no side file is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}), 1) << "nothing beside it";
}

// A run stopped by SIGTERM, with the handlers the host installs, once its
// capture holds the bytes AUDIO_TEST_STOP_AT names.
KEPLIN_SCENARIO(capture_stopped_by_sigterm) {
    const psx::platform::Watchdog watchdog;
    Game game(nullRuntime());
    game.spuAudio.init();
    if (game.spuAudio.capture() == nullptr) {
        return 2;
    }
    // The byte count comes from the parent test's environment.
    const std::uint32_t stopAt = static_cast<std::uint32_t>(std::stoul(std::getenv("AUDIO_TEST_STOP_AT")));
    while (game.spuAudio.capture()->total() < stopAt) {
        runField(game);
    }
    // Returning 1 is reached only if raising SIGTERM did not end the process through the handlers.
    std::raise(SIGTERM);
    return 1;
}

// Ctrl+C or SIGTERM ends a run between two patches, in its first second
// too: the capture's sizes count every frame in its file as the run ends.
TEST(SpuAudio, ACaptureStoppedBySigtermHasTheSizesOfItsData) {
    const ScratchDirectory dir{"orvanta-audio"};
    const std::filesystem::path path = dir / "stopped.wav";
    // Half a second stops before the first patch and one and a half seconds stops after it. The
    // sizes must match the data in both cases.
    for (const std::uint32_t stopAt : {SpuAudio::kBytesPerSecond / 2, SpuAudio::kBytesPerSecond * 3 / 2}) {
        SCOPED_TRACE(stopAt);
        const testsupport::ChildResult child = testsupport::run_scenario(
            "capture_stopped_by_sigterm", {.env = {{"ORVANTA_WAV", path.string()},
                                                   {"ORVANTA_WATCHDOG", "0"},
                                                   {"AUDIO_TEST_STOP_AT", std::to_string(stopAt)}}});
        // 130 is the exit code the test requires of a run ended this way.
        EXPECT_EQ(child.exit_code, 130) << child.err;
        const std::vector<std::uint8_t> bytes = readBytes(path);
        ASSERT_GE(bytes.size(), WavWriter::kHeaderBytes + stopAt);
        // The data size is taken from the file's length, so the header has to count every byte
        // written.
        const auto data = static_cast<std::uint32_t>(bytes.size() - WavWriter::kHeaderBytes);
        EXPECT_EQ(le32(bytes, 40), data);
        EXPECT_EQ(le32(bytes, 4), data + 36);
    }
}

// The capture is a fresh file at its path from its start: a link there is
// replaced, neither followed nor written through, and a second name of
// another file is not written in place.
TEST(SpuAudio, ACaptureReplacesWhatIsAtItsPathAndWritesThroughNoLink) {
    namespace fs = std::filesystem;
    const ScratchDirectory dir{"orvanta-audio"};
    const fs::path target = dir / "players.bin";
    const fs::path nowhere = dir / "nowhere.bin";
    const fs::path path = dir / "capture.wav";
    const struct {
        std::string_view what;
        std::function<void()> plant;
    } cases[] = {
        {"a link to a file", [&] { fs::create_symlink(target, path); }},
        {"a link to nothing", [&] { fs::create_symlink(nowhere, path); }},
        {"a second name of a file", [&] { fs::create_hard_link(target, path); }},
    };
    const knobtesting::RuntimeValue wav("ORVANTA_WAV", path.string());
    for (const auto& c : cases) {
        // Each case rewrites the target and removes the path before planting the link, so the
        // cases do not affect each other.
        std::ofstream(target) << "the player's";
        fs::remove(path);
        c.plant();
        {
            Game game(nullRuntime());
            game.spuAudio.init();
            ASSERT_NE(game.spuAudio.capture(), nullptr) << c.what;
            while (game.spuAudio.capture()->total() < SpuAudio::kBytesPerSecond + 738 * 4) {
                runField(game);
            }
            // Running, past its first patch.
            EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(path))) << c.what;
            // A link count of 1 means the capture is not sharing an inode with the target.
            EXPECT_EQ(fs::hard_link_count(path), 1u) << c.what;
            EXPECT_GE(le32(headerBytes(path), 40), SpuAudio::kBytesPerSecond) << c.what;
        }
        // The target keeps its contents once the capture has ended.
        EXPECT_EQ(testsupport::readText(target), "the player's") << c.what;
        // A dangling link must not create the file it points to.
        EXPECT_FALSE(fs::exists(nowhere)) << c.what;
    }
}

// A full disk (a file-size limit stands in for it) ends the capture, not
// the run: the file keeps every whole frame written, with its sizes patched
// to them, and the log names the cause.
TEST(SpuAudio, ACaptureThatRunsOutOfRoomKeepsWhatItWrote) {
    const ScratchDirectory dir{"orvanta-audio"};
    const std::filesystem::path path = dir / "full.wav";
    // Two seconds and half a frame fit.
    constexpr std::uint32_t kKept = 2 * SpuAudio::kBytesPerSecond;
    // The limit leaves two extra bytes. Only whole four-byte frames are kept, so the file is cut
    // back to exactly kKept bytes of data.
    const std::string log = testsupport::text_with_room(WavWriter::kHeaderBytes + kKept + 2, [&] {
        knobtesting::RuntimeValue wav("ORVANTA_WAV", path.string());
        std::string errors;
        {
            Game game(nullRuntime());
            for (const std::string& line : knobtesting::captureLines([&] {
                     game.spuAudio.init();
                     // 240 fields, about four seconds, run well past the limit. The run has to go
                     // on after the capture stops.
                     for (int field = 0; field < 4 * 60; ++field) {
                         runField(game);
                     }
                 })) {
                // Only lines of the WAV error channel are gathered. The expected log is exactly
                // one such line.
                if (line.starts_with("[wav:error]")) {
                    errors += line;
                }
            }
        }
        return errors;
    });
    EXPECT_EQ(log, fmt::format("[wav:error] {}: capture stopped after {} PCM bytes (2.00 s), kept: could not write "
                               "{}: File too large",
                               path.string(), kKept, path.string()));
    const std::vector<std::uint8_t> bytes = readBytes(path);
    ASSERT_EQ(bytes.size(), WavWriter::kHeaderBytes + kKept);
    EXPECT_EQ(le32(bytes, 4), kKept + 36);
    EXPECT_EQ(le32(bytes, 40), kKept);
}

TEST(SpuAudio, TheCaptureStopsAtTenMinutes) {
    const ScratchDirectory dir{"orvanta-audio"};
    Game game(nullRuntime());
    const std::filesystem::path path = dir / "ten-minutes.wav";
    capture(game, path);
    WavWriter& writer = *game.spuAudio.capture();
    const std::vector<std::int16_t> zeros(2 * 65'536);
    // The limit is filled directly, in chunks of at most 65,536 frames, without running fields.
    std::uint32_t frames = SpuAudio::kCaptureLimitBytes / 4;
    while (frames > 0) {
        const std::uint32_t n = std::min<std::uint32_t>(frames, 65'536);
        writer.append(zeros.data(), n);
        frames -= n;
    }
    // 105,840,000 bytes is 600 seconds at 176,400 bytes per second (44,100 frames of 4 bytes).
    ASSERT_EQ(writer.total(), 105'840'000u);
    runField(game);
    // A field at the limit appends nothing.
    EXPECT_EQ(writer.total(), 105'840'000u);

    // Opening another capture finishes this one: its RIFF size is 105,840,000 + 36 and the file
    // holds exactly header plus data.
    capture(game, dir / "after.wav");
    EXPECT_EQ(le32(headerBytes(path), 4), 105'840'036u);
    EXPECT_EQ(std::filesystem::file_size(path), 44u + 105'840'000u);
}

TEST(SpuAudio, TheWavKnobStartsACaptureAtInit) {
    const ScratchDirectory dir{"orvanta-audio"};
    const std::filesystem::path path = dir / "knob.wav";
    knobtesting::RuntimeValue wav("ORVANTA_WAV", path.string());
    Game game(nullRuntime());
    game.spuAudio.init();
    ASSERT_NE(game.spuAudio.capture(), nullptr);
    EXPECT_EQ(game.spuAudio.capture()->path(), path.string());
    // Unclaimed is not a refusal: the state stays enabled and only the stream waits for a claim.
    EXPECT_EQ(game.spuAudio.hostState(), SpuAudio::kHostEnabled) << "unclaimed: no stream yet, not refused";
}

TEST(SpuAudio, AClaimedSessionWithAudioSwitchedOffOpensNoStreamButKeepsRendering) {
    knobtesting::RuntimeValue noAudio("ORVANTA_NOAUDIO", "1");
    auto game = makeBoundGame();
    game->spuAudio.output().setClaimed(true);
    game->spuAudio.init();
    // With audio switched off, the host state is disabled at init even though the session is
    // claimed.
    EXPECT_EQ(game->spuAudio.hostState(), SpuAudio::kHostDisabled);
    runField(*game);
    EXPECT_FALSE(game->spuAudio.stream().isOpen());
    // A full field of 737 frames is still rendered and summarized without a stream.
    EXPECT_EQ(game->spuAudio.summary().frames, 737u);
}

TEST(HostAudioOutput, TheClaimAloneWithAShownWindowMayOpen) {
    psx::audio::HostAudioOutput output;
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        // Before any claim, even a shown window may not open.
        EXPECT_FALSE(output.mayOpen(true));
        output.setClaimed(true);
        // Claiming twice logs only once, as the expected lines show.
        output.setClaimed(true);
        EXPECT_TRUE(output.mayOpen(true));
        EXPECT_FALSE(output.mayOpen(false));
        output.setClaimed(false);
    });
    EXPECT_EQ(lines, (std::vector<std::string>{"[audio] host output claimed by this session",
                                               "[audio] host output released by this session"}));
    psx::audio::HostAudioOutput::Stream closed;
    // A closed stream reports -1 queued bytes and a neutral ratio of 1.0.
    EXPECT_EQ(closed.queuedBytes(), -1);
    EXPECT_EQ(closed.consumptionRatio(), 1.0);
}

// ---- rate control ------------------------------------------------------

// A host stream whose queue the test sets; records what the control did.
struct FakeStream {
    int queued = 0;
    bool paused = true;
    double ratio = 1.0;
    int framesPut = 0;
    int pauses = 0;
    int resumes = 0;

    int queuedBytes() const { return queued; }
    void put(const std::int16_t*, int count) {
        // Like the real queue, each stereo frame adds 4 bytes.
        queued += count * 4;
        framesPut += count;
    }
    void pause() {
        paused = true;
        ++pauses;
    }
    void resume() {
        paused = false;
        ++resumes;
    }
    void setConsumptionRatio(double r) { ratio = r; }
};

constexpr int kFieldFrames = 737;
// One NTSC field of silence: 737 stereo frames, 1,474 zero samples.
const std::vector<std::int16_t> kField(2 * kFieldFrames);

void feed(StreamRateControl& control, FakeStream& stream, bool fastForwarding = false) {
    control.feed(stream, kField.data(), kFieldFrames, fastForwarding);
}

TEST(StreamRateControl, StartsPlayingOncePrimed) {
    StreamRateControl control;
    FakeStream stream;
    // 2,948 bytes queued is too few to start playing.
    feed(control, stream);
    EXPECT_FALSE(control.primed());
    EXPECT_EQ(stream.resumes, 0);

    // 13,052 queued plus this field's 2,948 makes 16,000, which primes: the stream resumes with
    // its ratio reset to 1.0. level() reports the queue including the field just put.
    stream.queued = 16'000 - kFieldFrames * 4;
    stream.ratio = 0.5;
    feed(control, stream);
    EXPECT_TRUE(control.primed());
    EXPECT_FALSE(stream.paused);
    EXPECT_EQ(stream.ratio, 1.0);
    EXPECT_EQ(control.level(), 16'000);
}

TEST(StreamRateControl, AQueueThatRunsEmptyWhilePlayingIsPrimedAgain) {
    StreamRateControl control;
    FakeStream stream;
    stream.queued = 20'000;
    feed(control, stream);
    ASSERT_TRUE(control.primed());

    stream.queued = 0;
    // The queue runs dry while playing, so the stream is paused and a re-prime is counted. The
    // field is still queued so priming can start again.
    feed(control, stream);
    EXPECT_FALSE(control.primed());
    EXPECT_TRUE(stream.paused);
    EXPECT_EQ(control.reprimes(), 1u);
    EXPECT_EQ(stream.queued, kFieldFrames * 4) << "the field is still queued";

    stream.queued = 0;
    feed(control, stream);
    // A dry queue counts as a re-prime only while playing.
    EXPECT_EQ(control.reprimes(), 1u) << "an empty queue that is not playing is no re-prime";
}

TEST(StreamRateControl, ABacklogOverTheDropLevelDropsTheField) {
    StreamRateControl control;
    FakeStream stream;
    stream.queued = 40'000;
    // 40,000 bytes is over the drop level, so this field is discarded and nothing is put.
    feed(control, stream);
    EXPECT_EQ(control.drops(), 1u);
    EXPECT_EQ(stream.framesPut, 0);
    stream.queued = StreamRateControl::kDropLevelBytes;
    feed(control, stream);
    // The drop needs a level strictly above kDropLevelBytes.
    EXPECT_EQ(control.drops(), 1u) << "at the drop level the field is still queued";
}

TEST(StreamRateControl, AResumeReplayThatFastForwardsQueuesNothing) {
    StreamRateControl control;
    FakeStream stream;
    // Fast-forwarding queues nothing and does not prime.
    feed(control, stream, true);
    EXPECT_EQ(stream.framesPut, 0);
    EXPECT_FALSE(control.primed());
}

TEST(StreamRateControl, TheRatioFollowsTheSmoothedLevelWithinHalfAPercent) {
    // The ratio is linear in the level: 0.995 at 0, 1.0 at 15,876 and 1.005 at 31,752, and it
    // stays clamped outside that range. 15,876 × 1.5 = 23,814 lands halfway up, at 1.0025.
    const std::vector<std::pair<double, double>> table = {{0, 0.995},   {15'876, 1.0}, {31'752, 1.005},
                                                          {1e9, 1.005}, {-1e9, 0.995}, {15'876 * 1.5, 1.0025}};
    for (const auto& [level, ratio] : table) {
        EXPECT_DOUBLE_EQ(StreamRateControl::ratioFor(level), ratio) << level;
    }

    StreamRateControl control;
    FakeStream stream;
    stream.queued = 20'000;
    // 20,000 plus the field primes at once, so every later feed runs while playing. The random
    // queue never reaches 0 or goes above the drop level, so there is no re-prime and no drop.
    feed(control, stream);
    std::mt19937 random(7);
    std::uniform_int_distribution<int> queue(1, StreamRateControl::kDropLevelBytes);
    for (int i = 0; i < 2'000; ++i) {
        stream.queued = queue(random);
        feed(control, stream);
        ASSERT_GE(stream.ratio, 0.995);
        ASSERT_LE(stream.ratio, 1.005);
    }
    // A queue held full makes the stream play faster, a short one slower.
    for (int i = 0; i < 600; ++i) {
        // The level is 30,000 + 2,948 = 32,948, which is above the top of the band. The smoothed
        // level rises toward it and the ratio toward 1.005.
        stream.queued = 30'000;
        feed(control, stream);
    }
    EXPECT_GT(stream.ratio, 1.004);
    for (int i = 0; i < 600; ++i) {
        // The level is 100 + 2,948 = 3,048, whose ratio is about 0.99596. The smoothed ratio falls
        // below 0.997 on its way there.
        stream.queued = 100;
        feed(control, stream);
    }
    EXPECT_LT(stream.ratio, 0.997);
    EXPECT_EQ(control.reprimes(), 0u);
    EXPECT_EQ(control.drops(), 0u);
}

}  // namespace
}  // namespace audiotest
