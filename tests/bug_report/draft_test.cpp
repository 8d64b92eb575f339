/*
 * Tests bug-report drafts on disk. Opening one creates a stamped `.draft` directory holding a
 * marker file, numbered when names collide. Committing renames it to stamp plus summary slug and
 * writes report.json and README.md. A draft never committed is removed when its object dies or is
 * moved over. Attachments must be already-written plain file names, and pruning removes only
 * marked draft directories.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "bug_report/Draft.h"
#include "support/child_process.h"
#include "support/files.h"

namespace {

namespace fs = std::filesystem;
using bug_report::AttachmentRole;
using bug_report::Draft;
using bug_report::PlayerText;

// 2024-03-05 06:07:08.9 UTC: the fraction is dropped from every name.
const Draft::Time kCreated = std::chrono::sys_days{std::chrono::year{2024} / 3 / 5} + std::chrono::hours{6} +
                             std::chrono::minutes{7} + std::chrono::microseconds{8'900'000};
// The timestamp part of every directory name the tests expect for kCreated.
const std::string kStamp = "20240305-060708";

class Drafts : public ::testing::Test {
protected:
    // Opens a draft under the given root, which need not exist yet.
    Draft open(const fs::path& root) {
        std::optional<Draft> draft = Draft::open(root, "orvanta", kCreated, error);
        EXPECT_TRUE(draft) << error;
        return std::move(draft.value());
    }
    static void writeAttachment(const fs::path& path) {
        testsupport::writeBytes(path, std::vector<std::uint8_t>{1, 2, 3});
    }

    testsupport::ScratchDirectory scratch{"bug-report-drafts"};
    // Left uncreated so that opening has to make it.
    fs::path root = scratch / "reports";
    std::string error;
};

// Opening within the same second adds "-2" before the suffix. The stored creation time is ISO-8601
// UTC with seconds precision.
TEST_F(Drafts, DraftsOpenedInOneSecondTakeNumberedNamesAndCarryTheStamp) {
    Draft first = open(root);
    Draft second = open(root);
    EXPECT_EQ(first.directory(), root / (kStamp + ".draft"));
    EXPECT_EQ(second.directory(), root / (kStamp + "-2.draft"));
    EXPECT_TRUE(fs::is_regular_file(first.directory() / ".bug-report-draft"));
    EXPECT_EQ(first.report().application, "orvanta");
    EXPECT_EQ(first.report().created, "2024-03-05T06:07:08Z");
}

// Two threads open 50 drafts each for the same second. Every open must succeed, and all 100
// directories must differ.
TEST_F(Drafts, OpenersRacingInOneSecondNeverShareADirectory) {
    constexpr int kPerOpener = 50;
    std::vector<Draft> drafts[2];
    const auto openMany = [&](std::vector<Draft>& into) {
        for (int i = 0; i < kPerOpener; ++i) {
            std::string failure;
            if (std::optional<Draft> draft = Draft::open(root, "orvanta", kCreated, failure)) {
                into.push_back(std::move(*draft));
            }
        }
    };
    std::thread other(openMany, std::ref(drafts[1]));
    openMany(drafts[0]);
    other.join();

    std::set<fs::path> directories;
    for (const std::vector<Draft>& opened : drafts) {
        EXPECT_EQ(opened.size(), static_cast<std::size_t>(kPerOpener));
        for (const Draft& draft : opened) {
            directories.insert(draft.directory());
        }
    }
    EXPECT_EQ(directories.size(), 2u * kPerOpener);
}

TEST_F(Drafts, CommitNamesTheReportAfterTheSummary) {
    const struct {
        std::string summary;
        std::string slug;
    } cases[] = {
        {"Crash!!  in level 3", "crash-in-level-3"},
        {"!!!", "report"},
        {"--Hello--", "hello"},
        {"\xC3\xA9t\xC3\xA9 3", "t-3"},  // no hyphen before the first ASCII letter
        {"\v", "report"},                // a vertical tab is content
        {std::string(60, 'A'), std::string(48, 'a')},
        {std::string(47, 'a') + " bcdef", std::string(47, 'a') + "-b"},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.summary);
        // Each case gets its own root, so every commit takes the unnumbered name.
        const fs::path own_root = root / std::to_string(index++);
        Draft draft = open(own_root);
        const std::optional<fs::path> committed = draft.commit({c.summary, "what happened"}, error);
        ASSERT_TRUE(committed) << error;
        EXPECT_EQ(*committed, own_root / (kStamp + "-" + c.slug));
        EXPECT_FALSE(draft.isOpen());
        EXPECT_FALSE(fs::exists(*committed / ".bug-report-draft"));
        EXPECT_TRUE(fs::is_regular_file(*committed / "report.json"));
        EXPECT_TRUE(fs::is_regular_file(*committed / "README.md"));
        // The committed directory is the only entry left, so the draft was renamed and not copied.
        EXPECT_EQ(std::distance(fs::directory_iterator(own_root), fs::directory_iterator()), 1);
    }
}

TEST_F(Drafts, CommitRefusalsLeaveTheDraftOpenToCommitAgain) {
    Draft draft = open(root);
    // A summary of only white space is refused, and the draft stays open.
    EXPECT_FALSE(draft.commit({" \t\r\n", ""}, error));
    EXPECT_EQ(error, "write a one-line summary first");
    EXPECT_TRUE(draft.isOpen());
    EXPECT_FALSE(fs::exists(draft.directory() / "report.json"));

    // A full folder (a file-size limit stands in for it) and a directory in
    // the way of a report file refuse the write, each naming its cause.
    error = testsupport::text_with_room(16, [&] {
        std::string cause;
        return draft.commit({"Freeze", "typed"}, cause) ? "committed" : cause;
    });
    EXPECT_EQ(error, "cannot write " + (draft.directory() / "report.json").string() + ": File too large");
    fs::create_directory(draft.directory() / "README.md");
    EXPECT_FALSE(draft.commit({"Freeze", "typed"}, error));
    EXPECT_EQ(error, "cannot write " + (draft.directory() / "README.md").string() + ": Is a directory");
    // Failed commits keep the marker and still store the typed description in the report.
    EXPECT_TRUE(fs::is_regular_file(draft.directory() / ".bug-report-draft"));
    EXPECT_EQ(draft.report().description, "typed");

    fs::remove(draft.directory() / "README.md");
    const std::optional<fs::path> committed = draft.commit({"Freeze", "typed"}, error);
    ASSERT_TRUE(committed) << error;
    EXPECT_EQ(*committed, root / (kStamp + "-freeze"));

    // After a successful commit, the draft refuses any further commit.
    EXPECT_FALSE(draft.commit({"Freeze", "typed"}, error));
    EXPECT_EQ(error, "this draft was already committed or discarded");

    // A second report of the same second and summary takes the next name.
    Draft again = open(root);
    EXPECT_EQ(again.commit({"Freeze", ""}, error), root / (kStamp + "-freeze-2"));
}

TEST_F(Drafts, AttachmentNamesArePlainAndNotTheReportsOwn) {
    Draft draft = open(root);
    for (const char* refused : {"sub/a.png", "a\\b", "..", "."}) {
        // Names with either slash, ".", ".." or nothing at all are refused with the same message,
        // quoting the name.
        EXPECT_FALSE(draft.pathFor(refused, error)) << refused;
        EXPECT_EQ(error, std::string("attachment name must be one plain file name: '") + refused + "'");
    }
    EXPECT_FALSE(draft.pathFor("", error));
    EXPECT_EQ(error, "attachment name must be one plain file name: ''");
    for (const char* reserved : {"README.md", "report.json", ".bug-report-draft"}) {
        EXPECT_FALSE(draft.pathFor(reserved, error)) << reserved;
        EXPECT_EQ(error, std::string("attachment name is reserved for the report itself: ") + reserved);
    }
    // Reserved names match case-sensitively, so a lower-case readme is allowed.
    EXPECT_EQ(draft.pathFor("readme.md", error), draft.directory() / "readme.md");
}

TEST_F(Drafts, AnAttachmentIsRegisteredOnceAfterItWasWritten) {
    Draft draft = open(root);
    const fs::path path = draft.directory() / "screen.png";
    // The file must exist in the draft directory before it can be registered.
    EXPECT_FALSE(draft.attach("screen.png", AttachmentRole::Screenshot, "On screen", error));
    EXPECT_EQ(error, "attachment was not written: " + path.string());

    writeAttachment(path);
    EXPECT_TRUE(draft.attach("screen.png", AttachmentRole::Screenshot, "On screen", error)) << error;
    // A second registration of the same name is refused even with another role, and the first
    // label is kept.
    EXPECT_FALSE(draft.attach("screen.png", AttachmentRole::Reference, "Again", error));
    EXPECT_EQ(error, "already attached: screen.png");
    ASSERT_EQ(draft.report().attachments.size(), 1u);
    EXPECT_EQ(draft.report().attachments[0].label, "On screen");
}

TEST_F(Drafts, AnUncommittedDraftLeavesNothingACommittedOneStays) {
    fs::path abandoned;
    {
        Draft draft = open(root);
        abandoned = draft.directory();
        writeAttachment(draft.directory() / "psx.png");
    }
    // Destroying an uncommitted draft removes its directory, attachments included.
    EXPECT_FALSE(fs::exists(abandoned));

    // Moving a draft onto another discards the other's directory.
    Draft target = open(root);
    const fs::path replaced = target.directory();
    Draft source = open(root);
    const fs::path kept = source.directory();
    // Move assignment discards the target's own draft and leaves the source closed.
    target = std::move(source);
    EXPECT_FALSE(fs::exists(replaced));
    EXPECT_FALSE(source.isOpen());
    EXPECT_EQ(target.directory(), kept);

    std::optional<fs::path> committed;
    {
        Draft draft = open(root);
        committed = draft.commit({"Stays", ""}, error);
        ASSERT_TRUE(committed) << error;
    }
    // A committed directory outlives its draft object.
    EXPECT_TRUE(fs::is_regular_file(*committed / "report.json"));
}

TEST_F(Drafts, PruneRemovesOnlyMarkedDraftDirectories) {
    const auto make = [&](const char* name, bool marked) {
        fs::create_directories(root / name);
        if (marked) {
            writeAttachment(root / name / ".bug-report-draft");
        }
    };
    make("a.draft", true);
    make("b.draft", false);
    // Shows that a marked directory named only ".draft" is not pruned.
    make(".draft", true);
    make("20240305-060708-freeze", false);
    // A regular file with the suffix is not a draft directory and is kept.
    testsupport::writeBytes(root / "c.draft", std::vector<std::uint8_t>{});

    Draft::pruneAbandoned(root);
    EXPECT_FALSE(fs::exists(root / "a.draft"));
    for (const char* kept : {"b.draft", ".draft", "20240305-060708-freeze", "c.draft"}) {
        EXPECT_TRUE(fs::exists(root / kept)) << kept;
    }
    // Pruning a missing root does nothing and does not create it.
    Draft::pruneAbandoned(scratch / "missing");
    EXPECT_FALSE(fs::exists(scratch / "missing"));
}

TEST_F(Drafts, ARootThatCannotBeMadeNamesTheCause) {
    testsupport::writeBytes(scratch / "file", std::vector<std::uint8_t>{});
    EXPECT_FALSE(Draft::open(scratch / "file" / "reports", "orvanta", kCreated, error));
    // The message names the path that could not be created, followed by the system's cause.
    EXPECT_TRUE(error.starts_with("cannot create " + (scratch / "file" / "reports").string() + ": ")) << error;
}

}  // namespace
