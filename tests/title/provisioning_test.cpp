/*
 * Tests how a title's boot executable is provisioned from the disc path its SavedDisc remembers,
 * and the user file that holds that path. TitleFiles gives each test a scratch home and
 * configuration directory, and gives both disc environment variables no value. It also moves the
 * working directory into scratch/work, so relative executable paths and the disc-path file all
 * land in scratch. provisionExecutable answers present, extracted or missing, and logs a
 * [provision] line whenever it writes. TitleUserFile replaces its file through a pending copy.
 */
#include "psx/host/ExecutableProvisioning.h"

#include <gtest/gtest.h>
#include <cstdlib>
#include <fstream>

#include "psx/cd/Disc.h"
#include "psx/host/SavedDisc.h"
#include "support/fixture_title.h"
#include "support/log_capture.h"
#include "support/scoped_env.h"

namespace {

using psx::host::Provisioning;
using testsupport::kFixtureTitle;
using testsupport::kUnpinnedFixtureTitle;
using testsupport::ScopedEnv;

// A scratch home, configuration directory and working directory, and the
// fixture's CHD outside the working directory (where it would be a drop-in).
class TitleFiles : public ::testing::Test {
protected:
    TitleFiles() {
        // The working directory changes for the whole process, so the destructor must restore it,
        // or later tests would resolve paths inside this scratch.
        std::filesystem::create_directories(scratch / "work");
        previousDirectory_ = std::filesystem::current_path();
        std::filesystem::current_path(scratch / "work");
    }
    ~TitleFiles() override { std::filesystem::current_path(previousDirectory_); }

    std::filesystem::path fixtureDisc() {
        const std::filesystem::path image = scratch / "discs" / "fixture.chd";
        // This is EXPECT because ASSERT cannot be used in a function that returns a value; a
        // failed build still yields the image path.
        const testsupport::ToolRun run = testsupport::makeFixtureDisc(scratch / "discs", image);
        EXPECT_EQ(run.status, 0) << run.output;
        return image;
    }

    // This is where SavedDisc keeps the fixture's disc path, under XDG_CONFIG_HOME.
    std::filesystem::path discPathFile() const { return scratch / "config" / "fixture" / "disc-path"; }

    testsupport::ScratchDirectory scratch{"title-files"};
    ScopedEnv home{"HOME", (scratch / "home").c_str()};
    ScopedEnv config{"XDG_CONFIG_HOME", (scratch / "config").c_str()};
    // With no value here, no disc reaches the title through the environment; only the saved path
    // counts.
    ScopedEnv titleDisc{"ORVANTA_FIXTURE_DISC", nullptr};
    ScopedEnv anyDisc{"ORVANTA_DISC", nullptr};

private:
    std::filesystem::path previousDirectory_;
};

TEST_F(TitleFiles, ExtractsTheBootExecutableOnceFromTheSavedDisc) {
    const std::filesystem::path executable = "scratch/bin/fixture/TEST_000.01";
    {
        testsupport::LogCapture log;
        // With no saved disc, the executable stays missing and the log names the read that failed.
        EXPECT_EQ(provisionExecutable(kFixtureTitle, executable).outcome, Provisioning::missing);
        EXPECT_TRUE(
            log.contains("scratch/bin/fixture/TEST_000.01 is missing and Fixture's disc did not supply it: cannot read "
                         "'TEST_000.01' from the disc"));
    }
    EXPECT_FALSE(std::filesystem::exists(executable));

    // Saving the disc path is what lets the next call find a disc.
    ASSERT_TRUE(psx::host::SavedDisc(kFixtureTitle).save(fixtureDisc()));
    {
        testsupport::LogCapture log;
        EXPECT_EQ(provisionExecutable(kFixtureTitle, executable).outcome, Provisioning::extracted);
        EXPECT_TRUE(log.contains("extracted TEST_000.01 from Fixture's disc to scratch/bin/fixture/TEST_000.01"));
    }
    EXPECT_EQ(testsupport::readBytes(executable), testsupport::guestExecutable("fixture_title"));
    // The directory holds only the executable, so no temporary is left behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(executable.parent_path()), {}), 1);

    // With the saved path gone there is no disc, yet the file already in place is present.
    std::filesystem::remove(discPathFile());
    EXPECT_EQ(provisionExecutable(kFixtureTitle, executable).outcome, Provisioning::present);
}

// The player points the title at another release or rip of its serial: the
// executable extracted before is taken again when the disc's differs, by
// content and whole, and left as it is when it is the same or no disc
// supplies one. A title that pins its digest takes only the disc's copy
// it accepts.
TEST_F(TitleFiles, TheExecutableIsTakenAgainWhenTheDiscHoldsAnotherRelease) {
    // kUnpinnedFixtureTitle accepts any copy on its disc. kFixtureTitle pins its digest, so it
    // takes the first release and refuses the other.
    const std::filesystem::path executable = "scratch/bin/fixture/TEST_000.01";
    const std::vector<std::uint8_t> first = testsupport::guestExecutable("fixture_title");
    const std::vector<std::uint8_t> other = testsupport::otherFixtureRelease();
    const std::filesystem::path firstDisc = fixtureDisc();
    const std::filesystem::path otherDisc = scratch / "discs" / "other.chd";
    const testsupport::ToolRun made = testsupport::makeFixtureDisc(scratch / "discs", otherDisc, other);
    ASSERT_EQ(made.status, 0) << made.output;
    const std::string taken = "extracted TEST_000.01 from Fixture's disc to scratch/bin/fixture/TEST_000.01";
    const std::string takenAgain = taken + " again: the executable there differs from the disc's";
    struct Step {
        const char* what;
        const psx::host::TitleIdentity* identity;
        std::filesystem::path disc;  // empty: none
        Provisioning outcome;
        const std::vector<std::uint8_t>* holds;
        std::string line;     // the log line, or empty for none of provisioning's
        std::string problem;  // the start of the problem, or empty for none
    };
    // Order matters, because each step starts from the file the step before left. For example, the
    // pinned step finds the other release in place and takes the first one again.
    const Step steps[] = {
        {"the first disc", &kUnpinnedFixtureTitle, firstDisc, Provisioning::extracted, &first, taken, ""},
        {"the same disc", &kUnpinnedFixtureTitle, firstDisc, Provisioning::present, &first, "", ""},
        {"another release", &kUnpinnedFixtureTitle, otherDisc, Provisioning::extracted, &other, takenAgain, ""},
        {"no disc", &kUnpinnedFixtureTitle, {}, Provisioning::present, &other, "", "Fixture has no disc: "},
        {"the pinned release", &kFixtureTitle, firstDisc, Provisioning::extracted, &first, takenAgain, ""},
        {"a release the pin refuses", &kFixtureTitle, otherDisc, Provisioning::present, &first, "",
         otherDisc.string() + " does not hold Fixture (TEST_000.01): TEST_000.01 identity mismatch: SHA-256 "},
    };
    // A hard link to the file as it stood: equivalent stays true only while the path still names
    // that same file, so a replaced file shows as new.
    const std::filesystem::path witness = scratch / "executable-as-it-stood";
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        // Each step sees only its own disc, or none when step.disc is empty.
        std::filesystem::remove(discPathFile());
        if (!step.disc.empty()) {
            ASSERT_TRUE(psx::host::SavedDisc(*step.identity).save(step.disc));
        }
        std::filesystem::remove(witness);
        const bool inPlace = std::filesystem::exists(executable);
        if (inPlace) {
            std::filesystem::create_hard_link(executable, witness);
        }
        testsupport::LogCapture log;
        const psx::host::ProvisioningResult result = provisionExecutable(*step.identity, executable);
        EXPECT_EQ(result.outcome, step.outcome);
        EXPECT_EQ(testsupport::readBytes(executable), *step.holds);
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(executable.parent_path()), {}), 1)
            << "no temporary is left";
        if (inPlace) {
            EXPECT_EQ(std::filesystem::equivalent(executable, witness), step.outcome == Provisioning::present)
                << "a file is replaced exactly when it is taken again";
        }
        // There is exactly one [provision] line when the step expects one, and none otherwise.
        EXPECT_EQ(log.count("[provision] "), step.line.empty() ? 0u : 1u);
        EXPECT_TRUE(step.line.empty() || log.contains("[provision] " + step.line));
        // problem must start with the step's text and be empty exactly when that text is.
        EXPECT_TRUE(result.problem.starts_with(step.problem)) << result.problem;
        EXPECT_EQ(result.problem.empty(), step.problem.empty()) << result.problem;
    }
}

TEST_F(TitleFiles, AnythingInPlaceIsPresentAndNoBootFileIsMissing) {
    // Even a directory at the path counts as present, with no identity check.
    std::filesystem::create_directories("bin/fixture/TEST_000.01");
    EXPECT_EQ(provisionExecutable(kFixtureTitle, "bin/fixture/TEST_000.01").outcome, Provisioning::present);

    psx::host::TitleIdentity bootless = kFixtureTitle;
    bootless.bootFile = {};
    testsupport::LogCapture log;
    // With no boot file name, the log says so instead of naming a failed read.
    EXPECT_EQ(provisionExecutable(bootless, "bin/other/TEST_000.01").outcome, Provisioning::missing);
    EXPECT_TRUE(log.contains("bin/other/TEST_000.01 is missing and Fixture names no executable on its disc"));
}

TEST_F(TitleFiles, TheSavedDiscPathMustFitTheDiscBuffer) {
    const psx::host::SavedDisc saved(kFixtureTitle);
    // 1023 characters are bound whole. One more is still saved, but bind refuses it, logs why, and
    // leaves firstRunPath empty.
    const std::string longest = "/" + std::string(1022, 'd');
    ASSERT_TRUE(saved.save(longest));
    psx::cd::Disc disc;
    saved.bind(disc);
    EXPECT_STREQ(disc.firstRunPath.data(), longest.c_str());
    EXPECT_STREQ(disc.discEnvVar, "ORVANTA_FIXTURE_DISC");

    ASSERT_TRUE(saved.save(longest + "d"));
    testsupport::LogCapture log;
    saved.bind(disc);
    EXPECT_EQ(disc.firstRunPath[0], '\0');
    EXPECT_TRUE(log.contains("the saved disc path " + longest + "d is too long to use"));
}

TEST_F(TitleFiles, OnlyTheFirstNonBlankLineIsASavedPath) {
    const psx::host::SavedDisc saved(kFixtureTitle);
    EXPECT_FALSE(saved.load());
    std::filesystem::create_directories(discPathFile().parent_path());
    std::ofstream(discPathFile()) << " \t \nimage.chd\n";
    // Only the first line is looked at: a blank first line means no path, even with one on the
    // next line.
    EXPECT_FALSE(saved.load());
    std::ofstream(discPathFile()) << "  my disc.chd \nother.chd\n";
    // Outer blanks are trimmed, inner ones are kept, and later lines are ignored.
    EXPECT_EQ(saved.load(), "my disc.chd");
}

TEST_F(TitleFiles, AFailedReplaceLeavesThePendingFileAndTheOldOne) {
    const psx::host::TitleUserFile file(kFixtureTitle, "disc-path");
    // replace returns nullopt on success and a message on failure.
    ASSERT_EQ(file.replace({}, [](std::ostream& out) { out << "old\n"; }), std::nullopt);
    // A failed stream leaves the old file and its .pending companion. The next good replace
    // overwrites the pending file and removes it.
    const auto failure = file.replace({}, [](std::ostream& out) {
        out << "half";
        out.setstate(std::ios::failbit);
    });
    EXPECT_EQ(failure, "cannot write " + discPathFile().string() + ".pending");
    EXPECT_EQ(testsupport::readText(discPathFile()), "old\n");
    EXPECT_TRUE(std::filesystem::exists(discPathFile().string() + ".pending"));
    EXPECT_EQ(file.replace({}, [](std::ostream& out) { out << "new\n"; }), std::nullopt);
    EXPECT_EQ(testsupport::readText(discPathFile()), "new\n");
    EXPECT_FALSE(std::filesystem::exists(discPathFile().string() + ".pending"));
}

TEST_F(TitleFiles, WithoutAUserDataDirectoryNothingIsRemembered) {
    const ScopedEnv noHome("HOME", nullptr);
    const ScopedEnv noConfig("XDG_CONFIG_HOME", nullptr);
    testsupport::LogCapture log;
    // With neither HOME nor XDG_CONFIG_HOME there is no user-data directory, so save returns false
    // and logs why.
    EXPECT_FALSE(psx::host::SavedDisc(kFixtureTitle).save("/discs/fixture.chd"));
    EXPECT_TRUE(log.contains("Fixture cannot remember its disc: the title has no user-data directory"));
}

}  // namespace
