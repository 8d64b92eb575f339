// The first-run setup in process: the judge's verdicts on chosen images,
// the screen driven by a test chooser on the private X server, the run
// without a window, and the file dialog's answers arriving from a thread
// of their own.
#include "psx/host/FirstRunSetup.h"

#include <SDL3/SDL.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "psx/host/DiscPicker.h"
#include "setup_ui/TypedPath.h"
#include "support/files.h"
#include "support/fixture_title.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"
#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/Element.h"
#include "uidoc/ElementDocument.h"

namespace {

namespace fs = std::filesystem;
using Outcome = psx::host::FirstRunSetup::Outcome;
using testsupport::kFixtureTitle;

using testsupport::ScopedEnv;

// Each test gets its own scratch directory, with XDG_CONFIG_HOME pointed at its config folder so
// disc-path is written there.
class FirstRun : public ::testing::Test {
protected:
    // Makes the fixture disc under scratch/discs on first use and reuses it after. A failed build
    // is reported, but the path is still returned.
    fs::path fixtureDisc() {
        const fs::path image = scratch / "discs" / "fixture.chd";
        if (!fs::exists(image)) {
            const testsupport::ToolRun made = testsupport::makeFixtureDisc(scratch / "discs", image);
            EXPECT_EQ(made.status, 0) << made.output;
        }
        return image;
    }

    // Where an accepted image's path is saved for the fixture title; tests check it exists only
    // after an acceptance.
    fs::path discPathFile() const { return scratch / "config" / "fixture" / "disc-path"; }

    // The player's key, waiting for the screen's first frame.
    static void pushKey(SDL_Keycode key) {
        // Starting the events subsystem lets a key be queued before any window exists. A failed
        // ASSERT ends only this helper, not the test.
        ASSERT_TRUE(SDL_InitSubSystem(SDL_INIT_EVENTS)) << SDL_GetError();
        SDL_Event event{};
        event.type = SDL_EVENT_KEY_DOWN;
        event.key.key = key;
        event.key.down = true;
        ASSERT_TRUE(SDL_PushEvent(&event)) << SDL_GetError();
    }

    // The screen's status line as the player reads it, whatever pieces it is drawn in.
    static std::string statusLine() {
        // Returns empty when the setup context, its first document or the status element is
        // absent.
        uidoc::Context* context = uidoc::GetContext("setup");
        uidoc::Element* status = context == nullptr || context->GetNumDocuments() == 0
                                     ? nullptr
                                     : context->GetDocument(0)->GetElementById("status");
        std::string text;
        for (int i = 0; status != nullptr && i < status->GetNumChildren(); ++i) {
            if (const std::string* piece = status->GetChild(i)->GetText()) {
                text += *piece;
            }
        }
        return text;
    }

    // Declared before config, which reads its path, because members start in declaration order.
    testsupport::ScratchDirectory scratch{"first-run"};
    ScopedEnv config{"XDG_CONFIG_HOME", (scratch / "config").c_str()};
};

TEST_F(FirstRun, TheJudgeNamesTheFileAndWhyItIsNotTheTitlesDisc) {
    const fs::path notes = scratch / "chosen" / "notes.txt";
    testsupport::writeBytes(notes, std::vector<std::uint8_t>(64, 'x'));
    const fs::path other = scratch / "chosen" / "other.chd";
    testsupport::writeBytes(scratch / "other-source" / "README.TXT", std::vector<std::uint8_t>(16, 'r'));
    // A valid CHD that lacks the title's files, to reach the second verdict.
    const testsupport::ToolRun made =
        testsupport::runMkdisc({"--data-frames", "301", (scratch / "other-source").string(), other.string()});
    ASSERT_EQ(made.status, 0) << made.output;

    // An empty verdict means the image is accepted; otherwise the text begins with the file's
    // name.
    const psx::host::FirstRunSetup setup(kFixtureTitle);
    EXPECT_EQ(setup.judge(notes), "notes.txt is not a CHD disc image");
    EXPECT_TRUE(setup.judge(other).starts_with(
        "other.chd is not Fixture (TEST_000.01): cannot read 'TEST_000.01' from the disc"))
        << setup.judge(other);
    EXPECT_EQ(setup.judge(fixtureDisc()), "");
}

TEST_F(FirstRun, WithoutAWindowTheRunSaysHowToNameADisc) {
    psx::host::TitleIdentity unnamed = kFixtureTitle;
    // A title without a disc variable of its own.
    unnamed.discEnvVar = nullptr;
    struct Case {
        const psx::host::TitleIdentity* identity;
        const char* cause;
        const char* line;
    };
    const Case cases[] = {
        {&kFixtureTitle, "",
         "[setup:error] Fixture has no disc: set ORVANTA_FIXTURE_DISC or ORVANTA_DISC, or set ORVANTA_SHOW_WINDOW=1 "
         "to choose one"},
        {&unnamed, "x.chd does not hold Fixture",
         "[setup:error] Fixture has no disc: set ORVANTA_DISC or ORVANTA_DISC, or set ORVANTA_SHOW_WINDOW=1 to "
         "choose one"},
    };
    // Each run fails and logs the no-disc line once as its only error. It logs a given cause as a
    // warning only when there is one.
    for (const Case& c : cases) {
        testsupport::LogCapture log;
        EXPECT_EQ(psx::host::FirstRunSetup(*c.identity).run(false, c.cause), Outcome::failed);
        EXPECT_EQ(log.count(c.line), 1u) << c.line;
        EXPECT_EQ(log.count("[setup:error]"), 1u);
        EXPECT_EQ(log.count("[setup:warn] x.chd does not hold Fixture"), std::string_view(c.cause).empty() ? 0u : 1u);
    }
    // No run without a window saves a disc path.
    EXPECT_FALSE(fs::exists(discPathFile()));
}

// From a plain terminal the screen nobody asked to see cannot open; what
// the player must hear is still how to name a disc.
TEST_F(FirstRun, WithoutAWindowTheNoDiscLineSurvivesAScreenThatCannotOpen) {
    // A video driver name SDL cannot find keeps the screen from opening.
    ScopedEnv driver("SDL_VIDEO_DRIVER", "none-such");
    testsupport::LogCapture log;
    EXPECT_EQ(psx::host::FirstRunSetup(kFixtureTitle).run(false), Outcome::failed);
    const std::vector<std::string> lines = log.lines();
    // Exactly two lines: the warning that the screen failed, then the no-disc error.
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_NE(lines[0].find("[setup:warn] the Fixture setup screen could not open: SDL video is unavailable: "),
              std::string::npos)
        << lines[0];
    EXPECT_NE(lines[1].find("[setup:error] Fixture has no disc: set ORVANTA_FIXTURE_DISC"), std::string::npos)
        << lines[1];
}

TEST_F(FirstRun, AnAcceptedImageIsSavedOnceWhereItLies) {
    const fs::path image = fixtureDisc();
    const std::vector<std::uint8_t> before = testsupport::readBytes(image);
    int asked = 0;
    // Queued before run so the first frame opens the chooser.
    pushKey(SDLK_RETURN);
    testsupport::LogCapture log;
    // The first dialog is cancelled (and the player presses Return again).
    const Outcome outcome = psx::host::FirstRunSetup(kFixtureTitle, [&] {
                                // Each Return makes the screen call this chooser; the first call
                                // queues the next Return and cancels.
                                if (++asked == 1) {
                                    pushKey(SDLK_RETURN);
                                    return std::optional<fs::path>();
                                }
                                return std::optional<fs::path>(image);
                            }).run(true);
    EXPECT_EQ(outcome, Outcome::ready);
    EXPECT_EQ(asked, 2);
    EXPECT_EQ(log.count("[setup"), 0u) << "a cancelled dialog leaves no trace";
    // The file holds the chosen path followed by a newline.
    EXPECT_EQ(testsupport::readText(discPathFile()), image.string() + "\n");
    EXPECT_EQ(log.count("will read its disc from"), 1u) << "saved once";
    EXPECT_EQ(testsupport::readBytes(image), before);
    EXPECT_EQ(std::distance(fs::directory_iterator(image.parent_path()), fs::directory_iterator()), 2)
        << "the image and its source directory, nothing copied beside them";
}

// An image whose path "disc-path" cannot give back would be accepted now
// and lost at the next start: the screen refuses it instead, and the
// player can only close it here. A typed address whose "%00" ends the name
// the system sees would keep the bytes after it in the file.
TEST_F(FirstRun, AnImageAtAPathThatCannotBeRememberedIsRefused) {
    fs::path deep = scratch / "deep";
    // Grows the path by 200-byte components until it passes 1024 characters.
    while (deep.string().size() <= 1024) {
        deep /= std::string(200, 'd');
    }
    struct Case {
        fs::path image;
        fs::path chosen;
    };
    const fs::path named = scratch / "nul" / "fixture.chd";
    // Each case chooses a copy of the fixture disc at a path that disc-path cannot give back.
    const Case cases[] = {
        {scratch / "blank" / "fixture.chd ", scratch / "blank" / "fixture.chd "},
        {scratch / "line\nbreak" / "fixture.chd", scratch / "line\nbreak" / "fixture.chd"},
        {deep / "fixture.chd", deep / "fixture.chd"},
        {named, setup_ui::typed_path("file://" + named.string() + "%00.evil")},
    };
    for (const Case& c : cases) {
        fs::create_directories(c.image.parent_path());
        fs::copy_file(fixtureDisc(), c.image, fs::copy_options::overwrite_existing);
        std::string said;
        pushKey(SDLK_RETURN);
        // The first call, with an empty status, offers the path and queues a Return so the chooser
        // runs again. The second call records the refusal on the status line and leaves with
        // Escape.
        const Outcome outcome = psx::host::FirstRunSetup(kFixtureTitle, [&] {
                                    if (said.empty() && statusLine().empty()) {
                                        pushKey(SDLK_RETURN);
                                        return std::optional<fs::path>(c.chosen);
                                    }
                                    said = statusLine();
                                    pushKey(SDLK_ESCAPE);
                                    return std::optional<fs::path>();
                                }).run(true);
        // Escape after the refusal closes the screen, and no path was saved.
        EXPECT_EQ(outcome, Outcome::closed) << c.image;
        EXPECT_NE(said.find(" cannot be remembered where it lies: its path "), std::string::npos) << said;
        EXPECT_FALSE(fs::exists(discPathFile())) << c.image;
    }
}

// What the session cannot take from the chooser is said on the screen, as
// for a typed path: nothing else there would change.
TEST_F(FirstRun, AChosenPathTheScreenCannotTakeIsSaidOnIt) {
    const fs::path fifo = scratch / "disc.chd";
    // A FIFO named like a disc image, which the screen cannot take.
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0) << std::strerror(errno);
    std::vector<std::string> said;
    pushKey(SDLK_RETURN);
    const Outcome outcome = psx::host::FirstRunSetup(kFixtureTitle, [&] {
                                said.push_back(statusLine());
                                // The first call offers the FIFO and queues Return; the second
                                // records the status and presses Escape.
                                pushKey(said.size() == 1 ? SDLK_RETURN : SDLK_ESCAPE);
                                return said.size() == 1 ? std::optional<fs::path>(fifo) : std::nullopt;
                            }).run(true);
    EXPECT_EQ(outcome, Outcome::closed);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "", fifo.string() + ": the selected location is a FIFO, not a file or folder"}));
    EXPECT_FALSE(fs::exists(discPathFile()));
}

TEST(DiscPicker, AnswersFromAnotherThreadAreTakenOnTheMainThread) {
    psx::host::DiscPicker picker;
    // Each answer comes through the static callback on a thread of its own, joined before the
    // checks, with an SDL error set on that thread.
    const auto answer = [&](const char* const* list) {
        std::thread([&] {
            SDL_SetError("no portal");
            psx::host::DiscPicker::selected(&picker, list, -1);
        }).join();
    };
    {
        testsupport::LogCapture log;
        picker.clear();
        // A null list counts as a failure: the picker is finished, there is nothing to take, and
        // the SDL error set on the answering thread appears in the warning.
        answer(nullptr);
        EXPECT_TRUE(picker.finished());
        EXPECT_EQ(picker.take(), std::nullopt);
        EXPECT_EQ(log.count("[setup:warn] the file picker failed: no portal"), 1u);
    }
    {
        testsupport::LogCapture log;
        // A list holding only its terminator counts as a cancel: finished, nothing taken and
        // nothing logged.
        const char* const cancelled[] = {nullptr};
        picker.clear();
        answer(cancelled);
        EXPECT_TRUE(picker.finished());
        EXPECT_EQ(picker.take(), std::nullopt);
        EXPECT_TRUE(log.lines().empty());
    }
    const char* const two[] = {"/discs/a.chd", "/discs/b.chd", nullptr};
    picker.clear();
    answer(two);
    // Of two files only the first is taken.
    EXPECT_EQ(picker.take(), std::optional<fs::path>("/discs/a.chd"));
    // clear resets the picker for a new dialog.
    picker.clear();
    EXPECT_FALSE(picker.finished()) << "a second dialog waits for its own answer";
    EXPECT_EQ(picker.take(), std::nullopt);
}

}  // namespace
