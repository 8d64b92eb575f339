#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace bug_report {

// Streams an indented JSON text of strings, objects and arrays: two spaces
// per open container, one member a line, an empty container as "{}" or
// "[]" on its key's line. The caller keeps keys and values in order.
class JsonWriter {
public:
    void key(std::string_view name);
    void value(std::string_view text);
    void member(std::string_view name, std::string_view text);
    void openObject() { open('{', '}'); }
    void openArray() { open('[', ']'); }
    void close();

    // The text so far; a line feed ends it once the outermost container closed.
    const std::string& text() const { return out_; }

private:
    struct Container {
        char closer;
        bool has_member;
    };

    void open(char opener, char closer);
    // Separates the next item from the one before it and starts its line.
    void beginItem();
    void newLine();
    void string(std::string_view text);

    std::string out_;
    std::vector<Container> open_;
    bool after_key_ = false;
};

}  // namespace bug_report
