// The steps of .ci/run that a newcomer's make shares: the check of the
// console reference data and the bootstrap that make runs before it builds.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/files.h"
#include "support/scoped_env.h"
#include "support/tool_run.h"

namespace {

namespace fs = std::filesystem;
using testsupport::lines_with;
using testsupport::runProgram;

const fs::path kSource = ORVANTA_SOURCE_DIR;

TEST(CiReferenceCheck, NamesEveryMissingFolderAtOnceAndPassesWhenAllAreThere) {
    const testsupport::ScratchDirectory reference{"ci-reference"};
    fs::create_directory(reference / "gpu");
    const auto check = [&] { return runProgram({(kSource / ".ci" / "check-reference").string(), reference.path()}); };

    const testsupport::ToolRun missing = check();
    EXPECT_EQ(missing.status, 1) << missing.output;
    for (const char* device : {"gte", "mdec"}) {
        EXPECT_EQ(lines_with(missing.output,
                             "CI: no console reference data: " + (reference / device).string() + " is not a directory")
                      .size(),
                  1u)
            << missing.output;
    }
    EXPECT_TRUE(lines_with(missing.output, "/gpu").empty()) << missing.output;

    fs::create_directory(reference / "gte");
    fs::create_directory(reference / "mdec");
    const testsupport::ToolRun complete = check();
    EXPECT_EQ(complete.status, 0) << complete.output;
    EXPECT_EQ(complete.output, "");
}

// What make would run, without running it. A make that runs the suite
// (CI's among them) hands its own variables down through MAKEFLAGS; this one
// has only those given here.
std::size_t bootstrapRuns(std::vector<std::string> arguments) {
    const testsupport::ScopedEnv flags{"MAKEFLAGS", nullptr};
    const testsupport::ScopedEnv oldFlags{"MFLAGS", nullptr};
    const testsupport::ScopedEnv level{"MAKELEVEL", nullptr};
    const testsupport::ScopedEnv bootstrapped{"BOOTSTRAPPED", nullptr};
    const testsupport::ScratchDirectory build{"ci-make"};
    arguments.insert(arguments.begin(), {"make", "-n", "-C", kSource.string(), "BUILD_DIR=" + build.path().string()});
    const testsupport::ToolRun plan = runProgram(arguments);
    EXPECT_EQ(plan.status, 0) << plan.output;
    std::size_t runs = 0;
    for (const std::string& line : lines_with(plan.output, "tools/bootstrap")) {
        runs += line == "tools/bootstrap" ? 1 : 0;
    }
    return runs;
}

TEST(MakeBootstrap, ANewcomersTestRunsItAndCiWhichRanItSkipsIt) {
    EXPECT_EQ(bootstrapRuns({"test"}), 1u);
    EXPECT_EQ(bootstrapRuns({"configure", "BOOTSTRAPPED=1"}), 0u);
    EXPECT_EQ(bootstrapRuns({"test", "BOOTSTRAPPED=1"}), 0u);
}

}  // namespace
