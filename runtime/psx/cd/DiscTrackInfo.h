#pragma once

#include <cstdint>

namespace psx::cd {

// One track of the disc, in metadata order. LBAs count the disc's sectors
// from absolute time 00:02:00.
struct DiscTrackInfo {
    std::uint8_t number = 0;         // 1-99
    std::int32_t startLba = 0;       // index 1
    std::int32_t frames = 0;         // the track proper, without a pregap held in the image
    std::int32_t pregap = 0;         // pregap frames not held in the image
    std::int32_t pregapInImage = 0;  // pregap frames held in the image ahead of index 1
    std::int32_t postgap = 0;
    // The image's first frame of the track (its held pregap first): the
    // frames of the tracks before it, each padded to a multiple of 4 as the
    // image writer stores them.
    std::uint64_t chdFrame = 0;
    // Audio tracks are stored with each 16-bit sample byte-swapped.
    bool audio = false;
};

}  // namespace psx::cd
