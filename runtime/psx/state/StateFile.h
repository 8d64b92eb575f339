#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx::state {

// A state file whose container has been validated: the header, every
// section's name and length, no name twice, and the digest last, matching
// the bytes it seals; bytes after it are ignored. What a section holds is
// its reader's to judge; nothing here touches a machine. The digest is the
// container's own: it is not among the names or the sections.
class StateFile {
public:
    struct Entry {
        std::string name;
        std::uint32_t offset = 0;  // of the payload, from the start of the file
        std::uint32_t length = 0;
    };

    // The first reason a file was refused; empty when it opened.
    using OpenError = std::string;

    // Takes the bytes over; empty, with `error` naming the first fault, when
    // the container does not hold.
    static std::optional<StateFile> open(std::vector<std::uint8_t> bytes, OpenError& error);

    std::optional<std::span<const std::uint8_t>> section(std::string_view name) const;
    std::optional<std::span<const std::uint8_t>> titlePayload() const;
    const std::vector<std::string>& names() const { return names_; }
    std::uint64_t size() const { return bytes_.size(); }

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::string> names_;
    std::vector<Entry> entries_;
};

}  // namespace psx::state
