// The command line, the exit codes and whole runs of the programs: the
// product with no disc here, and the fixture title's host from its CHD.
#include <SDL3/SDL_surface.h>
#include <SDL3_image/SDL_image.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fmt/format.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include "net/loopback.h"
#include "psx/platform/BlobWriter.h"
#include "psx/state/StateImage.h"
#include "support/child_process.h"
#include "support/files.h"
#include "support/fixture_title.h"
#include "support/http_client.h"
#include "support/scoped_env.h"
#include "support/tool_run.h"

namespace {

using testsupport::lines_with;
using testsupport::ScopedEnv;
using testsupport::ToolRun;

// A fresh machine for the programs: scratch home, configuration and working
// directories, no disc named anywhere and no sound card; the X server is the
// test's own (see CMakeLists.txt).
class ProgramRun : public ::testing::Test {
protected:
    // Makes scratch/work the working directory, so relative paths the programs use, such as
    // scratch/bin and scratch/ram.bin, resolve inside the scratch tree. The destructor restores
    // the previous directory.
    ProgramRun() {
        std::filesystem::create_directories(scratch / "work");
        previous_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch / "work");
    }
    ~ProgramRun() override { std::filesystem::current_path(previous_); }

    // Puts the program in front as the first argument. The vector is taken by value, so the insert
    // leaves the caller's list alone.
    static ToolRun run(const char* program, std::vector<std::string> arguments = {}) {
        arguments.insert(arguments.begin(), program);
        return testsupport::runProgram(std::move(arguments));
    }
    // A run that should end at once, at a setup screen closed or not shown:
    // a fault that made it wait, or boot with no disc, fails its test here
    // rather than at the test runner's timeout.
    static ToolRun runBriefly(const char* program) {
        // Ten times the second or two such a run takes on a loaded machine.
        constexpr std::chrono::seconds kLimit{20};
        return testsupport::runProgram({program}, kLimit);
    }
    // The number of output lines that lines_with returns for the text, so a prefix such as
    // "[setup:warn] " counts every line of that kind.
    static std::size_t count(const ToolRun& run, std::string_view text) { return lines_with(run.output, text).size(); }

    // Builds the fixture CHD under scratch/discs on every call. A failed build is a non-fatal
    // failure, so the path is still returned and the test goes on to fail at its own checks.
    std::filesystem::path fixtureDisc() const {
        const std::filesystem::path image = scratch / "discs" / "fixture.chd";
        const ToolRun made = testsupport::makeFixtureDisc(scratch / "discs", image);
        EXPECT_EQ(made.status, 0) << made.output;
        return image;
    }

    // Declared before the ScopedEnv members because their values are built from it: members are
    // constructed in declaration order and destroyed in reverse.
    testsupport::ScratchDirectory scratch{"product-host"};
    ScopedEnv home{"HOME", (scratch / "home").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (scratch / "config").c_str()};
    // Each nullptr value clears the variable for the run, so no disc, package, window or frame cap
    // from the outer environment reaches the programs.
    ScopedEnv package{"APPDIR", nullptr};
    ScopedEnv vlmDisc{"ORVANTA_VLM_DISC", nullptr};
    ScopedEnv fixtureDiscVar{"ORVANTA_FIXTURE_DISC", nullptr};
    ScopedEnv anyDisc{"ORVANTA_DISC", nullptr};
    ScopedEnv window{"ORVANTA_SHOW_WINDOW", nullptr};
    ScopedEnv frames{"ORVANTA_NATIVE_FRAMES", nullptr};
    // SDL's dummy audio driver lets audio open on a machine without a sound card.
    ScopedEnv audio{"SDL_AUDIO_DRIVER", "dummy"};

private:
    // The directory the destructor returns to.
    std::filesystem::path previous_;
};

// Each help flag, in both a plain and a packaged run (APPDIR set), must exit 0 and print exactly
// six [cli] lines.
TEST_F(ProgramRun, HelpPrintsTheUsageAlsoInAPackagedRun) {
    for (const bool packaged : {false, true}) {
        ScopedEnv appdir("APPDIR", packaged ? (scratch / "package").c_str() : nullptr);
        for (const char* flag : {"--help", "-h"}) {
            const ToolRun help = run(ORVANTA_TOOL_ORVANTA, {flag});
            EXPECT_EQ(help.status, 0) << help.output;
            EXPECT_EQ(count(help, "[cli] "), 6u) << help.output;
            EXPECT_EQ(count(help, "[cli] Usage: orvanta [executable]"), 1u) << help.output;
            EXPECT_EQ(count(help, "[cli] With no argument: Velmora from scratch/bin/velmora/SLUS_905.17."), 1u);
            EXPECT_EQ(count(help, "[cli]   Velmora (SLUS_905.17)"), 1u);
            EXPECT_EQ(count(help, "[cli] Options: -h, --help  Show this help and exit."), 1u);
        }
    }
}

// Any argument list other than a single executable path, or a help flag alone, exits with 2. "-h
// x" shows that a help flag with extra text is refused too.
TEST_F(ProgramRun, UnexpectedArgumentsAndRefusedExecutablesExitWithTwoBeforeAnyProcessObject) {
    const std::string refusal =
        std::string("[cli:error] unexpected arguments; see ") + ORVANTA_TOOL_ORVANTA + " --help";
    const std::vector<std::vector<std::string>> refused = {{"-x"}, {"-H"}, {"-h", "x"}, {"-"}, {"a", "b"}};
    for (const std::vector<std::string>& arguments : refused) {
        const ToolRun cli = run(ORVANTA_TOOL_ORVANTA, arguments);
        EXPECT_EQ(cli.status, 2) << arguments.front();
        EXPECT_EQ(count(cli, refusal), 1u) << cli.output;
    }

    // A zeroed 2048-byte file with the title's executable name. It must be refused with a boot
    // error that names it.
    const std::filesystem::path wrongSize = scratch / "work" / "SLUS_905.17";
    testsupport::writeBytes(wrongSize, std::vector<std::uint8_t>(2048, 0));
    struct Case {
        std::string argument;
        std::string_view message;
    };
    // The empty argument is an unsupported serial. The third argument carries an escape sequence
    // and a newline, which must come out escaped as \x1b and \n, so the output can neither clear
    // the terminal nor start a false "[boot] admitted" line.
    const Case executables[] = {
        {"", "[boot:error] unsupported executable serial \n"},
        {wrongSize.string(), "[boot:error] SLUS_905.17"},
        {"EVIL\x1B[2J\n[boot] admitted", "[boot:error] unsupported executable serial EVIL\\x1b[2J\\n[boot] admitted\n"},
    };
    for (const Case& c : executables) {
        const ToolRun selected = run(ORVANTA_TOOL_ORVANTA, {c.argument});
        EXPECT_EQ(selected.status, 2) << selected.output;
        EXPECT_NE(selected.output.find(c.message), std::string::npos) << selected.output;
        // A "launch config" line comes only once a process object is made, so none may appear for
        // a refused command line.
        EXPECT_EQ(count(selected, "launch config"), 0u) << "no process object was made";
    }
}

// Also from a plain terminal, where not even the offscreen setup screen
// can open: the player still hears how to name a disc.
TEST_F(ProgramRun, WithoutADiscTheProductSaysHowToNameOneAndExitsWithTwo) {
    // The second pass clears DISPLAY and SDL_VIDEO_DRIVER, so even the offscreen setup screen
    // cannot open. The "could not open" warning then appears once, and it does not appear with a
    // display.
    for (const bool display : {true, false}) {
        ScopedEnv noDisplay("DISPLAY", display ? std::getenv("DISPLAY") : nullptr);
        ScopedEnv driver("SDL_VIDEO_DRIVER", display ? std::getenv("SDL_VIDEO_DRIVER") : nullptr);
        const ToolRun product = run(ORVANTA_TOOL_ORVANTA);
        EXPECT_EQ(product.status, 2) << product.output;
        const std::vector<std::string> warnings = lines_with(product.output, "[disc:warn] ");
        ASSERT_FALSE(warnings.empty()) << product.output;
        // The first disc warning must name both the title's own variable and the general one.
        EXPECT_NE(warnings.front().find("ORVANTA_VLM_DISC"), std::string::npos);
        EXPECT_NE(warnings.front().find("ORVANTA_DISC"), std::string::npos);
        EXPECT_EQ(count(product,
                        "[setup:error] Velmora has no disc: set ORVANTA_VLM_DISC or ORVANTA_DISC, or set "
                        "ORVANTA_SHOW_WINDOW=1 to choose one"),
                  1u)
            << product.output;
        EXPECT_EQ(count(product, "[setup:warn] the Velmora setup screen could not open"), display ? 0u : 1u)
            << product.output;
        EXPECT_EQ(count(product, "launch config"), 0u) << "no window, no process objects";
        // No provisioning directory is made when there is no disc.
        EXPECT_FALSE(std::filesystem::exists("scratch/bin"));
    }
}

// Each way of having no usable disc is told as it is, before the advice on
// naming one.
TEST_F(ProgramRun, EachDiscProblemIsToldAsItIsAndExitsWithTwo) {
    // The unset case plus five unusable discs: a missing path, a 6-byte file, a FIFO, a directory,
    // and a readable CHD of another title. Each disc must give exactly one cause line.
    const std::filesystem::path missing = scratch / "discs" / "missing.chd";
    const std::filesystem::path tiny = scratch / "discs" / "tiny.chd";
    testsupport::writeBytes(tiny, std::vector<std::uint8_t>(6, 0));
    const std::filesystem::path fifo = scratch / "discs" / "fifo.chd";
    // A named pipe, which the host must report by its kind of file.
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::filesystem::path directory = scratch / "discs";
    // The fixture's disc holds TEST_000.01, not SLUS_905.17, so the product opens it but cannot
    // find its own executable on it.
    const std::filesystem::path otherTitle = fixtureDisc();
    struct Case {
        const char* disc;
        std::string line;
    };
    const Case cases[] = {
        {nullptr, ""},
        {missing.c_str(), "[setup:warn] Velmora cannot read its disc: failed to open CHD: " + missing.string() +
                              ": No such file or directory"},
        {tiny.c_str(), "[setup:warn] Velmora cannot read its disc: failed to open CHD: " + tiny.string() +
                           ": the file (6 bytes) is shorter than a CHD header"},
        {fifo.c_str(), "[setup:warn] Velmora cannot read its disc: failed to open CHD: " + fifo.string() +
                           ": the path is a FIFO, not a disc image file"},
        {directory.c_str(), "[setup:warn] Velmora cannot read its disc: failed to open CHD: " + directory.string() +
                                ": the path is a directory, not a disc image file"},
        {otherTitle.c_str(), "[setup:warn] " + otherTitle.string() +
                                 " does not hold Velmora (SLUS_905.17): cannot read 'SLUS_905.17' from the disc"},
    };
    for (const Case& c : cases) {
        ScopedEnv disc("ORVANTA_VLM_DISC", c.disc);
        const ToolRun product = run(ORVANTA_TOOL_ORVANTA);
        EXPECT_EQ(product.status, 2) << product.output;
        // Unset variable: no warning at all. Every other case: one warning line before the same
        // advice line.
        EXPECT_EQ(count(product, "[setup:warn] "), c.line.empty() ? 0u : 1u) << product.output;
        if (!c.line.empty()) {
            EXPECT_EQ(count(product, c.line), 1u) << c.line << "\n" << product.output;
        }
        EXPECT_EQ(count(product, "[setup:error] "), 1u) << product.output;
        EXPECT_EQ(count(product,
                        "[setup:error] Velmora has no disc: set ORVANTA_VLM_DISC or ORVANTA_DISC, or set "
                        "ORVANTA_SHOW_WINDOW=1 to choose one"),
                  1u)
            << product.output;
    }
}

// A run with no frame cap, so the title's run budget of 120 steps ends it with status 0.
TEST_F(ProgramRun, TheFixtureRunsFromItsDiscToItsRunBudget) {
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    ScopedEnv ramdump("ORVANTA_RAMDUMP", "scratch/ram.bin");
    const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(fixture.status, 0) << fixture.output;
    for (const std::string_view line : {
             "[provision] extracted TEST_000.01 from Fixture's disc to scratch/bin/fixture/TEST_000.01",
             "[run] run budget: 120 fence step(s)",
             "[boot] admitted scratch/bin/fixture/TEST_000.01: entry 0x",
             "[render] render path: record",
             "[session] Fixture (TEST_000.01) booted",
             "[session] Fixture reached its run budget of 120 step(s)",
             "[runtime] run complete: product_steps=120 presentation_fences=120",
             "[guest] run-end: ",
         }) {
        // Counted as at least once. Some entries, such as the "[boot] admitted" line with its
        // entry address, are given only by their start.
        EXPECT_GE(count(fixture, line), 1u) << line << "\n" << fixture.output;
    }
    // The dump holds the guest's whole RAM: 2 * 1024 * 1024 = 2097152 bytes.
    EXPECT_EQ(std::filesystem::file_size("scratch/ram.bin"), 2u * 1024 * 1024);

    // A second run over the same scratch tree: the executable extracted by the first run is found
    // in place and is not extracted again.
    ScopedEnv briefly("ORVANTA_NATIVE_FRAMES", "2");
    const ToolRun again = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(count(again, "extracted"), 0u) << "the executable is provisioned once";
    EXPECT_EQ(count(again, "UNKNOWN"), 0u) << "the title's disc variable is known before it is asked";
    EXPECT_GE(count(again, "1 title-supplied, 0 unknown"), 1u) << again.output;
}

// The disc holds the title, but its executable cannot be written where it
// belongs: a file stands at its folder's name, or the folder takes no new
// file. The player reads that place and the cause, and the run ends with 2
// without a screen asking for the disc the player has already given.
TEST_F(ProgramRun, AnExecutableThatCannotBeWrittenIsToldByItsPlaceNotAsAMissingDisc) {
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    const std::filesystem::path folder = "scratch/bin/fixture";
    const std::string told =
        "[provision:error] Fixture cannot keep its executable at scratch/bin/fixture/TEST_000.01: ";
    // The only title, and the title selector over two (the other has no disc).
    for (const char* catalog : {"", "two"}) {
        SCOPED_TRACE(*catalog == '\0' ? "the only title" : "the title selector");
        ScopedEnv titles("FIXTURE_HOST_CATALOG", catalog);
        // A one-byte regular file at the folder's name makes creating the directory fail.
        testsupport::writeBytes(folder, std::vector<std::uint8_t>{'x'});
        const ToolRun product = runBriefly(ORVANTA_TOOL_FIXTURE_HOST);
        EXPECT_EQ(product.status, 2) << product.output;
        EXPECT_EQ(count(product, told + "cannot create the directory scratch/bin/fixture: a regular file is there"), 1u)
            << product.output;
        // No setup line may name Fixture, since its disc was given. In the two-title catalog the
        // other title's own setup lines may still appear.
        for (const std::string& line : lines_with(product.output, "[setup")) {
            EXPECT_EQ(line.find("Fixture"), std::string::npos) << line;
        }
        // Removed so the next catalog starts from the same state, and so the locked-folder case
        // below can create the real directory.
        std::filesystem::remove(folder);
    }
    std::filesystem::create_directories(folder);
    // Makes the existing folder refuse new files. Where that cannot be done here, the test is
    // skipped with the lock's reason.
    const testsupport::LockedFolder locked(folder);
    if (!locked.locked()) {
        GTEST_SKIP() << "nothing here keeps " << folder << " from new files: " << locked.reason();
    }
    const ToolRun product = runBriefly(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(product.status, 2) << product.output;
    // The host first writes to a name starting "TEST_000.01.orvanta-tmp." beside the target, so
    // the failure names that file. The line must end with the same cause the lock reports.
    const std::vector<std::string> lines =
        lines_with(product.output, told + "could not create scratch/bin/fixture/TEST_000.01.orvanta-tmp.");
    ASSERT_EQ(lines.size(), 1u) << product.output;
    EXPECT_TRUE(lines[0].ends_with(": " + locked.reason())) << lines[0];
    // With the only title's disc given, no setup line appears at all.
    EXPECT_EQ(count(product, "[setup"), 0u) << product.output;
}

// The knob report gives each value in force and the layer it comes from:
// a setting of the settings file as the file's, not the default it replaces.
TEST_F(ProgramRun, TheKnobReportGivesTheSettingsFileValueInForce) {
    // The settings file sets ires to 3. The report must tag that value [settings] and print ires
    // just once, which shows it was written after the file was read.
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    ScopedEnv briefly("ORVANTA_NATIVE_FRAMES", "2");
    const std::filesystem::path settings = scratch / "settings.ini";
    const std::string_view text = "ires = 3\n";
    testsupport::writeBytes(settings, {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    ScopedEnv file("ORVANTA_SETTINGS", settings.c_str());
    const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(fixture.status, 0) << fixture.output;
    EXPECT_EQ(count(fixture, "[cfg] ires = 3 [settings]"), 1u) << fixture.output;
    EXPECT_EQ(count(fixture, "[cfg] ires = "), 1u) << "one report, after the file was read";
}

// The player points the title at another release of its serial (the
// fixture pins no digest here, as the product's title does not): the next
// run takes the disc's executable again and boots it, its text in the
// guest's RAM at the end of the run.
TEST_F(ProgramRun, ARunAfterTheDiscChangesBootsTheNewDiscsExecutable) {
    // Another release of the same serial, from otherFixtureRelease. The unpinned catalog pins no
    // digest that would refuse it.
    const std::filesystem::path otherDisc = scratch / "discs" / "other.chd";
    const ToolRun made = testsupport::makeFixtureDisc(scratch / "discs", otherDisc, testsupport::otherFixtureRelease());
    ASSERT_EQ(made.status, 0) << made.output;
    ScopedEnv catalog("FIXTURE_HOST_CATALOG", "unpinned");
    ScopedEnv briefly("ORVANTA_NATIVE_FRAMES", "2");
    ScopedEnv ramdump("ORVANTA_RAMDUMP", "scratch/ram.bin");
    struct Run {
        std::filesystem::path disc;
        std::string extracted;
        std::string_view text;
    };
    const std::string extracted =
        "[provision] extracted TEST_000.01 from Fixture's disc to scratch/bin/fixture/TEST_000.01";
    // Two runs in order. The first extracts from the fixture disc. The second finds that the
    // extracted file differs from the other disc's executable and extracts again. Each run's RAM
    // dump must hold its own release's text; the two texts differ only in case.
    const Run runs[] = {
        {fixtureDisc(), extracted, "fixture title"},
        {otherDisc, extracted + " again: the executable there differs from the disc's", "fixture TITLE"},
    };
    for (const Run& r : runs) {
        ScopedEnv disc("ORVANTA_FIXTURE_DISC", r.disc.c_str());
        const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
        EXPECT_EQ(fixture.status, 0) << fixture.output;
        EXPECT_EQ(count(fixture, r.extracted), 1u) << fixture.output;
        const std::vector<std::uint8_t> ram = testsupport::readBytes("scratch/ram.bin");
        // Looks for the release text as a run of bytes anywhere in the dumped RAM.
        EXPECT_NE(std::search(ram.begin(), ram.end(), r.text.begin(), r.text.end()), ram.end()) << r.text;
    }
}

// The colour of the present shot at a point of the guest's 320x240 display.
struct Rgb {
    int r, g, b;
};
// Scales guest coordinates to the shot's size, rounding down. For a 640x480 shot, the point
// (160,120) reads pixel (160*640/320, 120*480/240) = (320,240).
Rgb shotColour(SDL_Surface* shot, int x, int y) {
    Uint8 r = 0, g = 0, b = 0, a = 0;
    SDL_ReadSurfacePixel(shot, x * shot->w / 320, y * shot->h / 240, &r, &g, &b, &a);
    return {r, g, b};
}

// A grey background, the red triangle on the left, the green square on the right.
void expectFixtureShapes(const char* shotPath) {
    // On a missing or unreadable file IMG_Load returns null. The ASSERT then returns from this
    // helper only, and the calling test goes on.
    SDL_Surface* picture = IMG_Load(shotPath);
    ASSERT_NE(picture, nullptr) << SDL_GetError();
    // (10,10) and (160,120) lie on the background. (73,120) lies inside the triangle and (230,120)
    // inside the square.
    const Rgb background = shotColour(picture, 10, 10);
    const Rgb between = shotColour(picture, 160, 120);
    const Rgb triangle = shotColour(picture, 73, 120);
    const Rgb square = shotColour(picture, 230, 120);
    SDL_DestroySurface(picture);
    for (const Rgb grey : {background, between}) {
        // Each background channel must be within 12 of 64, that is from 52 to 76.
        EXPECT_NEAR(grey.r, 64, 12);
        EXPECT_NEAR(grey.g, 64, 12);
        EXPECT_NEAR(grey.b, 64, 12);
    }
    EXPECT_GT(triangle.r, 200);
    EXPECT_LT(triangle.g, 40);
    EXPECT_GT(square.g, 200);
    EXPECT_LT(square.r, 40);
}

// On both render paths: the record renderer's picture and the emulated GPU's own.
TEST_F(ProgramRun, TheFixtureRunsInAWindowForItsNativeFramesAndShowsItsShapesInPlace) {
    // Five native frames cap the run, and the shot at frame 4 lands in
    // scratch/screenshots/present_4.png. That folder is removed before each path so a shot from
    // the earlier path cannot pass the check.
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    ScopedEnv shown("ORVANTA_SHOW_WINDOW", "1");
    ScopedEnv nativeFrames("ORVANTA_NATIVE_FRAMES", "5");
    ScopedEnv shot("ORVANTA_PRESENT_SHOT_AT", "4");
    for (const char* path : {"record", "device"}) {
        SCOPED_TRACE(path);
        ScopedEnv renderPath("ORVANTA_RENDER_PATH", path);
        std::filesystem::remove_all("scratch/screenshots");
        const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
        EXPECT_EQ(fixture.status, 0) << fixture.output;
        EXPECT_EQ(count(fixture, "[session] Fixture reached its run budget of 5 step(s)"), 1u) << fixture.output;
        EXPECT_EQ(count(fixture, "run complete: product_steps=5 presentation_fences=5"), 1u);
        expectFixtureShapes("scratch/screenshots/present_4.png");
    }
}

// With the REPL the budget is uncapped. "run 3" advances three steps, reporting ready at frame 0
// and then at frame 3, and "q" quits.
TEST_F(ProgramRun, WithTheReplOnARunOfThreeRunsThreeStepsAndQuitEndsTheRun) {
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    ScopedEnv repl("ORVANTA_REPL", "1");
    const ToolRun fixture =
        testsupport::runProgram({"/bin/sh", "-c", std::string("printf 'run 3\\nq\\n' | ") + ORVANTA_TOOL_FIXTURE_HOST});
    EXPECT_EQ(fixture.status, 0) << fixture.output;
    EXPECT_EQ(count(fixture, "[run] run budget: uncapped"), 1u) << fixture.output;
    EXPECT_EQ(count(fixture, "[repl] frame=0 ready"), 1u) << fixture.output;
    EXPECT_EQ(count(fixture, "[repl] frame=3 ready"), 1u) << fixture.output;
    EXPECT_EQ(count(fixture, "[repl] frame="), 2u) << fixture.output;
    EXPECT_EQ(count(fixture, "run complete: product_steps=3 presentation_fences=3"), 1u) << fixture.output;

    // Input that ends after "step 2" with no quit: the end of input ends the run after those two
    // steps.
    const ToolRun ended =
        testsupport::runProgram({"/bin/sh", "-c", std::string("printf 'step 2\\n' | ") + ORVANTA_TOOL_FIXTURE_HOST});
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_EQ(count(ended, "run complete: product_steps=2 presentation_fences=2"), 1u) << "the end of input quits";
}

// A fixture run in the background whose debug endpoint a test drives; the
// run is asked to quit when the test is done with it, also on failure.
class EndpointRun {
public:
    // Starts the host on another thread at once. The port is only where this object sends its
    // commands.
    explicit EndpointRun(std::uint16_t port)
        : port(port),
          run_(std::async(std::launch::async, [] { return testsupport::runProgram({ORVANTA_TOOL_FIXTURE_HOST}); })) {}
    // If finish has not collected the run, sends quit so the program ends. Otherwise the future's
    // destructor, which waits for the async task, would block until the frame cap.
    ~EndpointRun() {
        if (run_.valid()) {
            testsupport::postCommand(port, "quit");
        }
    }
    EndpointRun(const EndpointRun&) = delete;
    EndpointRun& operator=(const EndpointRun&) = delete;

    // Whether the endpoint answers a command within the boot's time.
    bool answers() const {
        // Polls every 50 ms for up to 60 s. It returns false early if the program has already
        // exited, since its endpoint can then never answer.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (std::chrono::steady_clock::now() < deadline) {
            if (run_.wait_for(std::chrono::seconds(0)) == std::future_status::ready) {
                return false;
            }
            if (testsupport::postCommand(port, "frame").status == 200) {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return false;
    }
    testsupport::HttpAnswer post(std::string_view line) const { return testsupport::postCommand(port, line); }
    testsupport::HttpAnswer send(const std::string& request) const { return testsupport::httpExchange(port, request); }
    // Waits for the program and hands back its result. The future is then no longer valid, so the
    // destructor sends no quit.
    ToolRun finish() { return run_.get(); }

    const std::uint16_t port;

private:
    std::future<ToolRun> run_;
};

// The display frame the answer to "frame" names, checking its form.
std::optional<unsigned> framedCount(const std::string& body, bool paused) {
    // The body must be exactly this one line, with the pause flag as expected and frame + interp
    // equal to total, or the result is nullopt. For "frame=10 interp=2 total=12 paused=1
    // disp=(0,0)" with paused true, the result is 10.
    const std::regex form(R"(frame=(\d+) interp=(\d+) total=(\d+) paused=([01]) disp=\(\d+,\d+\)\n)");
    std::smatch match;
    if (!std::regex_match(body, match, form) || match[4] != (paused ? "1" : "0")) {
        return std::nullopt;
    }
    const unsigned frame = std::stoul(match[1]);
    const unsigned total = std::stoul(match[3]);
    return frame + std::stoul(match[2]) == total ? std::optional(frame) : std::nullopt;
}

TEST_F(ProgramRun, TheDebugEndpointFreezesStepsAndQuitsTheFixtureForLocalToolsOnly) {
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    // A free loopback port, and a cap of 3000 frames that keeps the run alive while the test
    // drives it.
    const std::uint16_t port = testsupport::freeLoopbackPort();
    ScopedEnv server("ORVANTA_DEBUG_SERVER", std::to_string(port).c_str());
    ScopedEnv cap("ORVANTA_NATIVE_FRAMES", "3000");
    EndpointRun fixture(port);
    ASSERT_TRUE(fixture.answers());

    const std::string local = "127.0.0.1:" + std::to_string(port);
    const ToolRun sockets = testsupport::runProgram({"ss", "-ltn"});
    EXPECT_EQ(lines_with(sockets.output, ":" + std::to_string(port) + " ").size(), 1u) << sockets.output;
    EXPECT_EQ(lines_with(sockets.output, local + " ").size(), 1u) << "loopback only:\n" << sockets.output;

    // A wrong method and a wrong path both get 404 with this same hint.
    const std::string notFound = "POST one command line to /command\n";
    const testsupport::HttpAnswer get = fixture.send("GET /command HTTP/1.1\r\nHost: " + local + "\r\n\r\n");
    EXPECT_EQ(get.status, 404);
    EXPECT_EQ(get.body, notFound);
    EXPECT_EQ(fixture.send(testsupport::postRequest(port, "pause", "/other")).body, notFound);
    // A request carrying a web page's Origin header is refused with 403.
    const testsupport::HttpAnswer foreign =
        fixture.send(testsupport::postRequest(port, "pause", "/command", "Origin: http://example.com\r\n"));
    EXPECT_EQ(foreign.status, 403);
    EXPECT_EQ(foreign.body, "refused: the debug server takes commands from local tools only\n");
    // A declared 2 MiB body is refused with 413 before any body is sent.
    EXPECT_EQ(fixture.send("POST /command HTTP/1.1\r\nHost: " + local + "\r\nContent-Length: 2097152\r\n\r\n").status,
              413);
    EXPECT_TRUE(framedCount(fixture.post("frame").body, false)) << "nothing above paused the game";

    // A command with a trailing CR LF is still taken as "pause".
    const testsupport::HttpAnswer paused = fixture.post("pause\r\n");
    EXPECT_TRUE(std::regex_match(paused.body, std::regex("paused at frame \\d+\n"))) << paused.body;
    const std::optional<unsigned> frozen = framedCount(fixture.post("frame").body, true);
    ASSERT_TRUE(frozen);
    // After 100 ms the paused frame must not have moved.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(framedCount(fixture.post("frame").body, true), frozen) << "frozen";
    EXPECT_EQ(fixture.post("step 2").body, fmt::format("step +2 (frame {})\n", *frozen));
    std::optional<unsigned> stepped;
    // The step answer comes before the frames are shown as run, so this polls up to 100 times
    // until the frame reaches frozen + 2.
    for (int i = 0; i < 100 && stepped != *frozen + 2; ++i) {
        stepped = framedCount(fixture.post("frame").body, true);
    }
    EXPECT_EQ(stepped, *frozen + 2);

    // An empty line gets a 200 with an empty body, not an error.
    const testsupport::HttpAnswer empty = fixture.post("\r\n");
    EXPECT_EQ(empty.status, 200);
    EXPECT_EQ(empty.body, "");
    // With a trailing space, "quit " is an unknown command, and the answer quotes it as given.
    EXPECT_EQ(fixture.post("quit ").body, "? quit   (try 'help')\n");
    EXPECT_EQ(fixture.post("quit").body, "quitting\n") << "answered while frozen";
    const ToolRun ended = fixture.finish();
    EXPECT_EQ(ended.status, 0) << ended.output;
    EXPECT_EQ(count(ended, fmt::format("[dbgsrv] listening on http://{}/command (ORVANTA_DEBUG_SERVER)", local)), 1u)
        << ended.output;
    EXPECT_EQ(count(ended, "[session] Fixture was asked to quit after "), 1u) << ended.output;
}

TEST_F(ProgramRun, ATakenDebugPortIsReportedAndTheRunGoesOn) {
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    // Holds the port so the host's debug server cannot bind it. The error is logged and the run
    // still reaches its three-step budget.
    LoopbackListener taken;
    ScopedEnv server("ORVANTA_DEBUG_SERVER", std::to_string(taken.port()).c_str());
    ScopedEnv briefly("ORVANTA_NATIVE_FRAMES", "3");
    const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(fixture.status, 0) << fixture.output;
    EXPECT_EQ(count(fixture, fmt::format("[dbgsrv:error] could not listen on 127.0.0.1:{}", taken.port())), 1u)
        << fixture.output;
    EXPECT_EQ(count(fixture, "[session] Fixture reached its run budget of 3 step(s)"), 1u) << fixture.output;
}

TEST_F(ProgramRun, AForcedDrawFaultIsShownToThePlayerAndExitsWithThree) {
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    // The fixture's driver latches a draw fault at step 3. The player sees the fault message, the
    // run stops at 3 steps and exits with 3.
    ScopedEnv fault("FIXTURE_HOST_FAULT_AT", "3");
    const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(fixture.status, 3) << fixture.output;
    EXPECT_EQ(count(fixture, "Fixture: The game asked to draw a list that never ends"), 1u) << fixture.output;
    EXPECT_EQ(count(fixture, "run complete: product_steps=3 "), 1u) << fixture.output;
}

TEST_F(ProgramRun, AConfiguredStateThatCannotBeAppliedEndsTheRunWithOneAfterTearingTheMachineDown) {
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    // A load state that does not exist gives status 1. The hunk cache line shows the machine was
    // built and torn down, and no "could not be started" line appears.
    ScopedEnv state("ORVANTA_LOAD_STATE", "missing.state");
    const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(fixture.status, 1) << fixture.output;
    EXPECT_EQ(
        count(fixture,
              "[boot:error] ORVANTA_LOAD_STATE=missing.state: cannot open missing.state: No such file or directory"),
        1u)
        << fixture.output;
    EXPECT_EQ(count(fixture, "disc hunk cache at shutdown"), 1u) << "the machine was torn down";
    EXPECT_EQ(count(fixture, "could not be started"), 0u);

    // A state whose title texts would clear the terminal and forge a line of the log.
    psx::state::StateImage forged;
    // A u8 of 1 followed by three blobs: a name holding an escape sequence, a newline and a text
    // shaped like a log line; the serial TEST_000.07; and an empty blob.
    psx::platform::BlobWriter identity;
    identity.u8(1);
    for (const std::string_view text : {"Evil\x1B[2J\n[2024-01-01T00:00:00.000Z] [state] loaded", "TEST_000.07", ""}) {
        identity.blob({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
    }
    ASSERT_TRUE(forged.add("identity", identity.take()));
    testsupport::writeBytes(std::filesystem::absolute("forged.state"), forged.bytes());
    ScopedEnv forgedState("ORVANTA_LOAD_STATE", "forged.state");
    const ToolRun refused = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(refused.status, 1) << refused.output;
    EXPECT_EQ(
        count(refused,
              "[boot:error] ORVANTA_LOAD_STATE=forged.state: state forged.state was saved by "
              "Evil\\x1b[2J\\n[2024-01-01T00:00:00.000Z] [state] loaded (TEST_000.07), not Fixture (TEST_000.01)"),
        1u)
        << refused.output;
    // No raw escape byte may reach the output, and no line may begin with the forged text.
    EXPECT_EQ(refused.output.find('\x1B'), std::string::npos);
    EXPECT_EQ(refused.output.find("\n[2024-01-01T00:00:00.000Z]"), std::string::npos)
        << "no line of the log begins with the forged text";
}

// The first run with a window: the setup screen asks for the image at the
// pushed Return, the test's chooser answers, and the accepted image's path
// is remembered before the fixture boots from it.
TEST_F(ProgramRun, TheFirstRunScreenTakesTheChosenDiscAndTheFixtureRunsFromIt) {
    const std::filesystem::path image = fixtureDisc();
    // Read before the run to show that the chosen image is used in place and left unchanged.
    const std::vector<std::uint8_t> before = testsupport::readBytes(image);
    // Where the host remembers the accepted image, under XDG_CONFIG_HOME. The file holds the path
    // and a newline.
    const std::filesystem::path discPath = scratch / "config" / "fixture" / "disc-path";
    ScopedEnv window("ORVANTA_SHOW_WINDOW", "1");
    ScopedEnv briefly("ORVANTA_NATIVE_FRAMES", "3");
    {
        // Scoped to this block so the Escape run below has no chosen path.
        ScopedEnv choose("FIXTURE_HOST_CHOOSE", image.c_str());
        const ToolRun fixture = run(ORVANTA_TOOL_FIXTURE_HOST);
        EXPECT_EQ(fixture.status, 0) << fixture.output;
        EXPECT_EQ(count(fixture, "[disc] Fixture will read its disc from " + image.string()), 1u) << fixture.output;
        EXPECT_EQ(count(fixture, "extracted TEST_000.01 from Fixture's disc"), 1u) << fixture.output;
        EXPECT_EQ(count(fixture, "[session] Fixture reached its run budget of 3 step(s)"), 1u) << fixture.output;
        EXPECT_EQ(count(fixture, "[setup:"), 0u) << fixture.output;
    }
    EXPECT_EQ(testsupport::readText(discPath), image.string() + "\n");
    EXPECT_EQ(testsupport::readBytes(image), before) << "the image is used where it lies";

    // Removing the remembered path and the extracted executable makes the next run a first run
    // again.
    std::filesystem::remove(discPath);
    std::filesystem::remove_all("scratch/bin");
    // Escape closes the setup screen. The run exits 0 with no session and remembers no path.
    ScopedEnv escape("FIXTURE_HOST_KEY", "escape");
    const ToolRun closed = runBriefly(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(closed.status, 0) << closed.output;
    EXPECT_EQ(count(closed, "[setup] Fixture setup was closed without a disc"), 1u) << closed.output;
    EXPECT_FALSE(std::filesystem::exists(discPath));
    EXPECT_EQ(count(closed, "launch config"), 0u) << "no session after a closed screen";
}

// The executable is extracted once, but the disc is asked for at every
// start: a run without it never boots the game with an empty drive.
TEST_F(ProgramRun, ARunWithoutItsDiscAfterTheFirstAsksForItEveryTime) {
    {
        ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
        ScopedEnv briefly("ORVANTA_NATIVE_FRAMES", "2");
        const ToolRun first = run(ORVANTA_TOOL_FIXTURE_HOST);
        ASSERT_EQ(first.status, 0) << first.output;
        ASSERT_TRUE(std::filesystem::exists("scratch/bin/fixture/TEST_000.01"));
    }
    const std::filesystem::path gone = scratch / "discs" / "gone.chd";
    struct Case {
        const char* disc;
        std::string cause;
    };
    // Unset, then a path that no longer exists, then unset again. The third case shows the ask is
    // repeated after a failed path.
    const Case cases[] = {
        {nullptr, ""},
        {gone.c_str(), "[setup:warn] Fixture cannot read its disc: failed to open CHD: " + gone.string()},
        {nullptr, ""},
    };
    for (const Case& c : cases) {
        ScopedEnv disc("ORVANTA_FIXTURE_DISC", c.disc);
        const ToolRun hidden = runBriefly(ORVANTA_TOOL_FIXTURE_HOST);
        EXPECT_EQ(hidden.status, 2) << hidden.output;
        EXPECT_EQ(count(hidden,
                        "[setup:error] Fixture has no disc: set ORVANTA_FIXTURE_DISC or ORVANTA_DISC, or set "
                        "ORVANTA_SHOW_WINDOW=1 to choose one"),
                  1u)
            << hidden.output;
        EXPECT_EQ(count(hidden, "[setup:warn] "), c.cause.empty() ? 0u : 1u) << hidden.output;
        if (!c.cause.empty()) {
            EXPECT_EQ(count(hidden, c.cause), 1u) << c.cause << "\n" << hidden.output;
        }
        EXPECT_EQ(count(hidden, "launch config"), 0u) << "no session without the disc";
    }

    // With a window the setup screen opens instead of the advice. Escape closes it and the run
    // exits 0.
    ScopedEnv window("ORVANTA_SHOW_WINDOW", "1");
    ScopedEnv escape("FIXTURE_HOST_KEY", "escape");
    const ToolRun shown = runBriefly(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(shown.status, 0) << shown.output;
    EXPECT_EQ(count(shown, "[setup] Fixture setup was closed without a disc"), 1u) << shown.output;
    EXPECT_EQ(count(shown, "launch config"), 0u) << "the setup screen, not the game";
}

// With two titles and no disc, each title's advice line is printed and no picker is shown.
TEST_F(ProgramRun, TheSelectorPathRunsTheFirstRunScreensWhenNoTitleIsAvailable) {
    ScopedEnv catalog("FIXTURE_HOST_CATALOG", "two");
    const ToolRun none = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(none.status, 0) << none.output;
    EXPECT_EQ(count(none, "[setup:error] Second has no disc: set ORVANTA_SECOND_DISC or ORVANTA_DISC"), 1u);
    EXPECT_EQ(count(none, "[setup:error] Fixture has no disc: set ORVANTA_FIXTURE_DISC or ORVANTA_DISC"), 1u);
    EXPECT_EQ(count(none, "set ORVANTA_SHOW_WINDOW=1 to choose one"), 2u) << none.output;
    EXPECT_EQ(count(none, "title picker"), 0u) << "no picker without a title";

    // Once the fixture's disc is set, one title is available. The picker opens with one panel and
    // ends after the three-frame cap with no choice made.
    ScopedEnv disc("ORVANTA_FIXTURE_DISC", fixtureDisc().c_str());
    ScopedEnv fewFrames("ORVANTA_NATIVE_FRAMES", "3");
    const ToolRun one = run(ORVANTA_TOOL_FIXTURE_HOST);
    EXPECT_EQ(one.status, 0) << one.output;
    EXPECT_EQ(count(one, "[setup:error]"), 0u) << one.output;
    EXPECT_EQ(count(one, "[picker] 1 title panel(s) over the probed catalog"), 1u) << one.output;
    EXPECT_EQ(count(one, "[picker] selector ended after 3 frame(s) with no choice; panels: [0]*fixture "), 1u);
}

}  // namespace
