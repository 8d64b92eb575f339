/*
 * Builds indented JSON into one string as calls arrive. open pushes a Container that remembers its
 * closer, beginItem writes the comma, line break and indent each new item needs, and close pops
 * the container again. The after_key_ flag keeps the item that follows key() on the key's line. So
 * each key must be followed by exactly one value or one opened container.
 */
#include "bug_report/JsonWriter.h"

#include <fmt/format.h>

namespace bug_report {

void JsonWriter::key(std::string_view name) {
    beginItem();
    string(name);
    out_ += ": ";
    after_key_ = true;
}

void JsonWriter::value(std::string_view text) {
    beginItem();
    string(text);
}

void JsonWriter::member(std::string_view name, std::string_view text) {
    key(name);
    value(text);
}

void JsonWriter::open(char opener, char closer) {
    beginItem();
    out_ += opener;
    open_.push_back({closer, false});
}

// Needs an open container. The line break before the closer is written only when the container got
// a member, so an empty one renders as "[]" or "{}".
void JsonWriter::close() {
    const Container closed = open_.back();
    open_.pop_back();
    if (closed.has_member) {
        newLine();
    }
    out_ += closed.closer;
    if (open_.empty()) {
        out_ += '\n';
    }
}

void JsonWriter::beginItem() {
    if (after_key_) {
        after_key_ = false;
        return;
    }
    if (open_.empty()) {
        return;
    }
    Container& innermost = open_.back();
    if (innermost.has_member) {
        out_ += ',';
    }
    innermost.has_member = true;
    newLine();
}

void JsonWriter::newLine() {
    out_ += '\n';
    // The indent is two spaces per open container. close pops before calling this, so a closer
    // lines up with the line of its opener.
    out_.append(2 * open_.size(), ' ');
}

void JsonWriter::string(std::string_view text) {
    out_ += '"';
    for (const char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        switch (c) {
            case '\t':
                out_ += "\\t";
                break;
            case '\n':
                out_ += "\\n";
                break;
            case '\r':
                out_ += "\\r";
                break;
            case '"':
                out_ += "\\\"";
                break;
            case '\\':
                out_ += "\\\\";
                break;
            default:
                if (byte < 0x20) {
                    out_ += fmt::format("\\u{:04x}", byte);
                } else {
                    out_ += c;
                }
        }
    }
    out_ += '"';
}

}  // namespace bug_report
