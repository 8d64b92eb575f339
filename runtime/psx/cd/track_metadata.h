#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

#include "psx/cd/DiscTrackInfo.h"

// The CD track metadata a CHD image carries for each track, as text, and
// the disc layout that follows from it.
namespace psx::cd {

struct TrackMetadata {
    std::int32_t track = 0;
    bool audio = false;
    std::int32_t frames = 0;  // all frames the image holds for the track
    std::int32_t pregap = 0;  // as written
    bool pregapHeld = false;  // the pregap's frames are among `frames`
    std::int32_t postgap = 0;
};

// "TRACK:1 TYPE:MODE2_RAW SUBTYPE:NONE FRAMES:1000", and when extended also
// "PREGAP:n PGTYPE:t PGSUB:s POSTGAP:n". Empty when anything is missing,
// out of order, empty or unsupported.
std::optional<TrackMetadata> parseTrackMetadata(std::string_view text, bool extended);

// Where the next track begins: LBAs run on from the previous track's end,
// CHD frames from the previous track's frames padded to a multiple of 4.
struct TrackCursor {
    std::int64_t lba = -150;
    std::uint64_t chdFrame = 0;
};

// Places the track at the cursor and moves the cursor past it; empty when
// its LBAs would not fit 32 signed bits.
std::optional<DiscTrackInfo> placeTrack(const TrackMetadata& metadata, TrackCursor& cursor);

}  // namespace psx::cd
