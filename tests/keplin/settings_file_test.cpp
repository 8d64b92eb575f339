/*
 * Exercises the cvar settings file: load_file reads key = value lines into the settings layer, and
 * save_file writes that layer back under a fixed header. The fixture resets the registry,
 * registers five variables and captures log lines, so each test starts from defaults and can
 * compare warnings exactly. Tests cover the loose read grammar, rejected values and run-only keys,
 * which layers and keys get written, and unknown keys kept for later registration. They also cover
 * symlinked targets and paths refused before anything is applied.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>

#include "keplin/cvar.h"
#include "keplin/log.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using keplin::cvar::Layer;
using keplin::cvar::Var;

constexpr std::string_view kHeader =
    "# keplin::cvar runtime configuration. Layers: default < this file < environment.\n";

class SettingsFile : public ::testing::Test {
protected:
    void SetUp() override {
        keplin::cvar::reset_for_test();
        // Drops the first 27 characters of each logged line, so stored warnings start at the
        // bracketed tag that the tests compare against.
        keplin::set_sink([this](keplin::Level, std::string_view line) { warnings.emplace_back(line.substr(27)); });
        for (keplin::cvar::VarBase* var :
             std::initializer_list<keplin::cvar::VarBase*>{&aspect, &fps60, &share, &name, &trace}) {
            keplin::cvar::register_var(*var);
        }
    }
    void TearDown() override {
        // The sink captures this fixture, so it is cleared before the fixture is destroyed.
        keplin::set_sink({});
        keplin::cvar::reset_for_test();
    }

    void write(std::string_view text) { std::ofstream(path, std::ios::binary) << text; }
    static void load(const fs::path& file) {
        std::string error;
        // Streams the error text into the failure message, so a failed load shows its cause.
        EXPECT_TRUE(keplin::cvar::load_file(file, error)) << error;
        EXPECT_EQ(error, "");
    }

    std::string read() const { return testsupport::readText(path); }

    Var<long> aspect{"aspect", 0};
    Var<bool> fps60{"fps60", false};
    Var<double> share{"picker_selected_share", 0.6};
    Var<std::string> name{"title", "none"};
    // Marked run-only: the file may not set it, and saving never writes it.
    Var<bool> trace{"ORVANTA_TRACE", false, {.run_only = true}};
    testsupport::ScratchDirectory dir{"keplin-settings"};
    fs::path path = dir / "settings.ini";
    std::vector<std::string> warnings;
};

TEST_F(SettingsFile, EmptyFileAndEmptyLayerWriteOnlyTheHeader) {
    write(kHeader);
    load(path);
    EXPECT_EQ(aspect.layer(), Layer::defaults);
    ASSERT_TRUE(keplin::cvar::save_file(path));
    EXPECT_EQ(read(), kHeader);
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // Saved settings are readable and writable by the owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

TEST_F(SettingsFile, LooseGrammarOnRead) {
    write(
        "# any comment\n"
        "\n"
        "   aspect   =   2  \n"
        "title = a=b # not a comment\n"
        "no equals sign here\n"
        "= orphan value\n"
        "fps60=yes\n"
        "aspect = 3\n");
    // Keys and values are trimmed, and a value keeps everything after the first '=', including
    // '#'. The orphan value line is dropped without a warning, and the later aspect line overrides
    // the earlier one.
    load(path);
    EXPECT_EQ(aspect.value(), 3);
    EXPECT_EQ(aspect.layer(), Layer::settings);
    EXPECT_EQ(name.value(), "a=b # not a comment");
    EXPECT_TRUE(fps60.value());
    EXPECT_EQ(warnings, std::vector<std::string>{"[cvar:warn] " + path.string() +
                                                 ": ignoring line without '=': no equals sign here"});
}

TEST_F(SettingsFile, InvalidValueIsReportedAndTheLowerLayerStays) {
    aspect.apply("1", Layer::settings);
    write("aspect = wide\nfps60 = maybe\n");
    load(path);
    // The settings layer already held 1, so the rejected "wide" leaves that value rather than
    // falling back to the default.
    EXPECT_EQ(aspect.value(), 1);
    EXPECT_EQ(fps60.layer(), Layer::defaults);
    EXPECT_EQ(warnings, (std::vector<std::string>{
                            "[cvar:warn] " + path.string() +
                                ": \"wide\" is not a valid value for aspect (allowed: a whole number); ignored",
                            "[cvar:warn] " + path.string() +
                                ": \"maybe\" is not a valid value for fps60 (allowed: 1, on, yes, true, 0, off, no "
                                "or false); ignored"}));
}

TEST_F(SettingsFile, RunOnlyKeysAreRefusedAndNeverWritten) {
    write("ORVANTA_TRACE = true\n");
    load(path);
    EXPECT_FALSE(trace.value());
    EXPECT_EQ(warnings,
              std::vector<std::string>{"[cvar:warn] " + path.string() + ": ORVANTA_TRACE is run-only; ignored"});
    // Even when applied directly to the settings layer, a run-only variable is left out of the
    // save.
    trace.apply("true", Layer::settings);
    ASSERT_TRUE(keplin::cvar::save_file(path));
    EXPECT_EQ(read(), kHeader);
}

TEST_F(SettingsFile, OnlyTheSettingsLayerIsWrittenInKeyOrder) {
    share.apply("0.25", Layer::settings);
    aspect.apply("2", Layer::settings);
    aspect.apply("3", Layer::env);
    fps60.apply("true", Layer::env);
    name.apply("picked", Layer::runtime);
    ASSERT_TRUE(keplin::cvar::save_file(path));
    // share was applied first, but picker_selected_share sorts after aspect; env and runtime
    // values, including aspect's 3, are not written.
    EXPECT_EQ(read(), std::string(kHeader) + "aspect = 2\npicker_selected_share = 0.25\n");
}

TEST_F(SettingsFile, UnknownEntriesSurviveAndReachVariablesThatRegisterLater) {
    write("zeta = last\nlater = 5\nalpha = first\naspect = 1\n");
    load(path);
    ASSERT_TRUE(keplin::cvar::save_file(path));
    // Keys that no variable claims are kept and written back among the known ones in sorted order.
    EXPECT_EQ(read(), std::string(kHeader) + "alpha = first\naspect = 1\nlater = 5\nzeta = last\n");

    Var<long> later("later", 0);
    keplin::cvar::register_var(later);
    // Registering after the load picks up the stored value at the settings layer.
    EXPECT_EQ(later.value(), 5);
    EXPECT_EQ(later.layer(), Layer::settings);
    later.apply("6", Layer::settings);
    ASSERT_TRUE(keplin::cvar::save_file(path));
    EXPECT_EQ(read(), std::string(kHeader) + "alpha = first\naspect = 1\nlater = 6\nzeta = last\n");
    EXPECT_TRUE(warnings.empty());
}

TEST_F(SettingsFile, MissingFileLoadsNothingAndFailedSaveKeepsTheOldFile) {
    load(dir / "absent.ini");
    EXPECT_EQ(aspect.layer(), Layer::defaults);
    EXPECT_TRUE(warnings.empty());
    const fs::path unwritable = dir / "missing" / "settings.ini";
    EXPECT_FALSE(keplin::cvar::save_file(unwritable));
    ASSERT_EQ(warnings.size(), 1u);
    // rfind from position 0 matches only a prefix, leaving whatever follows the temporary name's
    // final dot unchecked.
    EXPECT_EQ(warnings[0].rfind("[cvar:error] could not save settings file " + unwritable.string() +
                                    ": could not create " + unwritable.string() + ".orvanta-tmp.",
                                0),
              0u)
        << warnings[0];
}

// A settings file kept elsewhere and linked in (a dotfile collection) must
// stay a link, and its file keep the permissions its owner gave it.
TEST_F(SettingsFile, SaveThroughALinkReplacesTheLinkedFile) {
    fs::create_directories(dir / "dotfiles" / "app");
    const fs::path kept = dir / "dotfiles" / "app" / "settings.ini";
    std::ofstream(kept) << "aspect = 1\n";
    fs::permissions(kept, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink("dotfiles/app/settings.ini", dir / "hop");
    // path links to hop, which links to the kept file, so the save must follow two levels of
    // links.
    fs::create_symlink("hop", path);

    load(path);
    aspect.apply("4", Layer::settings);
    ASSERT_TRUE(keplin::cvar::save_file(path));
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(path)));
    EXPECT_EQ(read(), std::string(kHeader) + "aspect = 4\n");
    // Owner read and write plus group read stays, rather than the 0600 that a newly created file
    // gets.
    EXPECT_EQ(fs::status(kept).permissions(), fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

    const fs::path loop = dir / "loop.ini";
    // A link to itself never reaches a file, so save_file gives up and names the loop.
    fs::create_symlink("loop.ini", loop);
    EXPECT_FALSE(keplin::cvar::save_file(loop));
    EXPECT_EQ(warnings.back(), "[cvar:error] could not save settings file " + loop.string() +
                                   ": too many levels of links from " + loop.string());
}

// A path that names no file of settings would block the open (a FIFO), never
// end (a device) or be lost by the next save: nothing is applied and the
// cause is named.
TEST_F(SettingsFile, PathsThatAreNotSmallRegularFilesAreRefusedWithTheirCause) {
    const fs::path fifo = dir / "fifo.ini";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const fs::path zero = dir / "zero.ini";
    fs::create_symlink("/dev/zero", zero);
    const fs::path huge = dir / "huge.ini";
    // 11 bytes of "aspect = 2\n", 1048565 '#' and a newline make 1048577 bytes, one past the
    // limit.
    std::ofstream(huge, std::ios::binary) << "aspect = 2\n" << std::string((1 << 20) - 11, '#') << "\n";
    const fs::path longLine = dir / "long.ini";
    std::ofstream(longLine, std::ios::binary) << "aspect = 2\ntitle = " << std::string(64 << 10, 'x') << "\n";
    const fs::path atLimits = dir / "limits.ini";
    std::ofstream(atLimits, std::ios::binary) << "aspect = 2\n#" << std::string((64 << 10) - 1, 'x');
    struct Case {
        fs::path path;
        std::string cause;
    };
    const Case cases[] = {
        {fifo, fifo.string() + " is a FIFO"},
        {zero, zero.string() + " is a character device"},
        {dir.path(), dir.path().string() + " is a directory"},
        {huge, huge.string() + " is larger than 1048576 bytes"},
        {longLine, longLine.string() + " line 2 is longer than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path.string());
        std::string error;
        EXPECT_FALSE(keplin::cvar::load_file(c.path, error));
        EXPECT_EQ(error, c.cause);
        // huge and longLine start with a valid aspect line, yet nothing is applied, so the whole
        // file is checked before any value is set.
        EXPECT_EQ(aspect.layer(), Layer::defaults);
    }
    load(atLimits);
    EXPECT_EQ(aspect.value(), 2) << "a line and a file at the limits are read";
}

}  // namespace
