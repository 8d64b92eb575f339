#pragma once

#include <cstdint>

namespace psx::cd {

// Where a paced stream read began: the display field and the head position
// of its first pump, against which later pumps measure how far it ran.
struct StreamProgress {
    std::uint64_t startField = 0;
    std::uint32_t startLba = 0;
    bool started = false;
};

}  // namespace psx::cd
