/*
 * Tests Mods: how snapToGrid places values on a grid, how reload maps out-of-range knob values,
 * and how init snaps title settings that came from the settings file, doing its work only on the
 * first call. Some tests run in-process and set keplin::cvar layers directly. Others are scenarios
 * run in a child with ORVANTA_SETTINGS pointing at a scratch file and TEST_* variables choosing
 * what the scenario does. Those compare the printed member values and the file that save leaves
 * behind, which holds only the settings layer.
 */
#include "psx/game/Mods.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "config/knob_testing.h"
#include "psx/config/config.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using keplin::cvar::Layer;
using knobtesting::captureLines;
using knobtesting::RuntimeValue;
using testsupport::ChildOptions;
using testsupport::lines_with;
using testsupport::readText;
using testsupport::run_scenario;

TEST(Mods, SnapToGridKeepsValuesOnTheGridWithinRange) {
    struct Case {
        std::int64_t value, min, max, step, expected;
    };
    // The grid is counted from min, and ties round up. 15 goes to 20, and 7 in [5, 20] step 4 lies
    // between 5 and 9, so it goes to 9. Values clamp into range (150→100, -5→0). When max is off
    // the grid, the result stays on the highest point not above it (96 in [0, 95] → 90). A step of
    // 0 or -3 gives 0 here, and min == max gives 100.
    const Case cases[] = {
        {14, 0, 100, 10, 10},   {15, 0, 100, 10, 20}, {96, 0, 100, 10, 100},   {100, 0, 100, 10, 100},
        {150, 0, 100, 10, 100}, {-5, 0, 100, 10, 0},  {94, 0, 95, 10, 90},     {96, 0, 95, 10, 90},
        {50, 0, 100, 0, 0},     {50, 0, 100, -3, 0},  {50, 100, 100, 10, 100}, {7, 5, 20, 4, 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Mods::snapToGrid(c.value, c.min, c.max, c.step), c.expected)
            << c.value << " in [" << c.min << ", " << c.max << "] step " << c.step;
    }
}

// The knobs map values outside their ranges as they take them; a value set
// past them by code (a layer written directly) is still mapped by reload.
TEST(Mods, ReloadMapsOutOfRangeValues) {
    struct Case {
        long aspect, widescreen, ires;
        std::int32_t aspectMember, widescreenMember, iresMember;
    };
    // Out-of-range aspect (7, -1) and widescreen (2) fall to 0, while ires clamps (5 → 4, -2 → 0).
    const Case cases[] = {
        {3, 1, 4, 3, 1, 4},
        {7, 2, 5, 0, 0, 4},
        {-1, 0, -2, 0, 0, 0},
    };
    const auto setDirectly = [](const char* name, long value) {
        // Setting the Var directly skips the mapping applied when a text value is parsed, which is
        // what reload must still catch. The cast assumes the registered knob really is a
        // Var<long>.
        static_cast<keplin::cvar::Var<long>&>(*keplin::cvar::find(name)).set(value, Layer::runtime);
    };
    for (const Case& c : cases) {
        setDirectly("aspect", c.aspect);
        setDirectly("widescreen", c.widescreen);
        setDirectly("ires", c.ires);
        Mods mods;
        mods.reload();
        EXPECT_EQ(mods.aspect, c.aspectMember) << c.aspect;
        EXPECT_EQ(mods.widescreen, c.widescreenMember) << c.widescreen;
        EXPECT_EQ(mods.ires, c.iresMember) << c.ires;
    }
    // Clears the runtime layer so the remaining checks, and later tests in this process, see these
    // knobs at their defaults.
    for (const char* name : {"aspect", "widescreen", "ires"}) {
        keplin::cvar::find(name)->clear(Layer::runtime);
    }
    RuntimeValue share("picker_selected_share", "0.3");
    Mods mods;
    mods.reload();
    // Exact float compares hold because the same literals are converted the same way; the other
    // members show their defaults.
    EXPECT_EQ(mods.pickerSelectedShare, 0.3f);
    EXPECT_EQ(mods.pickerSlant, 0.1f);
    EXPECT_EQ(mods.pickerWidthResponse, 0.25f);
    EXPECT_EQ(mods.depth, 1);
}

// Three vars test three cases. Only the one holding a settings-layer value is snapped, 14 → 10.
// The environment's 14 is left as it is and gets no settings entry. The default 30, which is off
// the step-7 grid, is not touched.
TEST(Mods, InitSnapsOnlySettingsFileValuesAndRunsOnce) {
    keplin::cvar::Var<long> fromFile("title_a", 0);
    keplin::cvar::Var<long> fromEnv("title_b", 0);
    keplin::cvar::Var<long> untouched("title_c", 30);
    fromFile.set(14, Layer::settings);
    fromEnv.set(14, Layer::env);
    const psx::game::TitleIntSetting settings[] = {{.var = &fromFile, .min = 0, .max = 100, .step = 10},
                                                   {.var = &fromEnv, .min = 0, .max = 100, .step = 10},
                                                   {.var = &untouched, .min = 0, .max = 100, .step = 7}};
    Mods mods;
    mods.declareTitleSettings(settings);
    captureLines([&] { mods.init(true); });
    EXPECT_EQ(fromFile.value(Layer::settings), 10);
    EXPECT_EQ(fromEnv.value(), 14);
    EXPECT_FALSE(fromEnv.has(Layer::settings));
    EXPECT_EQ(untouched.value(), 30);
    EXPECT_FALSE(untouched.has(Layer::settings));
    EXPECT_TRUE(mods.interpolates);

    // Between the two init calls, a runtime aspect and a new off-grid settings value are set.
    RuntimeValue aspect("aspect", "2");
    fromFile.set(15, Layer::settings);
    const auto lines = captureLines([&] { mods.init(false); });
    EXPECT_TRUE(lines.empty());
    // The second init prints nothing, keeps aspect at 0 and interpolates true, and leaves the
    // settings 15 unsnapped.
    EXPECT_EQ(mods.aspect, 0) << "a second init does not even reload";
    EXPECT_TRUE(mods.interpolates);
    EXPECT_EQ(fromFile.value(Layer::settings), 15);
}

constexpr std::string_view kHeader =
    "# keplin::cvar runtime configuration. Layers: default < this file < environment.\n";

KEPLIN_SCENARIO(mods_init_and_save) {
    Mods mods;
    // The mere presence of TEST_INTERPOLATES decides what the title declares; its value is
    // ignored.
    mods.init(std::getenv("TEST_INTERPOLATES") != nullptr);
    std::printf("aspect=%d fps60=%d ires=%d\n", mods.aspect, mods.fps60, mods.ires);
    // TEST_CHANGE alters three members before the save, including a NaN slant, which the saved
    // file shows as "nan".
    if (std::getenv("TEST_CHANGE") != nullptr) {
        mods.ires = 2;
        mods.fps60 = 1;
        mods.pickerSlant = std::nanf("");
    }
    std::printf("saved=%d\n", mods.save() ? 1 : 0);
    return 0;
}

class ModsSettings : public ::testing::Test {
protected:
    // env is taken by value, so adding ORVANTA_SETTINGS leaves the caller's map untouched.
    testsupport::ChildResult run(std::map<std::string, std::string> env) const {
        env["ORVANTA_SETTINGS"] = path.string();
        return run_scenario("mods_init_and_save", ChildOptions{.env = env});
    }

    testsupport::ScratchDirectory dir{"orvanta-mods"};
    fs::path path = dir / "settings.ini";
};

// Without interpolation, the environment's fps60 is refused, so fps60 prints 0. Even after
// TEST_CHANGE sets it to 1, the saved file holds no fps60 line.
TEST_F(ModsSettings, TitleWithoutInterpolationRefusesSixtyFpsAndNeverSavesIt) {
    const auto child = run({{"ORVANTA_FPS60", "1"}, {"TEST_CHANGE", "1"}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "aspect=0 fps60=0 ires=1\nsaved=1\n");
    EXPECT_EQ(lines_with(child.err,
                         "[fps60:warn] interpolated 60fps refused: this title declares no temporal "
                         "interpolation (source: ORVANTA_FPS60)")
                  .size(),
              1u)
        << child.err;
    EXPECT_TRUE(lines_with(child.err, "per-object").empty());
    EXPECT_EQ(readText(path), std::string(kHeader) + "ires = 2\npicker_slant = nan\n");
}

TEST_F(ModsSettings, InterpolatingTitleTakesSixtyFpsFromTheFile) {
    std::ofstream(path) << "fps60 = true\n";
    const auto child = run({{"TEST_INTERPOLATES", "1"}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "aspect=0 fps60=1 ires=1\nsaved=1\n");
    EXPECT_EQ(lines_with(child.err, "[fps60] per-object interpolated 60fps on (source: settings)").size(), 1u);
}

// ires is changed to 2, which equals the environment's effective 2, so it counts as no change and
// the file keeps 3. fps60 goes from 0 to 1 and is written. aspect comes from the environment and
// is never changed, so it stays out of the file.
TEST_F(ModsSettings, SaveComparesWithTheEffectiveValue) {
    std::ofstream(path) << "ires = 3\n";
    const auto child =
        run({{"ORVANTA_IRES", "2"}, {"ORVANTA_ASPECT", "1"}, {"TEST_CHANGE", "1"}, {"TEST_INTERPOLATES", "1"}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "aspect=1 fps60=0 ires=2\nsaved=1\n");
    EXPECT_EQ(readText(path), std::string(kHeader) + "fps60 = true\nires = 3\npicker_slant = nan\n")
        << "ires equals the environment's 2, so the file keeps 3; aspect was never changed";
}

KEPLIN_SCENARIO(knob_values) {
    Mods mods;
    mods.init(false);
    std::printf("aspect=%d widescreen=%d ires=%d fps60=%d port=%d\n", mods.aspect, mods.widescreen, mods.ires,
                mods.fps60, psx::config::debug_server_port());
    // The exit code carries the save result, so a failed save fails the test's exit-code check.
    return mods.save() ? 0 : 1;
}

// What a player who mistypes a setting sees: exactly one warning that names
// the knob and the value. A number outside a choice's range is mapped into
// it (the warning names the value used); anything else is refused and the
// value below it (the settings file's, else the default) stays in force.
// The save that follows writes the settings layer only: a file's mapped
// value is corrected in place, an environment value never reaches the file.
TEST_F(ModsSettings, EveryBadValueGetsOneWarningNamingTheValueInForce) {
    struct Case {
        const char* name;
        const char* value;
        const char* settings;  // the settings file before the run
        std::string warning;   // empty: none
        const char* values;
        const char* saved;  // the settings file after the save, below its header
    };
    // missingLog sits under a directory that does not exist, so opening it must fail.
    const std::string file = path.string();
    const std::string missingLog = (dir / "missing" / "x.log").string();
    // A number outside a choice's range is mapped: ires clamps (9 → 4, -2 → 0, 4000000000 → 4),
    // while aspect and widescreen fall to 0. "banana", "1e1", the 20-digit number and port 70000
    // are refused instead. Each environment value stays out of the file. A file's mapped value is
    // corrected on save (ires = 9 → 4), even when the environment's 3 is the one in force.
    const Case cases[] = {
        // From the environment.
        {"ORVANTA_IRES", "4", "", "", "aspect=0 widescreen=0 ires=4 fps60=0 port=0", ""},
        {"ORVANTA_IRES", "0", "ires = 2\n", "", "aspect=0 widescreen=0 ires=0 fps60=0 port=0", "ires = 2\n"},
        {"ORVANTA_IRES", "5", "",
         "ORVANTA_IRES: \"5\" is out of range for ires (a whole number from 0 to 4); 4 is used",
         "aspect=0 widescreen=0 ires=4 fps60=0 port=0", ""},
        {"ORVANTA_IRES", "9", "ires = 2\n",
         "ORVANTA_IRES: \"9\" is out of range for ires (a whole number from 0 to 4); 4 is used",
         "aspect=0 widescreen=0 ires=4 fps60=0 port=0", "ires = 2\n"},
        {"ORVANTA_IRES", "-1", "",
         "ORVANTA_IRES: \"-1\" is out of range for ires (a whole number from 0 to 4); 0 is used",
         "aspect=0 widescreen=0 ires=0 fps60=0 port=0", ""},
        {"ORVANTA_IRES", "-2", "",
         "ORVANTA_IRES: \"-2\" is out of range for ires (a whole number from 0 to 4); 0 is used",
         "aspect=0 widescreen=0 ires=0 fps60=0 port=0", ""},
        {"ORVANTA_IRES", "4000000000", "",
         "ORVANTA_IRES: \"4000000000\" is out of range for ires (a whole number from 0 to 4); 4 is used",
         "aspect=0 widescreen=0 ires=4 fps60=0 port=0", ""},
        {"ORVANTA_IRES", "banana", "ires = 2\n",
         "ORVANTA_IRES: \"banana\" is not a valid value for ires (allowed: a whole number from 0 to 4); ignored",
         "aspect=0 widescreen=0 ires=2 fps60=0 port=0", "ires = 2\n"},
        {"ORVANTA_IRES", "1e1", "",
         "ORVANTA_IRES: \"1e1\" is not a valid value for ires (allowed: a whole number from 0 to 4); ignored",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_ASPECT", "3", "", "", "aspect=3 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_ASPECT", "4", "aspect = 1\n",
         "ORVANTA_ASPECT: \"4\" is out of range for aspect (a whole number from 0 to 3); 0 is used",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", "aspect = 1\n"},
        {"ORVANTA_ASPECT", "7", "",
         "ORVANTA_ASPECT: \"7\" is out of range for aspect (a whole number from 0 to 3); 0 is used",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_ASPECT", "-1", "",
         "ORVANTA_ASPECT: \"-1\" is out of range for aspect (a whole number from 0 to 3); 0 is used",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_WIDESCREEN", "2", "",
         "ORVANTA_WIDESCREEN: \"2\" is out of range for widescreen (a whole number from 0 to 1); 0 is used",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_DEBUG_SERVER", "70000", "",
         "ORVANTA_DEBUG_SERVER: \"70000\" is not a valid value for ORVANTA_DEBUG_SERVER (allowed: a whole number "
         "from 0 to 65535); ignored",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_FPS60", "maybe", "",
         "ORVANTA_FPS60: \"maybe\" is not a valid value for fps60 (allowed: 1, on, yes, true, 0, off, no or false)",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_FPS60", "1", "",
         "interpolated 60fps refused: this title declares no temporal interpolation (source: ORVANTA_FPS60)",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_LOG_FILE", missingLog.c_str(), "",
         "ORVANTA_LOG_FILE=" + missingLog + " cannot be opened: No such file or directory",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        // From the settings file.
        {"TEST_NOTHING", "", "ires = 4\naspect = 3\n", "", "aspect=3 widescreen=0 ires=4 fps60=0 port=0",
         "aspect = 3\nires = 4\n"},
        {"TEST_NOTHING", "", "ires = 9\n",
         file + ": \"9\" is out of range for ires (a whole number from 0 to 4); 4 is used",
         "aspect=0 widescreen=0 ires=4 fps60=0 port=0", "ires = 4\n"},
        {"TEST_NOTHING", "", "ires = -2\n",
         file + ": \"-2\" is out of range for ires (a whole number from 0 to 4); 0 is used",
         "aspect=0 widescreen=0 ires=0 fps60=0 port=0", "ires = 0\n"},
        {"TEST_NOTHING", "", "aspect = 5\n",
         file + ": \"5\" is out of range for aspect (a whole number from 0 to 3); 0 is used",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", "aspect = 0\n"},
        {"TEST_NOTHING", "", "widescreen = -1\n",
         file + ": \"-1\" is out of range for widescreen (a whole number from 0 to 1); 0 is used",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", "widescreen = 0\n"},
        {"TEST_NOTHING", "", "ires = 99999999999999999999\n",
         file + ": \"99999999999999999999\" is not a valid value for ires (allowed: a whole number from 0 to 4); "
                "ignored",
         "aspect=0 widescreen=0 ires=1 fps60=0 port=0", ""},
        {"ORVANTA_IRES", "3", "ires = 9\n",
         file + ": \"9\" is out of range for ires (a whole number from 0 to 4); 4 is used",
         "aspect=0 widescreen=0 ires=3 fps60=0 port=0", "ires = 4\n"},
    };
    for (const Case& c : cases) {
        // Truncates the file each case; an empty settings string leaves an empty file.
        std::ofstream(path) << c.settings;
        const auto child =
            run_scenario("knob_values", ChildOptions{.env = {{"ORVANTA_SETTINGS", file}, {c.name, c.value}}});
        const std::string label = std::string(c.name) + "=" + c.value + " over \"" + c.settings + "\"";
        ASSERT_EQ(child.exit_code, 0) << label << child.err;
        EXPECT_EQ(child.out, std::string(c.values) + "\n") << label;
        // Warnings and errors are counted together, so exactly one tagged line of either kind may
        // appear.
        const auto warnings = lines_with(child.err, ":warn]");
        const auto errors = lines_with(child.err, ":error]");
        ASSERT_EQ(warnings.size() + errors.size(), c.warning.empty() ? 0u : 1u) << label << "\n" << child.err;
        if (!c.warning.empty()) {
            const std::string& line = warnings.empty() ? errors.front() : warnings.front();
            EXPECT_NE(line.find(c.warning), std::string::npos) << label << "\n" << line;
        }
        // Even a case with nothing to save ends with the header in the file, so every save
        // rewrites the file.
        EXPECT_EQ(readText(path), std::string(kHeader) + c.saved) << label;
    }
}

}  // namespace
