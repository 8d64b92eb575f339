#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace psx::state {

// What a successful restore reports.
struct StateOutcome {
    std::vector<std::string> sections;  // the file's, in file order
    std::uint64_t bytes = 0;            // the file's size
    std::uint64_t field = 0;            // the display field the machine stands at after the load
    std::uint32_t invalidationRanges = 0;
};

}  // namespace psx::state
