#pragma once

#include <cstdint>

namespace psx::present {

// How one moving word blends between two samples. A title's field table may
// hold any value; one not named here takes the later word.
enum class Motion : std::uint32_t {
    linear = 0,      // signed 32-bit
    halves = 1,      // two signed halfwords, each linear
    lowHalf = 2,     // low signed halfword linear, high halfword the later one
    falling = 3,     // linear while it falls; a later value greater (signed) than the earlier one is taken as is
    angles12 = 4,    // two 12-bit angles (4,096 to a turn), each the short way round
    lowAngle12 = 5,  // low halfword a 12-bit angle, high halfword the later one
    angles8 = 6,     // three 8-bit angles in the low bytes, top byte the later one
};

}  // namespace psx::present
