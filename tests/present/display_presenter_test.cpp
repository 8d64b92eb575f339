/*
 * Tests DisplayPresenter over a fake render state that records each request as a string. The tests
 * check shows that go at once or are held to a deadline, and what flushes a held show: showIfDue,
 * the next build or the pacer. They also cover the presentseq log line, configured screenshots and
 * GPU dumps, the vramscan line, and how shows re-arm the watchdog alarm. FakePaceClock fixes the
 * time in milliseconds and records requested sleeps. Runtime settings are taken when Presenting is
 * constructed; the tests clear them right after construction and still see their effect, so they
 * must be set before it.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "psx/config/config.h"
#include "psx/platform/Watchdog.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/present/display/PresentRenderState.h"
#include "support/child_process.h"
#include "support/fake_pace_clock.h"
#include "support/files.h"
#include "support/gpu_perf_probe.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::present::DisplayPresenter;
using psx::present::PresentCompletion;
using psx::present::PresentNote;
using testsupport::captureLines;
using testsupport::FakePaceClock;
using namespace std::chrono_literals;

constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// Records what the presenter asks of the render state, in order.
struct FakeRenderState final : psx::present::PresentRenderState {
    // Logs the built size and the scanout row count, e.g. "build 320x240 rows 240".
    void buildDisplay(psx::gpu::VramRect rect, psx::present::ScanoutWindow scanout,
                      const psx::present::DisplayRecords&) override {
        events.push_back("build " + std::to_string(rect.width) + "x" + std::to_string(rect.height) + " rows " +
                         std::to_string(scanout.rows));
    }
    void buildImage(const unsigned char*, psx::present::PixelSize, float) override { events.push_back("image"); }
    void repaint() override { events.push_back("repaint"); }
    // Records nothing, so it never appears in the expected event lists.
    void preseqCapture() override {}
    void show() override { events.push_back("show"); }
    // Both shot kinds report success, so only the requested paths are checked.
    bool shot(const char* path, std::string&) override {
        events.push_back(std::string("shot ") + path);
        return true;
    }
    bool presentShot(const char* path, std::string&) override {
        events.push_back(std::string("present shot ") + path);
        return true;
    }

    std::vector<std::string> events;
};

// A machine showing a 320x240 display through a fake render state.
struct Presenting {
    Presenting() {
        game->core.mem_w32(0x1F801814, 0x08000001, kMapped);                       // 320 wide, NTSC
        game->core.mem_w32(0x1F801814, 0x07000000 | (256u << 10) | 16u, kMapped);  // lines 16-256
        presenter().setRenderState(&render);
    }
    DisplayPresenter& presenter() { return game->displayPresenter; }

    std::unique_ptr<Game> game = testsupport::makeGame();
    FakeRenderState render;
};

using Events = std::vector<std::string>;

// With no deadline, show follows build straight away, and the frame counts once both as a frame
// and as a planned present.
TEST(DisplayPresenter, AShowWithoutADeadlineGoesAtOnce) {
    FakePaceClock clock;
    Presenting p;
    p.presenter().build(PresentCompletion::guestFrame, {});
    p.presenter().showAt(std::nullopt, PresentNote{});
    EXPECT_EQ(p.render.events, (Events{"build 320x240 rows 240", "show"}));
    EXPECT_FALSE(p.presenter().hasScheduledShow());
    EXPECT_EQ(p.presenter().frameCount(), 1u);
    EXPECT_EQ(GpuPerfProbe{p.game->gpuPerf}.plannedPresents(), 1u);
}

// The show is held until clock.now + 5 ms.
TEST(DisplayPresenter, AHeldShowGoesAtItsDeadlineBeforeTheNextBuild) {
    FakePaceClock clock;
    Presenting p;
    p.presenter().build(PresentCompletion::guestFrame, {});
    p.presenter().showAt(clock.now + 5.0, PresentNote{});
    EXPECT_EQ(p.render.events, (Events{"build 320x240 rows 240"}));
    EXPECT_TRUE(p.presenter().hasScheduledShow());

    // At +1 ms the show is not due yet. The next build first sleeps the remaining 5 - 1 = 4 ms and
    // shows, then builds.
    clock.now += 1.0;
    p.presenter().showIfDue();
    EXPECT_TRUE(p.presenter().hasScheduledShow()) << "not due yet";
    p.presenter().build(PresentCompletion::guestFrame, {});
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{4ms}));
    EXPECT_EQ(p.render.events, (Events{"build 320x240 rows 240", "show", "build 320x240 rows 240"}));
    EXPECT_FALSE(p.presenter().hasScheduledShow());
}

TEST(DisplayPresenter, APolledShowGoesOnceItIsDueAndThePacerCompletesOneFirst) {
    FakePaceClock clock;
    Presenting p;
    p.presenter().build(PresentCompletion::guestFrame, {});
    p.presenter().showAt(clock.now + 5.0, PresentNote{});
    // At exactly the deadline the show goes without any sleep.
    clock.now += 5.0;
    p.presenter().showIfDue();
    EXPECT_EQ(p.render.events.back(), "show");
    EXPECT_TRUE(clock.sleeps.empty());

    p.presenter().build(PresentCompletion::guestFrame, {});
    p.presenter().showAt(clock.now + 3.0, PresentNote{});
    // The pacer's subframe deadline completes a pending show at +3 ms, sleeping the 3 ms first.
    p.game->pacer.subframeDeadline(p.game->core, {1, 1});
    EXPECT_EQ(clock.sleeps, (std::vector<std::chrono::nanoseconds>{3ms}));
    EXPECT_FALSE(p.presenter().hasScheduledShow());
}

TEST(DisplayPresenter, APlainPresentLogsNoRecordNumbers) {
    // The clock starts at 2000 ms, so "at" and "due" both read 2000.000ms, since no deadline was
    // given.
    FakePaceClock clock(2000.0);
    Presenting p;
    p.presenter().build(PresentCompletion::guestFrame, {});
    PresentNote note;
    note.fence = 7;
    note.t = 0.5f;
    note.fields = 2;
    note.presents = 1;
    note.logic = 9;
    const std::vector<std::string> lines =
        captureLines("presentseq", [&] { p.presenter().showAt(std::nullopt, note); });
    // fields and presents print as "fields=2/1". shown and from print -1 when no record numbers
    // were given.
    EXPECT_EQ(lines, (std::vector<std::string>{"[presentseq] at=2000.000ms fence=7 shown=-1 from=-1 t=0.5 n=0 "
                                               "fields=2/1 composed=0 cut=0 logic=9 due=2000.000ms"}));
}

TEST(DisplayPresenter, TakesTheConfiguredScreenshotsOfListedFramesOnly) {
    // The list "5,2" need not be sorted; shots still come in frame order.
    ASSERT_TRUE(psx::config::set_runtime("ORVANTA_SHOT_AT", "5,2"));
    ASSERT_TRUE(psx::config::set_runtime("ORVANTA_PRESENT_SHOT_AT", "3"));
    Presenting p;
    psx::config::clear_runtime("ORVANTA_SHOT_AT");
    psx::config::clear_runtime("ORVANTA_PRESENT_SHOT_AT");
    Events shots;
    // captureFrame runs before each build, so it sees the frame number about to be built: shot_2
    // is taken when two frames are done.
    for (int frame = 0; frame <= 6; ++frame) {
        p.render.events.clear();
        p.presenter().captureFrame();
        shots.insert(shots.end(), p.render.events.begin(), p.render.events.end());
        p.presenter().build(PresentCompletion::guestFrame, {});
    }
    EXPECT_EQ(shots, (Events{"shot scratch/screenshots/shot_2.ppm", "present shot scratch/screenshots/present_3.png",
                             "shot scratch/screenshots/shot_5.ppm"}));
}

// The dump files written for four built frames with ORVANTA_GPU_DUMP set to
// the scratch directory joined with `setting`, as paths relative to it.
std::vector<std::string> dumpedFiles(const std::string& setting) {
    // The setting is taken when p is built, so clearing it right after does not stop the dumps.
    testsupport::ScratchDirectory scratch("gpudump");
    const std::string value = (scratch.path() / setting).string();
    EXPECT_TRUE(psx::config::set_runtime("ORVANTA_GPU_DUMP", value));
    Presenting p;
    psx::config::clear_runtime("ORVANTA_GPU_DUMP");
    for (int frame = 0; frame < 4; ++frame) {
        p.presenter().build(PresentCompletion::guestFrame, {});
    }
    std::vector<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(scratch.path())) {
        if (entry.is_regular_file()) {
            files.push_back(std::filesystem::relative(entry.path(), scratch.path()).string());
        }
    }
    // Sorted because recursive_directory_iterator gives no fixed order.
    std::sort(files.begin(), files.end());
    return files;
}

TEST(DisplayPresenter, DumpsEveryNthFrameOnlyForADirectoryEndingInColonAndAPositiveNumber) {
    // With "dumps:3", frames 0 to 3 dump every third frame counting from 0, i.e. 0 and 3, into
    // "dumps". Any other suffix leaves the whole string as the directory name and dumps every
    // frame.
    EXPECT_EQ(dumpedFiles("dumps:3"), (std::vector<std::string>{"dumps/f00000.ppm", "dumps/f00003.ppm"}));
    for (const char* whole : {"dumps:", "dumps:x3", "dumps:0", "a:b/c"}) {
        const std::string dir = whole;
        EXPECT_EQ(dumpedFiles(whole), (std::vector<std::string>{dir + "/f00000.ppm", dir + "/f00001.ppm",
                                                                dir + "/f00002.ppm", dir + "/f00003.ppm"}))
            << whole;
    }
}

TEST(DisplayPresenter, ADumpIsAPictureOfTheDisplay) {
    testsupport::ScratchDirectory scratch("gpudump");
    ASSERT_TRUE(psx::config::set_runtime("ORVANTA_GPU_DUMP", scratch.path().string()));
    Presenting p;
    psx::config::clear_runtime("ORVANTA_GPU_DUMP");
    p.presenter().build(PresentCompletion::guestFrame, {});
    const std::vector<std::uint8_t> bytes = testsupport::readBytes(scratch / "f00000.ppm");
    const std::string header = "P6\n320 240\n255\n";
    // The header is 15 bytes, followed by 320 * 240 pixels of 3 bytes each, 230400 bytes in all.
    ASSERT_EQ(bytes.size(), header.size() + 320 * 240 * 3);
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + static_cast<long>(header.size())), header);
}

TEST(DisplayPresenter, ADumpPathTooLongIsRefusedAndThatFrameSkipped) {
    testsupport::ScratchDirectory scratch("gpudump");
    // Every part a valid name, together past the 511 characters a dump path may have.
    std::filesystem::path longDirectory = scratch.path();
    // 5 parts of 100 characters plus separators already make 505 characters before the scratch
    // path is added.
    for (int part = 0; part < 5; ++part) {
        longDirectory /= std::string(100, 'd');
    }
    ASSERT_TRUE(psx::config::set_runtime("ORVANTA_GPU_DUMP", longDirectory.string()));
    Presenting p;
    psx::config::clear_runtime("ORVANTA_GPU_DUMP");
    const std::vector<std::string> lines =
        captureLines("", [&] { p.presenter().build(PresentCompletion::guestFrame, {}); });
    const std::vector<std::string> errors = testsupport::linesStartingWith(lines, "[gpudump:error] ");
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_NE(errors[0].find("f0 not dumped: its path is"), std::string::npos) << errors[0];
    EXPECT_NE(errors[0].find("ORVANTA_GPU_DUMP"), std::string::npos);
    // A refused dump creates nothing, not even its directories.
    EXPECT_TRUE(std::filesystem::is_empty(scratch.path()));
    EXPECT_EQ(p.presenter().frameCount(), 1u) << "the frame itself is built";
}

TEST(DisplayPresenter, TheVramScanCountsLitPixelsAndTheirBox) {
    Presenting p;
    // A GP0 fill in white, then its top-left (x 16, y 20), then its size (16 wide, 2 high). That
    // lights 16 * 2 = 32 pixels in a box from (16,20) to (31,21).
    p.game->core.mem_w32(0x1F801810, 0x02FFFFFF, kMapped);  // fill white
    p.game->core.mem_w32(0x1F801810, (20u << 16) | 16u, kMapped);
    p.game->core.mem_w32(0x1F801810, (2u << 16) | 16u, kMapped);
    const std::vector<std::string> lines =
        captureLines("vramscan", [&] { p.presenter().build(PresentCompletion::guestFrame, {}); });
    EXPECT_EQ(testsupport::linesStartingWith(lines, "[vramscan] "),
              (std::vector<std::string>{"[vramscan] f0 disp@(0,0) 320x240  nonblack=32 bbox=(16,20)-(31,21)"}));
}

// The watchdog's alarm is the process's: each call is checked in a child by
// the seconds left on it. Until the main presenter is ready the alarm runs
// the boot grace (50 s), afterwards the frame timeout (100 s).
KEPLIN_SCENARIO(presenter_tells_the_watchdog) {
    Presenting p;
    psx::platform::Watchdog watchdog;
    // alarm(7) returns the seconds left on the previous alarm and re-arms it to 7. So each report
    // prints what the preceding step set, and 7 means the step left the alarm alone.
    const auto report = [](const char* step) { std::printf("%s %u\n", step, alarm(7)); };
    // Armed to 7 before the first step, so a repaint that does not touch the alarm reads 7.
    alarm(7);
    p.presenter().repaint();
    p.presenter().show();
    report("repaint");
    // A shown progress build sets the 50 s boot grace. The next show without a new build reads 7,
    // so it re-armed nothing.
    p.presenter().build(PresentCompletion::progress, {});
    p.presenter().show();
    report("progress");
    p.presenter().show();
    report("again");
    p.presenter().build(PresentCompletion::guestFrame, {});
    // A guest-frame show due 1 ms ahead, completed by finishShow, sets the 100 s frame timeout
    // once the main presenter is ready.
    p.presenter().showAt(psx::frame::paceClock().nowMs() + 1.0, PresentNote{});
    p.presenter().finishShow();
    report("main");
    alarm(0);
    return 0;
}

TEST(DisplayPresenter, AShownBuildTellsTheWatchdogByItsKindAndARepaintDoesNot) {
    // The alarm belongs to the whole process, so the scenario runs in a child process with both
    // watchdog settings in its environment.
    const auto child = testsupport::run_scenario(
        "presenter_tells_the_watchdog", {.env = {{"ORVANTA_WATCHDOG", "100"}, {"ORVANTA_WATCHDOG_BOOT", "50"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "repaint 7\nprogress 50\nagain 7\nmain 100\n");
}

}  // namespace
