/*
 * Tests launch-time configuration by running each named scenario in a child process with a chosen
 * environment, working directory or unset variables, then matching its stdout and the tagged lines
 * on its stderr. Each KEPLIN_SCENARIO body calls the config functions and prints what they
 * resolve. Each TEST builds the inputs first: a .env file, a settings file, or a FIFO or /dev/zero
 * link in a scratch directory. Every case starts a fresh child, so runtime values or a loaded .env
 * from one case cannot leak into the next. Only the runtime-layer test runs in-process, capturing
 * the report lines with captureLines.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "psx/config/config.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
namespace config = psx::config;
using knobtesting::captureLines;
using testsupport::ChildOptions;
using testsupport::lines_with;
using testsupport::readText;
using testsupport::run_scenario;

// Fixture giving each test its own scratch directory, used as the child's working directory for
// .env lookups, as XDG_CONFIG_HOME, or to hold settings files, FIFOs and links.
class LaunchDir : public ::testing::Test {
protected:
    // Writes the text byte for byte with no newline translation, so "\r\n" cases reach the file as
    // written. The temporary stream closes at the end of the statement, so the file is complete
    // before any child starts.
    void write(const fs::path& path, std::string_view text) const { std::ofstream(path, std::ios::binary) << text; }

    testsupport::ScratchDirectory dir{"orvanta-launch"};
};

// Calls fromEnvironment twice, once for the summary line and once for the package. It prints "-"
// when there is no package, so both outcomes give a second line to compare.
KEPLIN_SCENARIO(launch_config) {
    std::printf("%s\n", config::Config::fromEnvironment().describe().c_str());
    const auto package = config::Config::fromEnvironment().package;
    std::printf("%s\n", package ? package->dataDirectory.c_str() : "-");
    return 0;
}

// A relative APPDIR yields no package, exactly like an unset one. An absolute one gives a package
// whose data directory is APPDIR plus "/usr/share/orvanta". Both "1" and "yes" switch a flag on.
TEST(LaunchConfig, FlagsAndPackageFromTheEnvironment) {
    auto child = run_scenario("launch_config", ChildOptions{.env = {{"APPDIR", "relative/app"}}});
    EXPECT_EQ(child.out, "nopace=off repl=off package=none\n-\n");
    child =
        run_scenario("launch_config",
                     ChildOptions{.env = {{"APPDIR", "/opt/app"}, {"ORVANTA_NOPACE", "1"}, {"ORVANTA_REPL", "yes"}}});
    EXPECT_EQ(child.out, "nopace=on repl=on package=/opt/app\n/opt/app/usr/share/orvanta\n");
    // Unsetting APPDIR explicitly checks the absent case even when the runner's own environment
    // has it set.
    child = run_scenario("launch_config", ChildOptions{.unset = {"APPDIR"}});
    EXPECT_EQ(child.out, "nopace=off repl=off package=none\n-\n");
}

KEPLIN_SCENARIO(launch_disc) {
    // The name list also holds a null and an empty entry, which the expected outputs show are
    // passed over. The brackets make an empty result visible as "[]".
    std::printf("[%s]\n", config::launch_setting({nullptr, "", "ORVANTA_VLM_DISC", "ORVANTA_DISC"}).c_str());
    return 0;
}

using LaunchSetting = LaunchDir;

TEST_F(LaunchSetting, EnvironmentFirstThenDotEnvOnlyForWhatItLacks) {
    // dotEnv null means no .env file exists for the case; expected is the value the child prints
    // between brackets.
    struct Case {
        std::map<std::string, std::string> env;
        const char* dotEnv;
        const char* expected;
    };
    // Worked cases: " /env/vlm.chd " is trimmed. An empty environment value counts as lacking, so
    // the environment's ORVANTA_DISC beats the .env's ORVANTA_VLM_DISC. Inside .env, list order
    // wins over line order, and the first of duplicate lines wins. An empty first line leaves the
    // name lacking, without falling through to its later duplicate. Comments, other letter case
    // and longer names never match.
    const Case cases[] = {
        {{{"ORVANTA_VLM_DISC", " /env/vlm.chd "}, {"ORVANTA_DISC", "/env/any.chd"}},
         "ORVANTA_VLM_DISC=/file.chd\n",
         "/env/vlm.chd"},
        {{{"ORVANTA_VLM_DISC", ""}, {"ORVANTA_DISC", "/env/any.chd"}}, "ORVANTA_VLM_DISC=/file.chd\n", "/env/any.chd"},
        {{}, "ORVANTA_DISC=/second.chd\nORVANTA_VLM_DISC=/first.chd\nORVANTA_VLM_DISC=/later.chd\n", "/first.chd"},
        {{}, "ORVANTA_VLM_DISC=\nORVANTA_VLM_DISC=/later.chd\nORVANTA_DISC=/fallback.chd\n", "/fallback.chd"},
        {{}, "#ORVANTA_VLM_DISC=/b\norvanta_vlm_disc=/c\nORVANTA_VLM_DISCX=/d\n", ""},
        {{}, nullptr, ""},
        // The forms shells and other tools write.
        {{}, "export ORVANTA_VLM_DISC=/exported.chd\n", "/exported.chd"},
        {{}, "ORVANTA_VLM_DISC = /spaced.chd\n", "/spaced.chd"},
        {{}, "  ORVANTA_VLM_DISC=  \"/quoted path.chd\"  \r\n", "/quoted path.chd"},
        {{}, "ORVANTA_VLM_DISC='/single.chd'\n", "/single.chd"},
        {{}, "ORVANTA_VLM_DISC=\"say \"hi\"\"\n", "say \"hi\""},
    };
    for (const Case& c : cases) {
        // Drops the previous case's file; removing a missing file just returns false, so the first
        // pass needs no check.
        fs::remove(dir / ".env");
        if (c.dotEnv != nullptr) {
            write(dir / ".env", c.dotEnv);
        }
        // The working directory is set because the .env is looked up there.
        const auto child =
            run_scenario("launch_disc", ChildOptions{.env = c.env, .working_directory = dir.path().string()});
        ASSERT_EQ(child.exit_code, 0) << child.err;
        // On failure the .env text, or "(no .env)", tells which case broke.
        EXPECT_EQ(child.out, "[" + std::string(c.expected) + "]\n") << (c.dotEnv ? c.dotEnv : "(no .env)");
    }
}

// A line meant for the variable that does not parse would otherwise leave
// the setting silently unset.
TEST_F(LaunchSetting, DotEnvLineThatDoesNotParseIsReported) {
    struct Case {
        const char* dotEnv;
        const char* cause;
    };
    const Case cases[] = {
        {"ORVANTA_VLM_DISC /no-equals.chd\n", "no '=' after the name"},
        {"ORVANTA_VLM_DISC=\"/open.chd\n", "the value's quotation mark is not closed"},
        {"ORVANTA_VLM_DISC='/mixed.chd\"\n", "the value's quotation mark is not closed"},
        {"set ORVANTA_VLM_DISC=/x.chd\n", "\"set ORVANTA_VLM_DISC\" is not a variable name"},
    };
    for (const Case& c : cases) {
        write(dir / ".env", std::string("OTHER /unrelated\n") + c.dotEnv);
        const auto child = run_scenario("launch_disc", ChildOptions{.working_directory = dir.path().string()});
        ASSERT_EQ(child.exit_code, 0) << child.err;
        // A line that names the variable but does not parse leaves it unset, and the child still
        // exits 0.
        EXPECT_EQ(child.out, "[]\n") << c.dotEnv;
        EXPECT_EQ(lines_with(child.err, "[cfg:warn] .env line 2 names ORVANTA_VLM_DISC but does not parse (" +
                                            std::string(c.cause) + "); ignored")
                      .size(),
                  1u)
            << child.err;
        EXPECT_EQ(lines_with(child.err, "OTHER").size(), 0u) << "only lines naming a wanted variable are reported";
    }
}

// A .env that is a FIFO would block the lookup, one linked to /dev/zero would
// grow one line without end: each is named and taken as absent.
TEST_F(LaunchSetting, DotEnvThatIsNoSmallFileIsReportedAndIgnored) {
    struct Case {
        const char* name;
        std::function<void(const fs::path&)> make;
        std::string cause;
    };
    const Case cases[] = {
        {"FIFO", [](const fs::path& path) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }, ".env is a FIFO"},
        {"link to /dev/zero", [](const fs::path& path) { fs::create_symlink("/dev/zero", path); },
         ".env is a character device"},
        {"line past 64 KiB",
         [this](const fs::path& path) { write(path, "ORVANTA_VLM_DISC=/" + std::string(64 << 10, 'x') + "\n"); },
         ".env line 1 is longer than 65536 bytes"},
        {"one byte past 1 MiB", [this](const fs::path& path) { write(path, std::string((1 << 20) + 1, '\n')); },
         ".env is larger than 1048576 bytes"},
    };
    for (const Case& c : cases) {
        // Names the case in any failure message, since all four share the same assertions.
        SCOPED_TRACE(c.name);
        // mkfifo and create_symlink both fail when the path already exists, so the previous case's
        // file must go first.
        fs::remove(dir / ".env");
        c.make(dir / ".env");
        const auto child = run_scenario("launch_disc", ChildOptions{.working_directory = dir.path().string()});
        // Exit 0 and "[]" show the child neither blocked on the FIFO nor read /dev/zero without
        // end, and treated the .env as absent.
        ASSERT_EQ(child.exit_code, 0) << child.err;
        EXPECT_EQ(child.out, "[]\n");
        EXPECT_EQ(
            lines_with(child.err, "[cfg:error] .env cannot be read: " + c.cause + "; its settings are ignored").size(),
            1u)
            << child.err;
    }
}

KEPLIN_SCENARIO(environment_audit) {
    // Taken before launch_setting asks for the disc names, so at this point ORVANTA_VLM_DISC still
    // counts as unknown: 2 declared, 2 unknown in the expected output.
    const auto before = config::cvar_report_lines(false);
    config::launch_setting({"ORVANTA_VLM_DISC", "ORVANTA_DISC"});
    // After the lookup, ORVANTA_VLM_DISC is counted as title-supplied, which turns the split into
    // 2 declared, 1 title-supplied, 1 unknown.
    const auto audit = config::audit_environment();
    for (const std::string& line : before) {
        std::printf("before: %s\n", line.c_str());
    }
    std::printf("entries:");
    for (const std::string& entry : audit.entries) {
        std::printf(" %s", entry.c_str());
    }
    std::printf("\ndeclared: %zu titleSupplied: %zu unknown: %zu\n", audit.declared.size(), audit.titleSupplied.size(),
                audit.unknown.size());
    std::fflush(stdout);
    // Called twice; the test expects a single "[cfg] env audit" line from these calls, so the
    // second adds nothing.
    config::report_once();
    config::report_once();
    return 0;
}

// Four ORVANTA_* variables count. ORVANTA_DEPS_CACHE is left out, and the .env's ORVANTA_DISC is
// not an environment entry. Entries come sorted by name, and a value keeps any further '='
// ("x=y"). ORVANTA_BOGUS is warned about once when reported and again at exit, hence two lines.
TEST_F(LaunchDir, AuditSortsEveryOrvantaVariableAndReportsTheUnknown) {
    write(dir / ".env", "ORVANTA_DISC=/only/in/dotenv.chd\n");
    ChildOptions options;
    // The dependency cache of the README is the build's: neither counted nor unknown.
    options.env = {{"ORVANTA_NOAUDIO", "1"},
                   {"ORVANTA_VLM_DISC", "/disc.chd"},
                   {"ORVANTA_BOGUS", "x=y"},
                   {"ORVANTA_FULLSCREEN", "1"},
                   {"ORVANTA_DEPS_CACHE", "/cache"}};
    options.working_directory = dir.path().string();
    const auto child = run_scenario("environment_audit", options);
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out,
              "before: env audit: 4 ORVANTA_* set -> 2 declared, 0 title-supplied, 2 unknown\n"
              "before: UNKNOWN ORVANTA_BOGUS is set and matched nothing\n"
              "before: UNKNOWN ORVANTA_VLM_DISC is set and matched nothing\n"
              "entries: ORVANTA_BOGUS=x=y ORVANTA_FULLSCREEN=1 ORVANTA_NOAUDIO=1 ORVANTA_VLM_DISC=/disc.chd\n"
              "declared: 2 titleSupplied: 1 unknown: 1\n");

    const auto unknown = lines_with(child.err, "ORVANTA_BOGUS is set and matched nothing");
    ASSERT_EQ(unknown.size(), 2u) << child.err;
    EXPECT_NE(unknown[0].find("] [cfg:warn] UNKNOWN ORVANTA_BOGUS"), std::string::npos) << unknown[0];
    EXPECT_NE(unknown[1].find("] [cfg] at exit: UNKNOWN ORVANTA_BOGUS"), std::string::npos) << unknown[1];
    EXPECT_EQ(
        lines_with(child.err, "[cfg] env audit: 4 ORVANTA_* set -> 2 declared, 1 title-supplied, 1 unknown").size(),
        1u);
    EXPECT_EQ(lines_with(child.err, "[cfg] at exit: env audit: 4 ORVANTA_* set").size(), 1u);
    // Set knobs are listed with their source layer; ORVANTA_FULLSCREEN reports under the name
    // "fullscreen".
    EXPECT_EQ(lines_with(child.err, "[cfg] ORVANTA_NOAUDIO = true [env]").size(), 1u);
    EXPECT_EQ(lines_with(child.err, "[cfg] fullscreen = true [env]").size(), 1u);
    // Knobs nobody set are listed too, with their default value.
    EXPECT_EQ(lines_with(child.err, "[cfg] ORVANTA_WATCHDOG = 3 [default]").size(), 1u);
}

KEPLIN_SCENARIO(knob_report_layers) {
    // The runtime value 7 sits above the environment's 5 that the test passes, so the report must
    // show both.
    config::set_runtime("ORVANTA_WATCHDOG", "7");
    keplin::cvar::find("ORVANTA_RENDER_PATH")->apply("device", keplin::cvar::Layer::settings);
    config::note_runtime_debug_channels("pad, boot");
    for (const std::string& line : config::cvar_report_lines(true)) {
        // "ORVANTA_DEBUG =" keeps its " =" so that it does not also catch ORVANTA_DEBUG_SERVER,
        // which is matched on its own.
        if (line.starts_with("ORVANTA_WATCHDOG =") || line.starts_with("ORVANTA_RENDER_PATH") ||
            line.starts_with("ORVANTA_DEBUG =") || line.starts_with("ORVANTA_DEBUG_SERVER")) {
            std::printf("%s\n", line.c_str());
        }
    }
    return 0;
}

// The expected lines come sorted by name. The layer in force is in brackets and a lower
// environment value in parentheses; a knob set only in settings shows no parentheses.
TEST(KnobReport, EachLineNamesTheLayerInForceAndTheLayersBelow) {
    const auto child = run_scenario("knob_report_layers",
                                    ChildOptions{.env = {{"ORVANTA_WATCHDOG", "5"}, {"ORVANTA_DEBUG", "render"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out,
              "ORVANTA_DEBUG = pad, boot [runtime] (env=render)\n"
              "ORVANTA_DEBUG_SERVER = 0 [default]\n"
              "ORVANTA_RENDER_PATH = device [settings]\n"
              "ORVANTA_WATCHDOG = 7 [runtime] (env=5)\n");
}

// Runs in-process, so it ends by clearing ORVANTA_NOAUDIO and leaves no runtime value for later
// tests in this process.
TEST(RuntimeLayer, SetAndClearReportEveryOutcome) {
    const auto lines = captureLines([] {
        // ORVANTA_DEBUG and ORVANTA_LOG_FILE are refused here, as the expected warnings show.
        EXPECT_FALSE(config::set_runtime("ORVANTA_DEBUG", "all"));
        EXPECT_FALSE(config::set_runtime("ORVANTA_LOG_FILE", "x.log"));
        EXPECT_FALSE(config::set_runtime("ORVANTA_NOPE", "1"));
        EXPECT_TRUE(config::set_runtime("ORVANTA_NOAUDIO", "yes"));
        EXPECT_TRUE(config::no_audio());
        // A refused value leaves the earlier runtime "yes" in force, as the next check shows.
        EXPECT_FALSE(config::set_runtime("ORVANTA_NOAUDIO", "maybe"));
        EXPECT_TRUE(config::no_audio());
        EXPECT_TRUE(config::clear_runtime("ORVANTA_NOAUDIO"));
        EXPECT_FALSE(config::no_audio());
        // Clearing an unknown name fails with a shorter warning than setting one.
        EXPECT_FALSE(config::clear_runtime("ORVANTA_NOPE"));
    });
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[cfg:warn] runtime: ORVANTA_DEBUG is not a knob this registry resolves; ignored",
                         "[cfg:warn] runtime: ORVANTA_LOG_FILE is not a knob this registry resolves; ignored",
                         "[cfg:warn] runtime: ORVANTA_NOPE is not a knob this registry resolves; ignored",
                         "[cfg] runtime: ORVANTA_NOAUDIO = true (this run only)",
                         "[cfg:warn] runtime: \"maybe\" is not a valid value for ORVANTA_NOAUDIO; ignored",
                         "[cfg] runtime: ORVANTA_NOAUDIO cleared -> false [default]",
                         "[cfg:warn] runtime: ORVANTA_NOPE is not a knob; ignored",
                     }));
}

KEPLIN_SCENARIO(settings_round_trip) {
    // Loads settings before reading any value. render_path is given a fallback, and its result is
    // printed as a plain number.
    config::load_settings();
    std::printf("loaded fullscreen=%d clip=%d render=%d\n", config::fullscreen() ? 1 : 0,
                config::bug_report_clip() ? 1 : 0,
                static_cast<int>(config::render_path(psx::present::RenderPath::record)));
    // setFullscreen reports whether the value reached a file; the value changes in memory either
    // way.
    const bool saved = config::setFullscreen(true);
    std::printf("saved=%d fullscreen=%d\n", saved ? 1 : 0, config::fullscreen() ? 1 : 0);
    return 0;
}

using SettingsLocation = LaunchDir;

// The first line of every settings file the game writes.
constexpr std::string_view kHeader =
    "# keplin::cvar runtime configuration. Layers: default < this file < environment.\n";

// With neither ORVANTA_SETTINGS nor ORVANTA_SHOW_WINDOW the run is "hidden". fullscreen still
// becomes 1 but saved is 0, and the empty XDG_CONFIG_HOME shows nothing was written anywhere.
TEST_F(SettingsLocation, HiddenRunWithoutASettingsPathKeepsSettingsInMemory) {
    const auto child =
        run_scenario("settings_round_trip", ChildOptions{.env = {{"XDG_CONFIG_HOME", dir.path().string()}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "loaded fullscreen=0 clip=1 render=0\nsaved=0 fullscreen=1\n");
    EXPECT_EQ(lines_with(child.err,
                         "[cfg] settings: none; a hidden run without ORVANTA_SETTINGS keeps its settings in memory")
                  .size(),
              1u);
    EXPECT_EQ(lines_with(child.err, "[cfg] settings not saved: this run has no settings file").size(), 1u);
    EXPECT_TRUE(fs::is_empty(dir.path()));
}

// A file written by an earlier version, under its header, loads as it is and
// is rewritten under today's.
TEST_F(SettingsLocation, GivenPathIsLoadedAndRewrittenWhole) {
    // The file's old header ends in "< --set." and is replaced by kHeader. ORVANTA_NOAUDIO is
    // run-only, so it is warned about and dropped. "off" is rewritten as "false". RENDER_PATH
    // keeps the file's "device" despite the environment's "record", the unknown "zzz" survives,
    // and the lines come out sorted.
    const fs::path path = dir / "custom.ini";
    write(path,
          "# keplin::cvar runtime configuration. Layers: default < this file < environment < --set.\n"
          "ORVANTA_BUG_REPORT_CLIP = off\nORVANTA_NOAUDIO = true\nORVANTA_RENDER_PATH = device\nzzz = kept\n");
    const auto child = run_scenario("settings_round_trip", ChildOptions{.env = {{"ORVANTA_SETTINGS", path.string()},
                                                                                {"ORVANTA_FULLSCREEN", "0"},
                                                                                {"ORVANTA_RENDER_PATH", "record"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "loaded fullscreen=0 clip=0 render=0\nsaved=1 fullscreen=1\n");
    EXPECT_EQ(lines_with(child.err, "[cfg] settings: " + path.string()).size(), 1u);
    EXPECT_EQ(lines_with(child.err, ": ORVANTA_NOAUDIO is run-only; ignored").size(), 1u);
    EXPECT_EQ(readText(path), std::string(kHeader) +
                                  "ORVANTA_BUG_REPORT_CLIP = false\n"
                                  "ORVANTA_RENDER_PATH = device\n"
                                  "fullscreen = true\n"
                                  "zzz = kept\n");
}

// A shown run creates a directory under XDG_CONFIG_HOME with mode 0700 and writes only the setting
// that changed.
TEST_F(SettingsLocation, ShownRunKeepsItsSettingsInAPrivatePerUserDirectory) {
    const auto child =
        run_scenario("settings_round_trip",
                     ChildOptions{.env = {{"XDG_CONFIG_HOME", dir.path().string()}, {"ORVANTA_SHOW_WINDOW", "1"}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "loaded fullscreen=0 clip=1 render=0\nsaved=1 fullscreen=1\n");
    const fs::path directory = dir / "config_tests";
    struct stat st {};
    ASSERT_EQ(::stat(directory.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    EXPECT_EQ(readText(directory / "settings.ini"), std::string(kHeader) + "fullscreen = true\n");
}

// A settings path the run cannot read ends it before anything could save
// over the file.
TEST_F(SettingsLocation, SettingsPathThatIsNoSmallFileEndsTheRunWithItsCause) {
    // Both paths are made once and reused, since each run must leave them as they were.
    const fs::path fifo = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "zero.ini";
    fs::create_symlink("/dev/zero", zero);
    for (const auto& [path, kind] : {std::pair{fifo, "a FIFO"}, std::pair{zero, "a character device"}}) {
        const auto child =
            run_scenario("settings_round_trip", ChildOptions{.env = {{"ORVANTA_SETTINGS", path.string()}}});
        // Exit code 2 and an empty stdout show the run ended before load_settings returned, so
        // nothing printed or saved.
        EXPECT_EQ(child.exit_code, 2) << child.err;
        EXPECT_EQ(child.out, "");
        EXPECT_EQ(lines_with(child.err, "[cfg:error] settings file " + path.string() +
                                            " cannot be used: " + path.string() + " is " + kind)
                      .size(),
                  1u)
            << child.err;
        // The FIFO and the symlink are still there afterwards, so nothing replaced them.
        EXPECT_TRUE(fs::is_fifo(fifo));
        EXPECT_TRUE(fs::is_symlink(zero));
    }
}

// A file of lines that are no "name = value" is no reason to stop: each such
// line is named once and skipped, the file's other settings apply, and the
// next save writes the settings alone.
TEST_F(SettingsLocation, LinesWithoutAnEqualsSignAreNamedOneByOneAndTheRunGoesOn) {
    // "fullscreen true" has no '=', so it sets nothing and fullscreen loads as 0. The valid clip
    // line between the bad lines still applies.
    const fs::path path = dir / "garbage.ini";
    const std::vector<std::string> garbage{"%$#! garbage", "<<<>>>", "fullscreen true"};
    write(path, garbage[0] + "\n" + garbage[1] + "\nORVANTA_BUG_REPORT_CLIP = off\n" + garbage[2] + "\n");
    const auto child = run_scenario("settings_round_trip", ChildOptions{.env = {{"ORVANTA_SETTINGS", path.string()}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    EXPECT_EQ(child.out, "loaded fullscreen=0 clip=0 render=0\nsaved=1 fullscreen=1\n");
    EXPECT_EQ(lines_with(child.err, ": ignoring line without '=': ").size(), garbage.size()) << child.err;
    for (const std::string& line : garbage) {
        EXPECT_EQ(lines_with(child.err, "[cvar:warn] " + path.string() + ": ignoring line without '=': " + line).size(),
                  1u)
            << line;
    }
    EXPECT_TRUE(lines_with(child.err, "cannot be used").empty()) << child.err;
    // The rewrite keeps only parsed settings; the three bad lines are gone.
    EXPECT_EQ(readText(path), std::string(kHeader) + "ORVANTA_BUG_REPORT_CLIP = false\nfullscreen = true\n");
}

TEST_F(SettingsLocation, UnwritableSettingsAreReportedAndTheValueStaysInMemory) {
    // The parent directory "missing" does not exist, so loading finds no file, using the defaults
    // (clip=1), and the save fails.
    const fs::path path = dir / "missing" / "settings.ini";
    const auto child = run_scenario("settings_round_trip", ChildOptions{.env = {{"ORVANTA_SETTINGS", path.string()}}});
    ASSERT_EQ(child.exit_code, 0) << child.err;
    // saved=0 but fullscreen=1: a failed write keeps the new value in memory for the rest of the
    // run.
    EXPECT_EQ(child.out, "loaded fullscreen=0 clip=1 render=0\nsaved=0 fullscreen=1\n");
    EXPECT_EQ(lines_with(child.err, "[cfg:error] could not write settings file " + path.string()).size(), 1u);
}

}  // namespace
