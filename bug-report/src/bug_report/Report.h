#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace bug_report {

// What an attached file is to a reader. Values above Reproduction are all
// read as Context, so a newer writer's roles stay readable.
enum class AttachmentRole : std::uint8_t {
    Screenshot = 0,
    Reference = 1,
    Reproduction = 2,
    Context = 3,
};

struct Attachment {
    std::string file;  // one plain file name inside the report directory
    AttachmentRole role = AttachmentRole::Context;
    std::string label;
};

struct Fact {
    std::string name;
    std::string value;
};

struct Reproduction {
    std::string summary;
    std::vector<std::string> steps;
    std::string command;  // a shell command line, or empty
};

// The record both report texts are rendered from, members in file order.
struct Report {
    std::string application;
    std::string created;
    std::string summary;
    std::string description;
    std::vector<Fact> facts;
    std::vector<Attachment> attachments;
    Reproduction reproduction;
};

// What the player typed into the form.
struct PlayerText {
    std::string summary;
    std::string description;
};

std::string_view roleName(AttachmentRole role);
// Screenshots and references show inline; other roles are listed.
bool isPicture(AttachmentRole role);

}  // namespace bug_report
