/*
 * Answers the drive's track-count and track-start queries from the disc's track list, with every
 * value returned in BCD. The list is first checked to form a sane table.
 */
#include "psx/cd/disc_toc.h"

#include <cstdint>
#include <span>

#include "psx/cd/Disc.h"

namespace psx::disc_toc {
namespace {

constexpr std::int64_t kLastAddressableLba = 449'849;  // 99:59:74 less 150

// Packs 0 to 99 into two decimal digits: 42 gives 42 + 4*6 = 66, which is 0x42.
std::uint8_t bcd(std::int64_t value) { return static_cast<std::uint8_t>(value + value / 10 * 6); }

std::int64_t trackEnd(const psx::cd::DiscTrackInfo& track) {
    return std::int64_t{track.startLba} + track.frames + track.postgap;
}

// The tracks of an open disc that form a table the drive can answer from.
std::span<const psx::cd::DiscTrackInfo> validTable(psx::cd::Disc& disc) {
    if (!disc.open()) {
        return {};
    }
    const std::span<const psx::cd::DiscTrackInfo> tracks = disc.tracks();
    if (tracks.empty() || tracks.size() >= 100) {
        return {};
    }
    std::int64_t previousEnd = 0;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const psx::cd::DiscTrackInfo& track = tracks[i];
        const std::int64_t end = trackEnd(track);
        // Tracks must be numbered 1, 2, 3 in order, start at or after the previous track's end
        // (postgap included) and end within 32-bit range. Any break rejects the whole table.
        if (track.number != i + 1 || track.startLba < 0 || track.frames == 0 || track.postgap < 0 ||
            track.startLba < previousEnd || end > INT32_MAX) {
            return {};
        }
        previousEnd = end;
    }
    return tracks;
}

}  // namespace

bool track_range(psx::cd::Disc& disc, BcdPair& pair) {
    const std::span<const psx::cd::DiscTrackInfo> tracks = validTable(disc);
    if (tracks.empty()) {
        return false;
    }
    pair = {bcd(tracks.front().number), bcd(tracks.back().number)};
    return true;
}

bool track_start(psx::cd::Disc& disc, std::uint8_t bcdTrack, BcdPair& pair) {
    // Rejects a byte in which either digit is not decimal, such as 0x1A.
    if ((bcdTrack & 0x0F) > 9 || (bcdTrack >> 4) > 9) {
        return false;
    }
    const std::span<const psx::cd::DiscTrackInfo> tracks = validTable(disc);
    if (tracks.empty()) {
        return false;
    }
    const unsigned number = (bcdTrack >> 4) * 10u + (bcdTrack & 0x0F);
    std::int64_t lba = -1;
    if (number == 0) {
        // Track 0 asks for the lead-out, just past the end of the last track.
        lba = trackEnd(tracks.back());
    } else {
        for (const psx::cd::DiscTrackInfo& track : tracks) {
            if (track.number == number) {
                lba = track.startLba;
            }
        }
    }
    if (lba < 0 || lba > kLastAddressableLba) {
        return false;
    }
    // Adds the 150-frame offset, then splits the result into minutes and seconds at 75 frames per
    // second: LBA 0 becomes 150, which is 00:02.
    const std::int64_t absolute = lba + 150;
    pair = {bcd(absolute / 4500), bcd(absolute / 75 % 60)};
    return true;
}

}  // namespace psx::disc_toc
