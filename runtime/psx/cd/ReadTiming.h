#pragma once

#include <cstdint>

namespace psx::cd {

// When a native read's owed data-ready completion is announced.
enum class ReadTiming : std::uint8_t {
    afterDriveTime = 0,  // after the seek and the sectors' read time
    atOnce = 1,
};

}  // namespace psx::cd
