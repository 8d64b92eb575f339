/*
 * Tests the general config knobs: which are registered and run-only, their values with no layer
 * set, how each value is parsed, and how the layers rank. Most tests set a knob's run-time layer
 * in the process with RuntimeValue. The environment tests instead run the knobs_from_environment
 * scenario in a child process with chosen variables and compare the single line it prints. Log
 * lines are collected with captureLines, or read from the child's stderr.
 */
#include "psx/config/config.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "config/knob_testing.h"
#include "keplin/cvar.h"
#include "keplin/log.h"
#include "support/child_process.h"

namespace {

using keplin::cvar::Layer;
using psx::present::RenderPath;
using testsupport::ChildOptions;
using testsupport::lines_with;
using testsupport::run_scenario;

using knobtesting::captureLines;
using knobtesting::RuntimeValue;

TEST(Knobs, EveryKnobIsRegisteredUnderItsEnvironmentName) {
    const char* const runOnly[] = {
        "ORVANTA_NOAUDIO",
        "ORVANTA_DEBUG_SERVER",
        "ORVANTA_STORE_OBSERVE",
        "ORVANTA_RAMDUMP",
        "ORVANTA_LOAD_STATE",
        "ORVANTA_BUG_REPORT_DIR",
        "ORVANTA_PAD_RECORD",
        "ORVANTA_PAD_REPLAY",
        "ORVANTA_PAD_RESUME",
        "ORVANTA_WATCHDOG",
        "ORVANTA_SPIN_TICKS",
        "ORVANTA_SPIN_RUNS",
        "ORVANTA_WATCHDOG_BOOT",
        "ORVANTA_NATIVE_FRAMES",
        "ORVANTA_ASSET_DIR",
        "ORVANTA_SHOW_WINDOW",
        "ORVANTA_SETTINGS",
        "ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT",
        "ORVANTA_OVERRIDE_DIFF",
        "ORVANTA_OVERRIDE_DIFF_FIRST",
        "ORVANTA_OVERRIDE_DIFF_EVERY",
        "ORVANTA_OVERRIDE_DIFF_DEAD_STACK",
        "ORVANTA_OVERRIDE_DIFF_REPORT",
        "ORVANTA_REACH_REPORT",
        "ORVANTA_OWNERS_DIR",
        "ORVANTA_CARD",
        "ORVANTA_PICKER_TITLES",
        "ORVANTA_NOPACE",
        "ORVANTA_REPL",
        "ORVANTA_DEBUG",
        "ORVANTA_LOG_FILE",
    };
    for (const char* name : runOnly) {
        const keplin::cvar::VarBase* var = keplin::cvar::find(name);
        ASSERT_NE(var, nullptr) << name;
        // A knob's environment name must equal the name it is registered under.
        EXPECT_EQ(var->env_name(), name);
        EXPECT_TRUE(var->run_only()) << name;
    }
    // These two knobs can be changed while running.
    for (const char* name : {"ORVANTA_RENDER_PATH", "ORVANTA_BUG_REPORT_CLIP"}) {
        ASSERT_NE(keplin::cvar::find(name), nullptr) << name;
        EXPECT_FALSE(keplin::cvar::find(name)->run_only()) << name;
    }
    const keplin::cvar::VarBase* fullscreen = keplin::cvar::find("fullscreen");
    ASSERT_NE(fullscreen, nullptr);
    // fullscreen is registered by its own name but is still read from ORVANTA_FULLSCREEN.
    EXPECT_EQ(fullscreen->env_name(), "ORVANTA_FULLSCREEN");
    EXPECT_FALSE(fullscreen->run_only());
}

TEST(Knobs, DefaultsWithoutAnyLayer) {
    EXPECT_FALSE(psx::config::no_audio());
    EXPECT_EQ(psx::config::debug_server_port(), 0);
    EXPECT_EQ(psx::config::watchdog_seconds(), 3);
    EXPECT_EQ(psx::config::spin_ticks(), 8000000);
    EXPECT_EQ(psx::config::spin_runs(), 48);
    EXPECT_EQ(psx::config::watchdog_boot_seconds(), -1);
    EXPECT_EQ(psx::config::owners_dir(), "scratch/owners");
    EXPECT_TRUE(psx::config::bug_report_clip());
    EXPECT_FALSE(psx::config::fullscreen());
    // The default is record even when the caller's fallback is device.
    EXPECT_EQ(psx::config::render_path(RenderPath::device), RenderPath::record);
    const auto policy = psx::config::mipsrec_fallback_policy();
    EXPECT_TRUE(policy.valid);
    EXPECT_EQ(policy.limit, 1u);
}

// A value past the ports is refused by the knob itself, so no server runs.
TEST(Knobs, DebugServerPortMapsOneToTheDefaultPortAndRefusesTheRest) {
    // "1" maps to the default port 5959, "0" turns the server off, and any other value within
    // range is used as given.
    const std::pair<const char*, int> cases[] = {{"1", 5959}, {"2", 2}, {"65535", 65535}, {"0", 0}};
    for (const auto& [text, port] : cases) {
        RuntimeValue value("ORVANTA_DEBUG_SERVER", text);
        EXPECT_EQ(psx::config::debug_server_port(), port) << text;
    }
    keplin::cvar::VarBase& knob = *keplin::cvar::find("ORVANTA_DEBUG_SERVER");
    for (const char* text : {"65536", "-1"}) {
        // The knob refuses the value, so the run-time layer stays empty and the port reads its
        // default of 0.
        EXPECT_FALSE(knob.apply(text, Layer::runtime)) << text;
        EXPECT_EQ(psx::config::debug_server_port(), 0) << text;
    }
}

TEST(Knobs, RenderPathIgnoresCaseAndWarnsOnEveryBadCall) {
    {
        RuntimeValue value("ORVANTA_RENDER_PATH", "DEVICE");
        EXPECT_EQ(psx::config::render_path(RenderPath::record), RenderPath::device);
    }
    {
        RuntimeValue value("ORVANTA_RENDER_PATH", "vulkan");
        const auto lines = captureLines([] {
            // A bad value falls back to the caller's argument and warns on every call, so two
            // calls give two warnings.
            EXPECT_EQ(psx::config::render_path(RenderPath::record), RenderPath::record);
            EXPECT_EQ(psx::config::render_path(RenderPath::device), RenderPath::device);
        });
        EXPECT_EQ(lines, (std::vector<std::string>{"[cfg:warn] ORVANTA_RENDER_PATH='vulkan' matched no render path, "
                                                   "using 'record'. Valid: record | device.",
                                                   "[cfg:warn] ORVANTA_RENDER_PATH='vulkan' matched no render path, "
                                                   "using 'device'. Valid: record | device."}));
    }
    {
        RuntimeValue value("ORVANTA_RENDER_PATH", "");
        const auto lines = captureLines([] { psx::config::render_path(RenderPath::record); });
        ASSERT_EQ(lines.size(), 1u);
        // An empty value also counts as no match and is warned about.
        EXPECT_EQ(lines[0].rfind("[cfg:warn] ORVANTA_RENDER_PATH='' matched", 0), 0u);
    }
}

TEST(Knobs, FallbackPolicyKeepsTheRawValue) {
    {
        RuntimeValue value("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "-1");
        const auto policy = psx::config::mipsrec_fallback_policy();
        // A negative limit makes the policy invalid with a limit of 0, but raw keeps the -1 that
        // was set.
        EXPECT_FALSE(policy.valid);
        EXPECT_EQ(policy.limit, 0u);
        EXPECT_EQ(policy.raw, -1);
    }
    RuntimeValue value("ORVANTA_MIPSREC_FALLBACK_BLOCK_LIMIT", "0");
    const auto policy = psx::config::mipsrec_fallback_policy();
    EXPECT_TRUE(policy.valid);
    EXPECT_EQ(policy.limit, 0u);
    EXPECT_EQ(policy.raw, 0);
}

TEST(Knobs, StoreObservePcsAreHexadecimalWithOrWithoutPrefix) {
    {
        RuntimeValue value("ORVANTA_STORE_OBSERVE", "80010000, 0x8001ABCD");
        EXPECT_EQ(psx::config::store_observe_pcs(), (std::vector<std::uint32_t>{0x80010000u, 0x8001ABCDu}));
    }
    {
        RuntimeValue value("ORVANTA_STORE_OBSERVE", "80010000,zz");
        // One bad entry makes the whole list missing, while an unset knob gives an empty list.
        EXPECT_EQ(psx::config::store_observe_pcs(), std::nullopt);
    }
    EXPECT_EQ(psx::config::store_observe_pcs(), std::vector<std::uint32_t>{});
}

TEST(Knobs, LayerNames) {
    EXPECT_EQ(psx::config::layer_name(Layer::defaults), "default");
    EXPECT_EQ(psx::config::layer_name(Layer::settings), "settings");
    EXPECT_EQ(psx::config::layer_name(Layer::env), "env");
    EXPECT_EQ(psx::config::layer_name(Layer::runtime), "runtime");
    // Any value outside the four layers is named "?".
    EXPECT_EQ(psx::config::layer_name(static_cast<Layer>(7)), "?");
}

KEPLIN_SCENARIO(knobs_from_environment) {
    namespace config = psx::config;
    // The packaged defaults are applied first, so each environment variable passed to the child
    // has to win over them.
    config::applyPackagedDefaults("/opt/pkg/usr/share/orvanta");
    std::printf("card='%s' fullscreen=%d shown=%d assets=%s port=%d frames=%lld\n", config::card_path().c_str(),
                config::fullscreen() ? 1 : 0, config::show_window() ? 1 : 0, config::asset_dir().c_str(),
                config::debug_server_port(), static_cast<long long>(config::native_frames()));
    return 0;
}

TEST(Knobs, EnvironmentLayerBeatsPackagedDefaults) {
    ChildOptions options;
    options.env = {{"ORVANTA_CARD", "  /cards/one.mcd \t"},
                   {"ORVANTA_SHOW_WINDOW", "0"},
                   {"ORVANTA_DEBUG_SERVER", "1"},
                   {"ORVANTA_NATIVE_FRAMES", "0x20"}};
    const auto child = run_scenario("knobs_from_environment", options);
    ASSERT_EQ(child.exit_code, 0) << child.err;
    // The card path loses its surrounding spaces and tab, "0x20" reads as 32, and "1" maps to port
    // 5959. fullscreen=1 comes from the packaged defaults, because no environment variable sets
    // it.
    EXPECT_EQ(child.out,
              "card='/cards/one.mcd' fullscreen=1 shown=0 assets=/opt/pkg/usr/share/orvanta port=5959 frames=32\n");
}

// Integer knobs read decimal unless "0x", and a value out of range is refused
// with a warning naming it instead of clamped to a limit the user never
// asked for.
TEST(Knobs, IntegerKnobsAreDecimalAndRefuseValuesOutOfRange) {
    ChildOptions options;
    // A leading zero does not mean octal, so "012" reads as 12. The port overflows every integer
    // range, so it is refused with a single warning and reads as 0.
    options.env = {{"ORVANTA_NATIVE_FRAMES", "012"}, {"ORVANTA_DEBUG_SERVER", "99999999999999999999"}};
    const auto child = run_scenario("knobs_from_environment", options);
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_NE(child.out.find("port=0 frames=12\n"), std::string::npos) << child.out;
    EXPECT_EQ(lines_with(child.err,
                         "[cvar:warn] ORVANTA_DEBUG_SERVER: \"99999999999999999999\" is not a valid value "
                         "for ORVANTA_DEBUG_SERVER (allowed: a whole number from 0 to 65535); ignored")
                  .size(),
              1u)
        << child.err;
}

}  // namespace
