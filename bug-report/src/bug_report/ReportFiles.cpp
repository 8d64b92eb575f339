/*
 * Renders a Report into the two files of its directory. toJson walks the record in field order
 * through a JsonWriter, writing the format tag first and every value as a string. toMarkdown
 * appends a heading, a byline and the description, then the attachments, reproduction and facts
 * sections. Each of those sections is skipped when it has nothing to show. The attachments and
 * reproduction sections end in a blank line so the next heading starts on its own paragraph.
 */
#include "bug_report/ReportFiles.h"

#include "bug_report/JsonWriter.h"

namespace bug_report {

namespace {

void writeFacts(JsonWriter& json, const std::vector<Fact>& facts) {
    // Facts are an array of name/value objects rather than one object, so repeated names and their
    // order survive.
    json.key("facts");
    json.openArray();
    for (const Fact& fact : facts) {
        json.openObject();
        json.member("name", fact.name);
        json.member("value", fact.value);
        json.close();
    }
    json.close();
}

void writeAttachments(JsonWriter& json, const std::vector<Attachment>& attachments) {
    json.key("attachments");
    json.openArray();
    for (const Attachment& attachment : attachments) {
        json.openObject();
        json.member("file", attachment.file);
        json.member("role", roleName(attachment.role));
        json.member("label", attachment.label);
        json.close();
    }
    json.close();
}

void writeReproduction(JsonWriter& json, const Reproduction& reproduction) {
    json.key("reproduction");
    json.openObject();
    json.member("summary", reproduction.summary);
    // Steps are a plain array of strings; no steps gives "steps": [].
    json.key("steps");
    json.openArray();
    for (const std::string& step : reproduction.steps) {
        json.value(step);
    }
    json.close();
    json.member("command", reproduction.command);
    json.close();
}

void appendAttachments(std::string& out, const std::vector<Attachment>& attachments) {
    if (attachments.empty()) {
        return;
    }
    out += "## Attachments\n\n";
    for (const Attachment& attachment : attachments) {
        if (isPicture(attachment.role)) {
            out += "### " + attachment.label + "\n\n![" + attachment.label + "](" + attachment.file + ")\n\n";
        } else {
            out += "- `" + attachment.file + "` (";
            out += roleName(attachment.role);
            out += ") " + attachment.label + "\n";
        }
    }
    // A picture entry already ends in a blank line, but a list item ends in one line feed, so this
    // adds the second.
    if (!out.ends_with("\n\n")) {
        out += '\n';
    }
}

// A fence longer than any run of backticks the command holds, so the
// command shows verbatim.
std::string fenceFor(const std::string& command) {
    std::string fence = "```";
    // The fence grows until no run of its length occurs in the command. For a command holding
    // "````", "```" is found, then "````" is found, and "`````" is returned.
    while (command.find(fence) != std::string::npos) {
        fence += '`';
    }
    return fence;
}

void appendReproduction(std::string& out, const Reproduction& reproduction) {
    if (reproduction.summary.empty() && reproduction.steps.empty() && reproduction.command.empty()) {
        return;
    }
    out += "## Reproduction\n\n";
    if (!reproduction.summary.empty()) {
        out += reproduction.summary + "\n\n";
    }
    for (std::size_t i = 0; i < reproduction.steps.size(); ++i) {
        out += std::to_string(i + 1) + ". " + reproduction.steps[i] + "\n";
    }
    if (!reproduction.steps.empty()) {
        out += '\n';
    }
    if (!reproduction.command.empty()) {
        const std::string fence = fenceFor(reproduction.command);
        out += fence + "\n" + reproduction.command;
        // The closing fence has to start its own line even when the command lacks a final line
        // feed.
        if (!reproduction.command.ends_with('\n')) {
            out += '\n';
        }
        out += fence + "\n\n";
    }
}

// A table cell stays on its row: line breaks become blanks and bars are
// escaped.
std::string tableCell(const std::string& text) {
    std::string cell;
    for (const char c : text) {
        // A "\r\n" pair becomes two blanks.
        if (c == '\n' || c == '\r') {
            cell += ' ';
        } else if (c == '|') {
            cell += "\\|";
        } else {
            cell += c;
        }
    }
    return cell;
}

void appendFacts(std::string& out, const std::vector<Fact>& facts) {
    if (facts.empty()) {
        return;
    }
    // The header row and the separator row that makes the lines a table.
    out += "## Facts\n\n| name | value |\n|---|---|\n";
    for (const Fact& fact : facts) {
        out += "| " + tableCell(fact.name) + " | " + tableCell(fact.value) + " |\n";
    }
}

}  // namespace

std::string toJson(const Report& report) {
    JsonWriter json;
    json.openObject();
    // The format tag comes first, ahead of every member of the record.
    json.member("format", kReportFormat);
    json.member("application", report.application);
    json.member("created", report.created);
    json.member("summary", report.summary);
    json.member("description", report.description);
    writeFacts(json, report.facts);
    writeAttachments(json, report.attachments);
    writeReproduction(json, report.reproduction);
    json.close();
    // The outermost object has closed, so the text ends in a line feed.
    return json.text();
}

std::string toMarkdown(const Report& report) {
    // The summary is the heading as typed; an empty summary leaves a bare "# " line.
    std::string out = "# " + report.summary + "\n\n";
    out += report.application + " \u2014 " + report.created + "\n\n";
    if (!report.description.empty()) {
        out += report.description + "\n\n";
    }
    appendAttachments(out, report.attachments);
    appendReproduction(out, report.reproduction);
    appendFacts(out, report.facts);
    return out;
}

}  // namespace bug_report
