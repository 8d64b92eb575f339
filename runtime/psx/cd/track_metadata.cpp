/*
 * Parses the text a CHD image stores for each CD track and turns the parsed values into disc
 * positions. Tokens reads the text strictly in order: each field is looked for only when the one
 * before it parsed, so a missing, misspelled or reordered tag ends parsing with an empty result.
 * placeTrack is meant to be called once per track, in track order, with one shared TrackCursor,
 * since each call advances both the LBA and the CHD frame position that the next track starts
 * from.
 */
#include "psx/cd/track_metadata.h"

#include <limits>

#include "psx/config/number_text.h"

namespace psx::cd {
namespace {

constexpr std::string_view kBlanks = " \t\n\r";
constexpr std::uint64_t kChdTrackPadding = 4;

// The whitespace-separated tokens of a metadata text, one at a time.
class Tokens {
public:
    explicit Tokens(std::string_view text) : rest_(text) {}

    // The next token's value after `tag`; empty when the token is missing,
    // names another tag or has no value.
    std::optional<std::string_view> value(std::string_view tag) {
        // Leading blanks are skipped and the token runs to the next blank or the end. The token is
        // consumed even when it does not match, but a mismatch makes the caller give up anyway.
        const std::size_t begin = rest_.find_first_not_of(kBlanks);
        if (begin == std::string_view::npos) {
            return std::nullopt;
        }
        rest_.remove_prefix(begin);
        const std::string_view token = rest_.substr(0, rest_.find_first_of(kBlanks));
        rest_.remove_prefix(token.size());
        // The tag must be a prefix and must be followed by at least one character, so "TRACK:"
        // alone or "TRACK:" sitting where "TYPE:" is expected both yield empty.
        if (!token.starts_with(tag) || token.size() == tag.size()) {
            return std::nullopt;
        }
        return token.substr(tag.size());
    }

    std::optional<std::int32_t> number(std::string_view tag) {
        const std::optional<std::string_view> text = value(tag);
        return text ? psx::config::parseInt(*text) : std::nullopt;
    }

private:
    std::string_view rest_;
};

bool fitsInt32(std::int64_t value) {
    return value >= std::numeric_limits<std::int32_t>::min() && value <= std::numeric_limits<std::int32_t>::max();
}

}  // namespace

std::optional<TrackMetadata> parseTrackMetadata(std::string_view text, bool extended) {
    Tokens tokens(text);
    const std::optional<std::int32_t> track = tokens.number("TRACK:");
    const std::optional<std::string_view> type = track ? tokens.value("TYPE:") : std::nullopt;
    const std::optional<std::string_view> subtype = type ? tokens.value("SUBTYPE:") : std::nullopt;
    const std::optional<std::int32_t> frames = subtype ? tokens.number("FRAMES:") : std::nullopt;
    // Reaching a value for frames means all four tags parsed. The track must then be 1 to 99,
    // frames positive, the type AUDIO or MODE2_RAW, and the subtype NONE.
    if (!frames || *track < 1 || *track > 99 || *frames <= 0 || (*type != "AUDIO" && *type != "MODE2_RAW") ||
        *subtype != "NONE") {
        return std::nullopt;
    }
    // Without the extended fields the track has no pregap and no postgap.
    TrackMetadata metadata{*track, *type == "AUDIO", *frames, 0, false, 0};
    if (!extended) {
        return metadata;
    }
    const std::optional<std::int32_t> pregap = tokens.number("PREGAP:");
    const std::optional<std::string_view> pregapType = pregap ? tokens.value("PGTYPE:") : std::nullopt;
    const std::optional<std::string_view> pregapSub = pregapType ? tokens.value("PGSUB:") : std::nullopt;
    const std::optional<std::int32_t> postgap = pregapSub ? tokens.number("POSTGAP:") : std::nullopt;
    if (!postgap || *pregap < 0 || *postgap < 0) {
        return std::nullopt;
    }
    metadata.pregap = *pregap;
    // A PGTYPE value starting with "V" means the image stores the pregap frames at the front of
    // the track's frames.
    metadata.pregapHeld = pregapType->starts_with("V");
    metadata.postgap = *postgap;
    // A held pregap larger than the frames would make the playable frame count negative in
    // placeTrack.
    if (metadata.pregapHeld && metadata.pregap > metadata.frames) {
        return std::nullopt;
    }
    return metadata;
}

std::optional<DiscTrackInfo> placeTrack(const TrackMetadata& metadata, TrackCursor& cursor) {
    DiscTrackInfo info;
    info.number = static_cast<std::uint8_t>(metadata.track);
    info.pregapInImage = metadata.pregapHeld ? metadata.pregap : 0;
    // Track 1 always gets a pregap of 150 whatever the metadata says. A held pregap adds nothing
    // here, because it is already counted through pregapInImage.
    info.pregap = metadata.track == 1 ? 150 : (metadata.pregapHeld ? 0 : metadata.pregap);
    info.postgap = metadata.postgap;
    info.frames = metadata.frames - info.pregapInImage;
    info.audio = metadata.audio;
    // Sums are done in 64 bits so that overflow is detected, not wrapped. For example, track 1
    // with 1000 frames at the starting cursor of -150 gives start 150+0-150 = 0 and next 1000.
    // Track 2 with 5000 frames, 150 of them a held pregap, then gives start 0+150+1000 = 1150,
    // 4850 playable frames, and next 6000.
    const std::int64_t startLba = std::int64_t{info.pregap} + info.pregapInImage + cursor.lba;
    const std::int64_t next = startLba + info.postgap + info.frames;
    // On failure the cursor is left untouched.
    if (!fitsInt32(startLba) || !fitsInt32(next)) {
        return std::nullopt;
    }
    info.startLba = static_cast<std::int32_t>(startLba);
    info.chdFrame = cursor.chdFrame;
    cursor.lba = next;
    const auto frames = static_cast<std::uint64_t>(metadata.frames);
    // The CHD position advances by the track's full frame count, held pregap included, rounded up
    // to a multiple of 4: 1000 stays 1000, and 1001 becomes 1004.
    cursor.chdFrame += (frames + kChdTrackPadding - 1) / kChdTrackPadding * kChdTrackPadding;
    return info;
}

}  // namespace psx::cd
