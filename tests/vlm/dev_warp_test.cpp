/*
 * Tests the debug menu's level warp and its naming of module images on the stub machine. Commands
 * go through the debug menu as text lines and come back as reply strings. A warp command only arms
 * a level; the driver's applyArmed then starts the running level's exit and records the level the
 * outer loop selects next. startAt starts the machine and then overwrites the outer loop's step,
 * so a test can pose as the front end or a running level without playing up to it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/debug/DebugMenu.h"
#include "psx/debug/CommandArgs.h"
#include "vlm/stub_machine.h"

namespace {

using testsupport::captureLines;
using vlm::OuterStep;
using vlmtest::kMapped;
using vlmtest::StubMachine;

constexpr std::uint32_t kExitMode = 0x800A136E;
constexpr std::uint32_t kExitCountdown = 0x800A155C;
constexpr std::uint32_t kFade = 0x80077598;

// The menu must accept the line itself, whatever the reply says. The reply is returned for the
// test to compare.
std::string command(StubMachine& m, std::string_view line) {
    std::string reply;
    EXPECT_TRUE(vlmtest::runtime().debugMenu().run(m.core(), psx::debug::CommandArgs(line), reply)) << line;
    return reply;
}

// Starting first and then overwriting the step puts the outer loop where the test needs it without
// stepping through the game.
void startAt(StubMachine& m, OuterStep step) {
    m.start();
    m.driver().calls().outerLoop.step = step;
}

TEST(DevWarp, OffersFifteenLevels) {
    StubMachine m;
    const auto places = vlmtest::runtime().debugMenu().warpPlaces(m.core());
    // Fifteen flat places, named "level 0" to "level 14", none with children.
    ASSERT_EQ(places.size(), 15u);
    for (std::size_t i = 0; i < places.size(); ++i) {
        EXPECT_EQ(places[i].name, "level " + std::to_string(i));
        EXPECT_TRUE(places[i].children.empty());
    }
}

TEST(DevWarp, IsRefusedOutsideALevel) {
    StubMachine m;
    startAt(m, OuterStep::frontEndPoll);
    EXPECT_EQ(command(m, "warp level 5"), "refused: a warp is legal only while a level is running");
    startAt(m, OuterStep::residentPlay);
    // A nonzero exit mode means the level is already leaving, so the warp is refused even during
    // resident play.
    m.core().mem_w16(kExitMode, 1, kMapped);
    EXPECT_EQ(command(m, "warp level 5"), "refused: a warp is legal only while a level is running")
        << "the level is already leaving";
}

TEST(DevWarp, LeavesTheLevelThroughItsExitAndPreparesTheArmedOne) {
    StubMachine m;
    startAt(m, OuterStep::residentPlay);
    Core& core = m.core();
    EXPECT_EQ(command(m, "warp level 5"), "ok: warp armed for level 5");
    // Arming only records the request; guest memory changes when applyArmed runs.
    EXPECT_EQ(core.mem_r16(kExitMode), 0u) << "arming writes nothing";

    // Applied at frame 9: exit mode 4, countdown 46, one fade call, and a log line tagged f9.
    auto lines = captureLines("guest", [&] { m.driver().devWarp().applyArmed(9); });
    EXPECT_EQ(core.mem_r16(kExitMode), 4u);
    EXPECT_EQ(core.mem_r16(kExitCountdown), 46u);
    ASSERT_EQ(vlmtest::callsOf(lines, kFade).size(), 1u);
    EXPECT_EQ(vlmtest::callsOf(lines, kFade).front().substr(0, 20), "80077598(0, 0, 0, 6)");
    EXPECT_TRUE(testsupport::anyLineContains(lines, "[warp] level 5 requested at f9"));
    EXPECT_EQ(m.driver().calls().outerLoop.warpLevel, std::optional<std::uint16_t>(5));

    lines = captureLines("guest", [&] {
        // Steps until the outer loop consumes warpLevel; the cap of 80 frames stops the loop if
        // the warp is never taken.
        for (int frame = 0; frame < 80 && m.driver().calls().outerLoop.warpLevel; ++frame) {
            m.step();
        }
    });
    // The log maps warp index 5 to level id 6.
    EXPECT_TRUE(testsupport::anyLineContains(lines, "warp selects level index 5, level id 0x00000006"));
}

TEST(DevWarp, AWarpArmedAsTheLevelLeavesIsDropped) {
    StubMachine m;
    startAt(m, OuterStep::residentPlay);
    EXPECT_EQ(command(m, "warp level 5"), "ok: warp armed for level 5");
    // An exit already under way, with mode 2 and countdown 9, when the armed warp is applied.
    m.core().mem_w16(kExitMode, 2, kMapped);
    m.core().mem_w16(kExitCountdown, 9, kMapped);
    const auto lines = captureLines("guest", [&] { m.driver().devWarp().applyArmed(3); });
    // The warp is dropped with a single error line: no fade, both exit words unchanged, and
    // warpLevel cleared.
    EXPECT_EQ(testsupport::linesStartingWith(lines, "[warp"),
              std::vector<std::string>{"[warp:error] level 5 dropped at f3: no level is running"});
    EXPECT_TRUE(vlmtest::callsOf(lines, kFade).empty());
    EXPECT_EQ(m.core().mem_r16(kExitMode), 2u);
    EXPECT_EQ(m.core().mem_r16(kExitCountdown), 9u);
    EXPECT_FALSE(m.driver().calls().outerLoop.warpLevel);
}

TEST(DebugMenu, NamesTheFlatCopiesOfTheModules) {
    struct Case {
        const char* name;
        const char* stem;  // null: none
        const char* file;
    };
    // Only these exact upper-case names map to an image; near misses, a lower-case directory,
    // another file number and the boot file do not. For example, LEVEL03/LEVEL1.BIN gives stem
    // velmora_level031 and flat file scratch/flat/LEVEL03__LEVEL1.BIN, with the slash turned into
    // a double underscore.
    const std::vector<Case> cases = {
        {"LEVEL03/LEVEL1.BIN", "velmora_level031", "scratch/flat/LEVEL03__LEVEL1.BIN"},
        {"LEVEL1/LEVEL.BIN", "velmora_level1", "scratch/flat/LEVEL1__LEVEL.BIN"},
        {"LEVEL/LEVEL.BIN", "velmora_level", "scratch/flat/LEVEL__LEVEL.BIN"},
        {"FMV/FMV.BIN", "velmora_fmv", "scratch/flat/FMV__FMV.BIN"},
        {"BITS/MEMORY.BIN", "velmora_memory", "scratch/flat/BITS__MEMORY.BIN"},
        {"LEVE/LEVEL.BIN", nullptr, nullptr},
        {"level03/LEVEL.BIN", nullptr, nullptr},
        {"LEVEL03/LEVEL2.BIN", nullptr, nullptr},
        {"SLUS_905.17", nullptr, nullptr},
    };
    StubMachine m;
    for (const Case& c : cases) {
        const auto image = vlmtest::runtime().debugMenu().decompImage(m.core(), c.name, false);
        if (c.stem == nullptr) {
            EXPECT_FALSE(image) << c.name;
            continue;
        }
        // ASSERT, so a missing image ends the test before image is dereferenced.
        ASSERT_TRUE(image) << c.name;
        EXPECT_EQ(image->name, c.stem);
        EXPECT_EQ(image->file, c.file);
    }
}

}  // namespace
