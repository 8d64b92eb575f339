// The setup session: what a selection stages, the texts a player reads
// when it is not taken, and when the product's validator is asked.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "setup_ui/Session.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using setup_ui::Status;

// Each test gets its own scratch tree: the files a player picks are written under scratch/chosen,
// and staging copies go under scratch/staging.
class SessionTest : public ::testing::Test {
protected:
    // Fills the file with `bytes` bytes of 0x5a; the default of 4 stays well under staging's
    // default limit of 64, while the 65-byte files below exceed it by one.
    fs::path file(const std::string& name, std::size_t bytes = 4) {
        const fs::path path = scratch / "chosen" / name;
        testsupport::writeBytes(path, std::vector<std::uint8_t>(bytes, 0x5a));
        return path;
    }

    // The limit caps the size of a selected file: 64 accepts the 4-, 10- and 12-byte files used
    // here and refuses 65.
    setup_ui::SessionOptions staging(std::uint64_t limit = 64) const { return {scratch / "staging", limit}; }

    static setup_ui::Config threeFiles() {
        setup_ui::Config config;
        config.files = {{"a", "a.bin", "A"}, {"b", "b.bin", "B"}, {"c", "c.bin", "C"}};
        return config;
    }

    // One entry with an empty second field, so any one chosen file can fill it; `adopt` decides
    // whether that file is taken where it lies or copied into staging.
    static setup_ui::Config singleFile(bool adopt) {
        setup_ui::Config config;
        config.files = {{"disc", "", "Game disc"}};
        config.adopt_in_place = adopt;
        return config;
    }

    testsupport::ScratchDirectory scratch{"setup-session"};
};

// Each refused call returns false with a single reason, and none of them changes the session.
TEST_F(SessionTest, RefusedSelectionsNameTheirCauseAndStageNothing) {
    setup_ui::Session single(singleFile(false), staging(), {});
    std::string error;
    EXPECT_FALSE(single.add_selected({}, error));
    EXPECT_EQ(error, "no files were selected");
    EXPECT_FALSE(single.add_selected({file("x.bin"), file("y.bin")}, error));
    EXPECT_EQ(error, "choose a single file or folder");
    EXPECT_FALSE(single.add_selected({file("big.bin", 65)}, error));
    EXPECT_EQ(error, "the selected file is larger than this setup accepts");
    EXPECT_FALSE(single.add_selected({scratch / "chosen" / "absent.bin"}, error));
    EXPECT_EQ(error, "the selected file could not be read: No such file or directory");
    EXPECT_FALSE(single.add_selected({"/dev/null"}, error));
    EXPECT_EQ(error, "the selected file is a character device, not a regular file");
    // After five refusals the session still waits and its only entry is still unprovided.
    EXPECT_EQ(single.status(), Status::waiting);
    EXPECT_FALSE(single.entries().front().provided);
}

TEST_F(SessionTest, AdoptingTakesFilesAndDirectoriesWhereTheyLieAndNeverMakesStaging) {
    setup_ui::Session session(singleFile(true), staging(), {});
    std::string error;
    ASSERT_TRUE(session.add_selected({file("disc.chd", 10)}, error)) << error;
    EXPECT_EQ(session.entries().front().size, 10u);
    const fs::path folder = scratch / "chosen";
    ASSERT_TRUE(session.add_selected({folder}, error)) << error;
    // A directory replaces the earlier file in the same entry and is recorded with size 0.
    EXPECT_EQ(session.entries().front().size, 0u) << "a directory is taken with size 0";
    EXPECT_EQ(session.status(), Status::ready);
    // Adopting never creates the staging root, so nothing has to be removed later.
    EXPECT_TRUE(session.staging_directory().empty());
    EXPECT_FALSE(fs::exists(scratch / "staging"));
    EXPECT_FALSE(session.add_selected({folder / "absent"}, error));
    EXPECT_EQ(error, "the selected location could not be read: No such file or directory");
    // A path that runs through a regular file fails with the system's "Not a directory" reason.
    EXPECT_FALSE(session.add_selected({file("disc.chd", 10) / "inside"}, error));
    EXPECT_EQ(error, "the selected location could not be read: Not a directory");
}

// A screen that takes any one file has no name of its own for the copy:
// the copy keeps the chosen file's name instead of aiming at the directory.
TEST_F(SessionTest, ASingleFileCopyKeepsItsNameAndTheDestructorRemovesStaging) {
    std::vector<setup_ui::StagedFile> seen;
    fs::path directory;
    {
        // The validator keeps what it was handed; returning an empty verdict leads to the accepted
        // status checked below.
        setup_ui::Session session(singleFile(false), staging(), [&](const std::vector<setup_ui::StagedFile>& files) {
            seen = files;
            return std::string();
        });
        std::string error;
        ASSERT_TRUE(session.add_selected({file("disc.chd", 12)}, error)) << error;
        // Kept outside the block so that, once the session is destroyed, the test can check that
        // the copy is gone.
        directory = session.staging_directory();
        ASSERT_FALSE(directory.empty());
        EXPECT_EQ(directory.parent_path(), scratch / "staging");
        // Staging happens in a fresh "setup-" directory directly under the staging root, the
        // prefix that discard_stale_staging removes.
        EXPECT_TRUE(directory.filename().string().starts_with("setup-"));
        session.validate_if_ready();
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen.front().path, directory / "disc.chd");
        EXPECT_EQ(testsupport::readBytes(seen.front().path).size(), 12u);
        EXPECT_EQ(session.status(), Status::accepted);
        EXPECT_EQ(session.message(), "Files accepted.");
    }
    EXPECT_FALSE(fs::exists(directory));
}

TEST_F(SessionTest, AMultiFileSelectionStagesWhatMatchesAndKeepsTheFirstError) {
    setup_ui::Session session(threeFiles(), staging(), {});
    std::string error;
    // It returns true because a.bin was staged, yet the error names only x.bin, the first problem,
    // not the oversized big.bin.
    EXPECT_TRUE(session.add_selected({file("x.bin"), file("a.bin"), file("big.bin", 65)}, error));
    EXPECT_EQ(error, "the selection contains a file that is not part of the set: x.bin");
    EXPECT_TRUE(session.entries()[0].provided);
    EXPECT_EQ(session.message(), "Still needed: b.bin, c.bin");

    // Offering an already provided file again is refused, and the error then reads as the
    // still-needed message.
    EXPECT_FALSE(session.add_selected({file("a.bin")}, error)) << "a provided file is not taken twice";
    EXPECT_EQ(error, "Still needed: b.bin, c.bin");
    EXPECT_EQ(session.status(), Status::waiting);

    // Completing the set clears the error and the message and makes the session ready.
    EXPECT_TRUE(session.add_selected({file("b.bin"), file("c.bin")}, error));
    EXPECT_EQ(error, "");
    EXPECT_EQ(session.status(), Status::ready);
    EXPECT_EQ(session.message(), "");
}

TEST_F(SessionTest, OnlyANamedZipStandsForTheWholeSet) {
    setup_ui::Config config = threeFiles();
    config.accept_archive = true;
    setup_ui::Session session(config, staging(), {});
    std::string error;
    // A name that is only the extension is treated as a stray file, not as an archive.
    EXPECT_FALSE(session.add_selected({file(".zip")}, error));
    EXPECT_EQ(error, "the selection contains a file that is not part of the set: .zip");
    ASSERT_TRUE(session.add_selected({file("a.zip")}, error)) << error;
    EXPECT_EQ(session.status(), Status::ready);
    const fs::path directory = session.staging_directory();
    // The archive is staged as a single copy named archive-*.zip, and it stands in for all three
    // entries.
    ASSERT_EQ(std::distance(fs::directory_iterator(directory), fs::directory_iterator()), 1);
    const std::string copy = fs::directory_iterator(directory)->path().filename().string();
    EXPECT_TRUE(copy.starts_with("archive-") && copy.ends_with(".zip")) << copy;
}

// The validator is counted to show it runs only when a new complete selection exists, whatever its
// verdict.
TEST_F(SessionTest, TheValidatorRunsOncePerCompleteSelection) {
    int calls = 0;
    std::string verdict = "not this one";
    setup_ui::Session session(singleFile(true), staging(), [&](const std::vector<setup_ui::StagedFile>&) {
        ++calls;
        return verdict;
    });
    std::string error;
    // With no selection, validate_if_ready does not call the validator at all.
    session.validate_if_ready();
    EXPECT_EQ(calls, 0) << "nothing chosen yet";
    ASSERT_TRUE(session.add_selected({file("one.chd")}, error));
    session.validate_if_ready();
    // The second call finds the same selection already judged and does not ask again.
    session.validate_if_ready();
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(session.status(), Status::rejected);
    EXPECT_EQ(session.message(), "not this one");

    // An empty verdict plus a new complete selection triggers one more call and turns the
    // rejection into acceptance.
    verdict.clear();
    ASSERT_TRUE(session.add_selected({file("two.chd")}, error));
    session.validate_if_ready();
    session.validate_if_ready();
    EXPECT_EQ(calls, 2);
    EXPECT_EQ(session.status(), Status::accepted);
}

TEST_F(SessionTest, StaleStagingDirectoriesAreDiscarded) {
    file("x.bin");
    testsupport::writeBytes(scratch / "staging" / "setup-old" / "a.bin", std::vector<std::uint8_t>(1));
    testsupport::writeBytes(scratch / "staging" / "keep" / "a.bin", std::vector<std::uint8_t>(1));
    // Only directories with the "setup-" prefix are removed; the second call shows that a missing
    // root is accepted quietly.
    setup_ui::Session::discard_stale_staging(scratch / "staging");
    setup_ui::Session::discard_stale_staging(scratch / "absent");
    EXPECT_FALSE(fs::exists(scratch / "staging" / "setup-old"));
    EXPECT_TRUE(fs::exists(scratch / "staging" / "keep"));
}

TEST(RandomSuffix, IsEightUnambiguousCharacters) {
    const std::string a = setup_ui::random_suffix();
    EXPECT_EQ(a.size(), 8u);
    // The alphabet leaves out i, l, o, 0 and 1.
    EXPECT_EQ(a.find_first_not_of("abcdefghjkmnpqrstuvwxyz23456789"), std::string::npos) << a;
    // Two calls are expected to give different suffixes.
    EXPECT_NE(a, setup_ui::random_suffix());
}

}  // namespace
