#pragma once

#include <cstdint>

namespace psx::cd {
class Disc;
}

// The controller's two table-of-contents answers, in BCD.
namespace psx::disc_toc {

struct BcdPair {
    std::uint8_t first = 0;
    std::uint8_t second = 0;
};

// First and last track numbers.
bool track_range(psx::cd::Disc& disc, BcdPair& pair);
// Minutes and seconds of a track's start, or of the lead-out for track 0.
bool track_start(psx::cd::Disc& disc, std::uint8_t bcdTrack, BcdPair& pair);

}  // namespace psx::disc_toc
