/*
 * Tests the Fs file helpers inside a scratch directory. Writes create missing parent directories
 * and read back byte for byte, and failures put the path and the cause in the error text. exists
 * follows symlinks. findFirstWithExtension matches the extension case-insensitively, skips
 * directories and logs one warning when several files match. The fixture routes keplin log lines
 * into lines_ for the length of each test.
 */
#include "psx/platform/Fs.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "keplin/log.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;

class FsTest : public testing::Test {
protected:
    void SetUp() override {
        // The sink captures this, so each logged line lands in this fixture's lines_.
        keplin::set_sink([this](keplin::Level, std::string_view line) { lines_.emplace_back(line); });
    }
    // The sink must be reset here because the captured this dies with the fixture.
    void TearDown() override { keplin::set_sink({}); }

    std::string at(const std::string& name) const { return (dir_ / name).string(); }
    // Each touched file holds exactly one byte, which is what makes the zero-byte cap below fail.
    void touch(const std::string& name) { std::ofstream(dir_ / name) << "x"; }

    testsupport::ScratchDirectory dir_{"fs"};
    std::vector<std::string> lines_;
};

TEST_F(FsTest, WriteCreatesMissingDirectoriesAndReadsBack) {
    const std::string path = at("a/b/c.bin");
    const std::uint8_t bytes[] = {1, 2, 3};
    // A marker value: it shows that a successful write leaves the error text alone.
    std::string error = "untouched";
    ASSERT_TRUE(Fs::writeFile(path, bytes, sizeof bytes, error));
    EXPECT_EQ(error, "untouched");
    // The second argument is a size cap; 3 is exactly the size written, so reading at the cap
    // succeeds.
    const auto read = Fs::readFile(path, 3, error);
    ASSERT_TRUE(read);
    EXPECT_EQ(*read, (std::vector<std::uint8_t>{1, 2, 3}));

    // A zero-length write empties the file, and a cap of 0 still admits an empty file, so the cap
    // is inclusive.
    ASSERT_TRUE(Fs::writeFile(path, nullptr, 0, error));
    const auto empty = Fs::readFile(path, 0, error);
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->empty());
    // A bare name has no parent directory to make, and that still counts as success.
    EXPECT_TRUE(Fs::ensureParentDirs("bare-name.bin"));
}

TEST_F(FsTest, FailuresNameThePath) {
    touch("file");
    std::string error;
    const std::string under_file = at("file/x.bin");
    // The parent "file" is a regular file, so no directory can be created beneath it.
    EXPECT_FALSE(Fs::writeFile(under_file, "x", 1, error));
    EXPECT_EQ(error, "cannot create the directory for '" + under_file + "'");

    fs::create_directory(at("dir"));
    EXPECT_FALSE(Fs::writeFile(at("dir"), "x", 1, error));
    EXPECT_EQ(error,
              "writing 1 bytes to '" + at("dir") + "' failed: could not replace " + at("dir") + ": Is a directory");

    EXPECT_FALSE(Fs::readFile(at("missing"), 1, error));
    EXPECT_EQ(error, "cannot open " + at("missing") + ": No such file or directory");
    EXPECT_FALSE(Fs::readFile(at("file"), 0, error)) << "one byte over the cap";
    EXPECT_EQ(error, at("file") + " is larger than 0 bytes");
}

TEST_F(FsTest, ExistsFollowsLinks) {
    touch("real");
    fs::create_symlink(at("real"), at("good-link"));
    fs::create_symlink(at("nowhere"), at("dangling"));
    EXPECT_TRUE(Fs::exists(at("real")));
    EXPECT_TRUE(Fs::exists(at("good-link")));
    EXPECT_FALSE(Fs::exists(at("dangling")));
    EXPECT_FALSE(Fs::exists(at("missing")));
}

TEST_F(FsTest, FindsOneFileByExtensionIgnoringCase) {
    // A directory named with the extension must not be returned.
    fs::create_directory(at("x.chd"));  // a directory is never a candidate
    touch("notes.txt");
    EXPECT_EQ(Fs::findFirstWithExtension(dir_.path().string(), ".CHD"), "");
    touch("game.Chd");
    EXPECT_EQ(Fs::findFirstWithExtension(dir_.path().string(), ".CHD"), at("game.Chd"));
    // A single match is returned without any log line.
    EXPECT_TRUE(lines_.empty());

    touch("other.chd");
    std::string listed_first;
    // directory_iterator order is unspecified, so the expected pick is the first match in the same
    // listing order rather than a fixed name.
    for (const auto& entry : fs::directory_iterator(dir_.path())) {
        const std::string name = entry.path().filename().string();
        if (listed_first.empty() && (name == "game.Chd" || name == "other.chd")) {
            listed_first = entry.path().string();
        }
    }
    const std::string found = Fs::findFirstWithExtension(dir_.path().string(), ".CHD");
    EXPECT_EQ(found, listed_first);
    ASSERT_EQ(lines_.size(), 1u);
    EXPECT_NE(lines_[0].find("[fs:warn] multiple .CHD candidates in " + dir_.path().string() + "; using " + found),
              std::string::npos)
        << lines_[0];

    lines_.clear();
    // A missing directory yields an empty result and no warning.
    EXPECT_EQ(Fs::findFirstWithExtension(at("missing"), ".chd"), "");
    EXPECT_TRUE(lines_.empty());
}

}  // namespace
