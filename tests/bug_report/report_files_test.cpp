/*
 * Builds five reports that share one application name and timestamp, renders each with toJson and
 * toMarkdown, and compares both texts byte for byte with the two files in that case's golden
 * directory. The JSON is then parsed back. This checks that the format tag and the text fields
 * survive escaping, and that the fact and attachment counts match the report.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "bug_report/ReportFiles.h"
#include "support/files.h"

namespace {

using bug_report::AttachmentRole;
using bug_report::Report;

struct GoldenCase {
    const char* name;  // the directory under golden/ holding both texts
    Report report;
};

// Every case starts from this fixed name and timestamp, so the golden texts never depend on the
// clock.
Report stamped() {
    Report report;
    report.application = "orvanta";
    report.created = "2024-03-05T06:07:08Z";
    return report;
}

std::vector<GoldenCase> goldenCases() {
    std::vector<GoldenCase> cases;

    cases.push_back({"empty", stamped()});

    Report escaped = stamped();
    // Quotes, a backslash, a tab and the control byte 0x01 all need escaping in JSON, and the
    // description adds a line feed.
    escaped.summary = "say \"hi\" \\ to\tall\x01";
    escaped.description = "Line one.\nLine two.";
    cases.push_back({"escaped-summary", escaped});

    Report attached = stamped();
    attached.summary = "Sky flickers";
    // The last role is cast from the number 7 rather than named, so the goldens also fix how such
    // a role is rendered.
    attached.attachments = {{"screen.png", AttachmentRole::Screenshot, "On screen"},
                            {"psx.png", AttachmentRole::Reference, "Emulated GPU"},
                            {"owners.jsonl", AttachmentRole::Context, "Draw owners"},
                            {"notes.txt", static_cast<AttachmentRole>(7), "Extra notes"}};
    attached.reproduction = {"Load the state and look up.", {"Start the level.", "Look up."}, ""};
    cases.push_back({"attachments", attached});

    Report fenced = stamped();
    fenced.summary = "Fence";
    // This command holds a run of three backticks and the next case's a run of four, so the
    // goldens cover how the Markdown fence copes with backticks inside it.
    fenced.reproduction.command = "echo ```x```";
    // The second fact's value carries a pipe and a line feed.
    fenced.facts = {{"pad frame", "30"}, {"odd", "a|b\nc"}};
    cases.push_back({"three-backticks-and-facts", fenced});

    Report longer = stamped();
    longer.summary = "Longer fence";
    longer.reproduction.command = "printf '````'\n";
    cases.push_back({"four-backticks-and-final-line-feed", longer});
    return cases;
}

std::filesystem::path goldenDirectory(const char* name) {
    return std::filesystem::path(ORVANTA_SOURCE_DIR) / "tests/bug_report/golden" / name;
}

TEST(ReportFiles, BothTextsEqualTheGoldenFilesAndTheJsonParsesBack) {
    for (const GoldenCase& golden : goldenCases()) {
        SCOPED_TRACE(golden.name);
        const std::string json = bug_report::toJson(golden.report);
        EXPECT_EQ(json, testsupport::readText(goldenDirectory(golden.name) / "report.json"));
        EXPECT_EQ(bug_report::toMarkdown(golden.report),
                  testsupport::readText(goldenDirectory(golden.name) / "README.md"));

        // Parsing proves the JSON is well formed even for the escaped case; for facts and
        // attachments only the counts are compared.
        const nlohmann::json parsed = nlohmann::json::parse(json);
        EXPECT_EQ(parsed["format"], "bug-report/1");
        EXPECT_EQ(parsed["summary"], golden.report.summary);
        EXPECT_EQ(parsed["description"], golden.report.description);
        EXPECT_EQ(parsed["facts"].size(), golden.report.facts.size());
        EXPECT_EQ(parsed["attachments"].size(), golden.report.attachments.size());
        EXPECT_EQ(parsed["reproduction"]["command"], golden.report.reproduction.command);
    }
}

}  // namespace
