#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace psx::state {

// Builds a state file one section at a time. After every successful `add`
// the bytes are a complete file holding the sections added so far, sealed
// by the digest section.
class StateImage {
public:
    // False, changing nothing, for a name of 0 or more than 31 characters, a
    // payload of 4 GiB or more, a name already added or the digest's name.
    bool add(std::string_view name, std::span<const std::uint8_t> payload);
    std::vector<std::string> names() const { return names_; }
    // The sections added, then the digest over them.
    std::vector<std::uint8_t> bytes() const;

private:
    std::vector<std::uint8_t> bytes_;
    std::vector<std::string> names_;
};

}  // namespace psx::state
