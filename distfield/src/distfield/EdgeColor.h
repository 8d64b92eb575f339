#pragma once

#include <cstdint>

namespace distfield {

// The channels an edge writes to: one bit per channel.
enum class EdgeColor : std::uint8_t {
    black = 0,
    red = 1,
    green = 2,
    yellow = 3,
    blue = 4,
    magenta = 5,
    cyan = 6,
    white = 7
};

inline bool hasChannel(EdgeColor color, int channel) { return (static_cast<unsigned>(color) >> channel & 1u) != 0; }

}  // namespace distfield
