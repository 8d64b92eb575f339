/*
 * Tests AssetSet's path resolution from ORVANTA_ASSET_DIR, its logging when the directory or
 * individual assets are missing, and the build id's format. RuntimeValue holds the setting for
 * each case's scope. captureLines collects what open, require and report log, and the tests match
 * those lines by prefix or substring. The tests call open, then require per asset, then report,
 * which sums up the tally.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <string>
#include <vector>

#include "config/knob_testing.h"
#include "psx/host/build_id.h"
#include "support/files.h"
#include "support/log_capture.h"
#include "ui/AssetSet.h"

namespace {

using knobtesting::RuntimeValue;
using psx::ui::AssetSet;
using testsupport::anyLineContains;
using testsupport::captureLines;
using testsupport::linesStartingWith;

// These four names give the "of 4" in the missing-directory summary, and their order is the order
// of the missing lines.
constexpr const char* kFonts[] = {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf", "FiraSansCondensed-Bold.ttf",
                                  "promptfont.ttf"};

// A trailing slash is dropped, and an empty setting resolves against the current directory.
// resolve gives the same path before open.
TEST(AssetSet, TheDirectoryIsAssetsRmlUnderTheSettingMadeAbsoluteAndNormal) {
    struct Case {
        const char* setting;
        std::string directory;
    };
    const Case cases[] = {
        {"/opt/game", "/opt/game/assets/rml"},
        {"/opt/game/", "/opt/game/assets/rml"},
        {"", (std::filesystem::current_path() / "assets/rml").string()},
    };
    for (const Case& c : cases) {
        RuntimeValue root("ORVANTA_ASSET_DIR", c.setting);
        AssetSet unopened;
        EXPECT_EQ(unopened.resolve("menu.rml"), c.directory + "/menu.rml") << "before open, for " << c.setting;
        AssetSet assets;
        captureLines("", [&] { assets.open(); });
        EXPECT_EQ(assets.directory(), c.directory) << c.setting;
        EXPECT_EQ(assets.resolve("menu.rml"), c.directory + "/menu.rml") << c.setting;
    }
}

TEST(AssetSet, AMissingDirectoryIsReportedOnceAndStandsForEveryAsset) {
    testsupport::ScratchDirectory scratch("asset-set");
    const std::filesystem::path home = std::filesystem::current_path();
    // Switching into an empty scratch directory makes the cwd-relative directory absent.
    std::filesystem::current_path(scratch.path());
    RuntimeValue root("ORVANTA_ASSET_DIR", "");
    AssetSet assets;
    const std::vector<std::string> lines = captureLines("", [&] {
        EXPECT_FALSE(assets.open());
        std::string path;
        for (const char* font : kFonts) {
            EXPECT_FALSE(assets.require(font, path));
        }
        EXPECT_FALSE(assets.report());
    });
    // The working directory is restored before any ASSERT could end the test early.
    std::filesystem::current_path(home);

    const std::string directory = (scratch.path() / "assets/rml").string();
    EXPECT_EQ(linesStartingWith(lines, "[rmlui:error] ASSET DIRECTORY NOT FOUND: " + directory + " — ").size(), 1u);
    EXPECT_TRUE(anyLineContains(lines, "ORVANTA_ASSET_DIR=<unset, so paths are cwd-relative> (cwd "));
    // The advice names what a checkout has: its build directory and `make run`.
    EXPECT_TRUE(anyLineContains(lines, "CONTAINING assets/: the build directory, which `make run` sets it to"));
    // With no directory, per-asset MISSING lines give way to one summary and a "missing:" list in
    // request order, so promptfont.ttf comes fourth.
    EXPECT_FALSE(anyLineContains(lines, "asset MISSING"));
    EXPECT_TRUE(anyLineContains(lines, "[rmlui:error] assets: 0 of 4 found in " + directory + " — 4 MISSING"));
    const std::vector<std::string> missing = linesStartingWith(lines, "[rmlui:error]   missing: ");
    ASSERT_EQ(missing.size(), 4u);
    EXPECT_EQ(missing[3], "[rmlui:error]   missing: " + directory + "/promptfont.ttf");
}

TEST(AssetSet, EachMissingAssetOfAnExistingDirectoryIsNamed) {
    testsupport::ScratchDirectory scratch("asset-set");
    testsupport::writeBytes(scratch / "assets/rml/menu.rml", std::vector<std::uint8_t>{'<'});
    RuntimeValue root("ORVANTA_ASSET_DIR", scratch.path().string());
    AssetSet assets;
    std::string found;
    std::string absent;
    const std::vector<std::string> lines = captureLines("", [&] {
        EXPECT_TRUE(assets.open());
        EXPECT_TRUE(assets.require("menu.rml", found));
        // require fills in the path even for an absent asset, which the MISSING line then names.
        EXPECT_FALSE(assets.require("promptfont.ttf", absent));
        EXPECT_FALSE(assets.report());
    });
    EXPECT_EQ(found, (scratch / "assets/rml/menu.rml").string());
    EXPECT_TRUE(anyLineContains(lines, "[rmlui:error] asset MISSING: " + absent));
    EXPECT_TRUE(anyLineContains(lines, "assets: 1 of 2 found in " + assets.directory() + " — 1 MISSING"));

    // When every required asset is found, report returns true and logs the tally at plain [rmlui]
    // level, not as an error.
    AssetSet complete;
    const std::vector<std::string> tally = captureLines("", [&] {
        complete.open();
        complete.require("menu.rml", found);
        EXPECT_TRUE(complete.report());
    });
    EXPECT_TRUE(anyLineContains(tally, "[rmlui] assets: 1 of 1 found in " + complete.directory()));
}

TEST(BuildId, IsTheRevisionThenOrvantaThenTheCommitDate) {
    // Seven lowercase hex digits, then "+orvanta-", then eight digits.
    EXPECT_TRUE(std::regex_match(psx::host::kBuildId, std::regex("[0-9a-f]{7}\\+orvanta-[0-9]{8}")))
        << psx::host::kBuildId;
}

}  // namespace
