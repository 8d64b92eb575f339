/*
 * Tests TitleDebugMenu's warp verb and its sound test over a core from makeCore. The Warp fixture
 * registers a warp whose places callback returns the two-level tree only while loaded is true, and
 * whose refusal callback returns the refusal field. Tests steer both by changing those fields
 * between calls. warpTo resolves a slash-separated path of names or indices into a text reply, and
 * run reaches the same verb from a command line. The sound test finds audio through the runtime's
 * audio hook, which SoundRuntime can switch on after the menu already exists.
 */
#include <gtest/gtest.h>

#include "psx/debug/CommandArgs.h"
#include "psx/game/TitleAudio.h"
#include "psx/game/TitleDebugMenu.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using psx::game::TitleDebugMenu;
using psx::game::WarpPlace;

std::string reply(const TitleDebugMenu& menu, Core& core, std::string_view line) {
    std::string text = "<none>";
    menu.run(core, psx::debug::CommandArgs(line), text);
    return text;
}

// Each arrival's reply names its place, so a case can tell which arrival ran.
std::function<std::string(Core&)> arrival(std::string text) {
    return [text](Core&) { return "ok: at " + text; };
}

// Alpha holds one arrival; Beta only groups two.
std::vector<WarpPlace> twoLevels() {
    return {
        {"Alpha", {{"Inner", {}, arrival("inner")}}, arrival("alpha")},
        {"Beta", {{"Yard", {}, arrival("yard")}, {"Hall", {}, arrival("hall")}}, {}},
    };
}

class Warp : public ::testing::Test {
protected:
    Warp() {
        // The kinds name each depth in refusals: "level" at the top, "area" below it. Deeper paths
        // fall back to "place", as the "deeper" case shows.
        menu.warp({{"level", "area"},
                   [this](Core&) { return loaded ? twoLevels() : std::vector<WarpPlace>{}; },
                   [this](Core&) { return refusal; }});
    }

    std::unique_ptr<Core> core = testsupport::makeCore();
    TitleDebugMenu menu;
    bool loaded = true;
    std::string refusal;
};

TEST_F(Warp, WalksNamesAndNumbersByTable) {
    // Each level is listed with its index, and its children are nested two spaces further in.
    const std::string tree = "\n  0 Alpha\n    0 Inner\n  1 Beta\n    0 Yard\n    1 Hall";
    const struct {
        std::string_view path;
        std::string reply;
    } cases[] = {
        {"", "places:" + tree},
        {"?", "places:" + tree},
        {"1/?", "Beta:\n  0 Yard\n  1 Hall"},
        {" 'beta' / \"HALL\" ", "ok: at hall"},
        {"0", "ok: at alpha"},
        {"alpha/0", "ok: at inner"},
        {"9", "refused: no level '9'; one of: 0 Alpha | 1 Beta"},
        {"-1", "refused: no level '-1'; one of: 0 Alpha | 1 Beta"},
        {"Beta/cellar", "refused: no area 'cellar' in Beta; one of: 0 Yard | 1 Hall"},
        {"alpha/inner/deeper", "refused: no place 'deeper' in Alpha/Inner; one of: "},
        {"beta", "refused: Beta is not an arrival; pick its area, one of: 0 Yard | 1 Hall"},
    };
    // The path is streamed so a failing case names itself.
    for (const auto& c : cases) {
        EXPECT_EQ(menu.warpTo(*core, c.path), c.reply) << c.path;
    }
}

// warp is registered as a verb yet adds no section. Run as a command line, its quoted, spaced
// tokens are rejoined into one path, and an arrival is logged under its full name path.
TEST_F(Warp, RunsAsAnUnlistedVerbAndLogsArrivals) {
    EXPECT_TRUE(menu.sections.empty());
    EXPECT_EQ(TitleDebugMenu::usage(menu.verbs[0]), "warp [path]");
    testsupport::LogCapture log;
    EXPECT_EQ(reply(menu, *core, "warp \"beta\" / yard"), "ok: at yard");
    EXPECT_TRUE(log.contains("Beta/Yard: ok: at yard"));
    EXPECT_EQ(reply(menu, *core, "warp").substr(0, 7), "places:");
}

// Trace: while unloaded, warpTo refuses and warpPlaces is empty. Once a non-empty tree has been
// seen it is kept, so after loaded goes false again "1/0" still reaches Yard.
TEST_F(Warp, WaitsForThePlacesAndKeepsTheFirstTree) {
    loaded = false;
    EXPECT_EQ(menu.warpTo(*core, "0"), "refused: the warp places are not loaded yet");
    EXPECT_TRUE(menu.warpPlaces(*core).empty());
    loaded = true;
    EXPECT_EQ(menu.warpPlaces(*core).size(), 2u);
    loaded = false;
    EXPECT_EQ(menu.warpTo(*core, "1/0"), "ok: at yard");
}

// The refusal is consulted only once a path reaches an arrival; listings and bad names bypass it.
TEST_F(Warp, TheRefusalIsAskedOnlyForAnArrival) {
    refusal = "not while paused";
    EXPECT_EQ(menu.warpTo(*core, "1/?"), "Beta:\n  0 Yard\n  1 Hall");
    EXPECT_EQ(menu.warpTo(*core, "7"), "refused: no level '7'; one of: 0 Alpha | 1 Beta");
    EXPECT_EQ(menu.warpTo(*core, "1/0"), "refused: not while paused");
}

struct Jukebox : psx::game::TitleAudio {
    // Track -1 stands for nothing playing and gives an empty name.
    std::string_view playing() const override { return track < 0 ? "" : names[std::size_t(track)]; }
    int trackCount() const override { return 2; }
    std::string_view trackName(int i) const override { return names[std::size_t(i)]; }
    void play(int i) override { track = i; }
    std::array<std::string_view, 2> names{"Overture", "March"};
    int track = -1;
};

struct SoundRuntime : testsupport::NullRuntime {
    psx::game::TitleAudio* audio(Core&) const override { return jukebox; }
    // The jukebox stays null until the test sets it, so the same menu first meets a runtime
    // without audio.
    psx::game::TitleAudio* jukebox = nullptr;
};

// Without audio, stop is refused and the range 0..-1 reflects a track count of zero. With the
// jukebox, the name "March" resolves to index 1. The readout shows "stopped" when nothing plays.
TEST(SoundTest, PlaysOverTheTitleAudioAndRefusesWithoutIt) {
    SoundRuntime runtime;
    const auto game = std::make_unique<Game>(runtime);
    TitleDebugMenu menu;
    menu.soundTest();
    ASSERT_EQ(menu.sections.size(), 1u);
    EXPECT_EQ(menu.sections[0].title, "Sound Test");
    const auto playing = [&] { return menu.readouts[0].text(game->core); };

    EXPECT_EQ(playing(), "stopped");
    EXPECT_EQ(reply(menu, game->core, "music-stop"), "refused: this title has no sound test");
    EXPECT_EQ(reply(menu, game->core, "music 0"), "refused: track 0 is out of range (0..-1)");
    EXPECT_EQ(reply(menu, game->core, "music"), "usage: music <track>");

    Jukebox jukebox;
    runtime.jukebox = &jukebox;
    EXPECT_EQ(reply(menu, game->core, "music March"), "ok: playing track 1 (March)");
    EXPECT_EQ(playing(), "March");
    EXPECT_EQ(reply(menu, game->core, "music-stop"), "ok: stopped");
    EXPECT_EQ(playing(), "stopped");
}

}  // namespace
