// Paths held open: once a path is held, renaming or linking along it cannot
// send its reads and writes elsewhere.
#include "psx/platform/HeldPath.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "keplin/platform.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using psx::platform::HeldPath;

// Each test starts with "work" as the current directory, so its relative paths resolve there, and
// with a sibling "outside" that must stay empty.
class HeldPathTest : public testing::Test {
protected:
    HeldPathTest() {
        fs::create_directories(scratch / "work");
        fs::create_directories(scratch / "outside");
        fs::current_path(scratch / "work");
    }
    // The destructor body runs before scratch is destroyed, so the process leaves the scratch tree
    // before it goes.
    ~HeldPathTest() override { fs::current_path(previous); }

    // previous is declared first, so the original working directory is captured before the
    // constructor body changes it.
    const fs::path previous = fs::current_path();
    const testsupport::ScratchDirectory scratch{"held-path"};
};

// The check-then-use race: a directory on the way is swapped for a link out
// after the path was held. The write still lands where the path was held.
TEST_F(HeldPathTest, ALinkSwappedInAfterTheHoldDoesNotRedirectAWrite) {
    std::string cause;
    // Neither box nor box/d exists beforehand; the rename below would throw unless holding for a
    // write had created them.
    const std::optional<HeldPath> held = HeldPath::beneath("box", "d/x.bin", HeldPath::Use::writeFile, cause);
    ASSERT_TRUE(held) << cause;
    // The directory on the held route is moved away and a link to outside takes its name.
    fs::rename("box/d", "box/moved");
    fs::create_directory_symlink(scratch / "outside", "box/d");

    std::string error;
    // The write goes through held->path() rather than the text "box/d/x.bin", which would now
    // follow the link.
    ASSERT_TRUE(keplin::platform::write_file_atomically(held->path(), "bytes", error)) << error;
    EXPECT_EQ(testsupport::readText("box/moved/x.bin"), "bytes");
    // Nothing escaped through the swapped-in link.
    EXPECT_TRUE(fs::is_empty(scratch / "outside"));
}

TEST_F(HeldPathTest, AFileSwappedForALinkAfterTheHoldIsNotReadThroughIt) {
    fs::create_directories("saves");
    std::ofstream("saves/a.state") << "the held file";
    std::ofstream(scratch / "outside" / "secret") << "outside";
    std::string cause;
    // An empty enclosure means the working directory, as the causes in the last test show.
    const std::optional<HeldPath> held = HeldPath::beneath("", "saves/a.state", HeldPath::Use::readFile, cause);
    ASSERT_TRUE(held) << cause;
    fs::rename("saves/a.state", "saves/old.state");
    fs::create_symlink(scratch / "outside" / "secret", "saves/a.state");
    // The read still sees the original file's contents, now under old.state, and not the link's
    // target.
    EXPECT_EQ(testsupport::readText(held->path()), "the held file");
}

TEST_F(HeldPathTest, AHeldDirectoryKeepsTakingFilesAfterItIsRenamed) {
    std::string cause;
    // shots/seq does not exist yet; holding it as a directory creates it, since the rename below
    // needs it.
    const std::optional<HeldPath> held = HeldPath::directory("shots/seq", cause);
    ASSERT_TRUE(held) << cause;
    fs::rename("shots/seq", "shots/kept");
    fs::create_directory_symlink(scratch / "outside", "shots/seq");
    std::string error;
    // Files are named by appending to the held path, and they land in the renamed directory.
    ASSERT_TRUE(keplin::platform::write_file_atomically(held->path() + "/p0000.ppm", "P6", error)) << error;
    EXPECT_TRUE(fs::exists("shots/kept/p0000.ppm"));
    EXPECT_TRUE(fs::is_empty(scratch / "outside"));
}

TEST_F(HeldPathTest, NothingIsMadeOrHeldOutsideTheEnclosure) {
    fs::create_directories("box");
    // From box, "../.." is the scratch directory, so box/up is a relative link that climbs out to
    // outside, while box/out leads there by an absolute path.
    fs::create_directory_symlink(scratch / "outside", "box/out");
    fs::create_directory_symlink("../../outside", "box/up");
    // leaf points to a name inside box that does not exist; it is refused for being a link, not
    // for its target.
    fs::create_symlink("inside.bin", "box/leaf");
    fs::create_directory_symlink(scratch / "outside", "linked-box");
    fs::create_directory_symlink("box", "box-alias");
    // Each case must fail with exactly this cause text.
    const struct {
        fs::path enclosure;
        fs::path relative;
        HeldPath::Use use;
        std::string cause;
    } cases[] = {
        {"box", "out/new/x.bin", HeldPath::Use::writeFile, "leads out of box through a link"},
        {"box", "up/x.bin", HeldPath::Use::writeFile, "leads out of box through a link"},
        {"box", "out/seq", HeldPath::Use::writeDirectory, "leads out of box through a link"},
        {"box", "leaf", HeldPath::Use::writeFile, "is a link, which is neither followed nor replaced"},
        {"", "box/leaf", HeldPath::Use::readFile, "is a link, which is neither followed nor replaced"},
        {"", "box/out/x", HeldPath::Use::readFile, "leads out of the working directory through a link"},
        // The enclosure is reached through no link, even one that stays inside the working directory.
        {"linked-box", "x.bin", HeldPath::Use::writeFile, "goes through linked-box, a link, which is not followed"},
        {"box-alias", "x.bin", HeldPath::Use::writeFile, "goes through box-alias, a link, which is not followed"},
        {"box-alias/inner", "seq", HeldPath::Use::writeDirectory,
         "goes through box-alias, a link, which is not followed"},
        {"box", "../x.bin", HeldPath::Use::writeFile, "leaves box"},
        {"box", "", HeldPath::Use::writeFile, "names no file"},
        {"", "missing/x", HeldPath::Use::readFile, "cannot be opened: No such file or directory"},
    };
    for (const auto& c : cases) {
        std::string cause;
        EXPECT_FALSE(HeldPath::beneath(c.enclosure, c.relative, c.use, cause)) << c.relative;
        EXPECT_EQ(cause, c.cause) << c.relative;
    }
    // None of the refused holds created anything: not through links to outside, not for a missing
    // read path, and not a partly made enclosure.
    EXPECT_TRUE(fs::is_empty(scratch / "outside"));
    EXPECT_FALSE(fs::exists("missing"));
    EXPECT_FALSE(fs::exists("box/inner"));
}

}  // namespace
