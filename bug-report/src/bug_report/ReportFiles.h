#pragma once

#include <string>
#include <string_view>

#include "bug_report/Report.h"

namespace bug_report {

// The two texts a committed report directory holds, rendered from its
// record: one for tools, one for people browsing the directory.
inline constexpr std::string_view kReportJsonName = "report.json";
inline constexpr std::string_view kReadmeName = "README.md";
inline constexpr std::string_view kReportFormat = "bug-report/1";

// The complete text of "report.json": every value a string.
std::string toJson(const Report& report);
// The complete text of "README.md": pictures inline, other files listed,
// the reproduction fenced, the facts as a table.
std::string toMarkdown(const Report& report);

}  // namespace bug_report
