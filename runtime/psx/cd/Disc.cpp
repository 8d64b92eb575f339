/*
 * Opens a CHD disc image named by the launch settings, a first-run choice or a drop-in file,
 * builds its CD track table from the image's track metadata, and serves raw sectors, user data,
 * subchannel Q positions and ISO 9660 file lookups. Each sector read calls open() first, so the
 * first read opens the image; a refused image is remembered and not tried again while the
 * configured name stays the same. A read maps its LBA to a track, then to a frame within a hunk
 * fetched through the hunk reader, whose hits, fills and fill waits feed readReport. close() drops
 * the reader, handle and track table together.
 */
#include "psx/cd/Disc.h"

#include <algorithm>
#include <chrono>
#include <cstring>

#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/cd/chd_header.h"
#include "psx/cd/disc_provision.h"
#include "psx/cd/track_metadata.h"
#include "psx/config/config.h"

namespace psx::cd {
namespace {

using keplin::text::printable;

constinit const keplin::Channel kHunkFills{"dischunk"};

constexpr std::uint32_t kVolumeDescriptorLba = 16;
constexpr std::size_t kRootDirectoryRecord = 156;  // in the primary volume descriptor
// findFile refuses a longer path name before reading its directory.
constexpr std::size_t kMaxPathComponent = 63;
// ISO 9660 nests directories at most 8 levels deep, the root counting as one,
// so a file's path has at most 8 names.
constexpr std::size_t kMaxPathDepth = 8;
// More than any directory the title's disc holds; a record claiming more
// would make each lookup scan the whole disc.
constexpr std::uint32_t kMaxDirectorySectors = 32;
constexpr std::string_view kSeparators = "/\\";
// Buffer size for a track's metadata text; readMetadata refuses text that fills it without room
// for a terminator.
constexpr std::size_t kMetadataBytes = 256;

// Binary to packed BCD for 0 to 99: adding six per ten moves the tens into the high nibble, so 45
// gives 45 + 24 = 69, which is 0x45.
std::uint8_t bcd(std::uint64_t value) { return static_cast<std::uint8_t>(value + value / 10 * 6); }

// At 75 frames a second and 4,500 a minute: 4,650 frames give minute 1, second 62 % 60 = 2, frame
// 0, so 01:02:00.
void writeBcdTime(std::uint64_t frames, std::uint8_t* out3) {
    out3[0] = bcd(frames / 4500);
    out3[1] = bcd(frames / 75 % 60);
    out3[2] = bcd(frames % 75);
}

// Counts names, treating any run of slashes or backslashes as one separator: /A//B\C gives 3, a
// path of separators only gives 0.
std::size_t pathDepth(std::string_view path) {
    std::size_t names = 0;
    for (std::size_t at = path.find_first_not_of(kSeparators); at != std::string_view::npos;
         at = path.find_first_not_of(kSeparators, path.find_first_of(kSeparators, at))) {
        ++names;
    }
    return names;
}

double milliseconds(std::uint64_t ns) { return static_cast<double>(ns) / 1e6; }

// Entry `index` of the tag as NUL-terminated text, whatever the image holds;
// a text that does not fit the buffer is not cut short but refused.
enum class MetadataLookup {
    found,
    absent,
    tooLong
};

MetadataLookup readMetadata(chd_file* handle, std::uint32_t tag, std::uint32_t index,
                            std::array<char, kMetadataBytes>& text) {
    text.fill('\0');
    std::uint32_t length = 0;
    if (chd_get_metadata(handle, tag, index, text.data(), kMetadataBytes, &length, nullptr, nullptr) != CHDERR_NONE) {
        return MetadataLookup::absent;
    }
    // The text fits when its length is under the buffer size, or exactly the buffer with a NUL
    // last byte; either way the buffer is forced to end in NUL, so even a tooLong text is
    // terminated.
    const bool fits = length < kMetadataBytes || (length == kMetadataBytes && text.back() == '\0');
    text.back() = '\0';
    return fits ? MetadataLookup::found : MetadataLookup::tooLong;
}

}  // namespace

Disc::~Disc() { close(); }

bool Disc::open() {
    // Returning at once when already open is what lets each read call open() first.
    if (isOpen()) {
        return true;
    }
    const std::string path = configuredImage();
    // A refused image was reported once with its cause; until the
    // configuration names another, reads find no media without a word.
    if (refusal_ && refusal_->image == path) {
        return false;
    }
    if (!path.empty()) {
        return openImage(path);
    }
    refusal_ = Refusal{{}, "no disc image is named or found"};
    keplin::warn("disc",
                 "no disc image: tried {}, ORVANTA_DISC (env and ./.env), the first-run choice and a *.chd drop-in in "
                 "the working directory. The CD model will run with NO MEDIA.",
                 discEnvVar != nullptr ? discEnvVar : "<no TitleIdentity::discEnvVar>");
    return false;
}

// Records the image with its cause so open() stays quiet for it, and returns false so callers can
// return its result directly.
bool Disc::refuse(const std::string& image, std::string cause) {
    keplin::error("disc", "{}", cause);
    refusal_ = Refusal{image, std::move(cause)};
    return false;
}

std::string Disc::configuredImage() const {
    // Launch settings for the title's variable and kAnyDiscVar come first, then the first-run
    // choice, then a drop-in image; the first non-empty name wins.
    std::string path = psx::config::launch_setting({discEnvVar, kAnyDiscVar});
    if (path.empty() && firstRunPath[0] != '\0') {
        path = firstRunPath.data();
    }
    if (path.empty()) {
        std::array<char, 512> dropin{};
        if (findDropinImage(dropin.data(), dropin.size())) {
            path = dropin.data();
        }
    }
    return path;
}

bool Disc::openImage(const std::string& path) {
    // Any image open before is closed first, so a failed open leaves none open.
    close();
    const auto started = std::chrono::steady_clock::now();
    // The header is checked before the library opens the file, so bad hunk geometry is refused
    // with its own cause.
    if (const std::optional<ChdHeaderFault> fault = findChdHeaderFault(path)) {
        const char* what =
            fault->kind == ChdHeaderFault::Kind::geometry ? "invalid CHD hunk geometry" : "failed to open CHD";
        return refuse(path, fmt::format("{}: {}: {}", what, printable(path), fault->cause));
    }
    if (const chd_error status = chd_open(path.c_str(), CHD_OPEN_READ, nullptr, &handle_); status != CHDERR_NONE) {
        handle_ = nullptr;
        return refuse(path, fmt::format("failed to open CHD: {}: {}", printable(path), chd_error_string(status)));
    }
    const chd_header* header = chd_get_header(handle_);
    hunkBytes_ = header->hunkbytes;
    hunkCount_ = header->totalhunks;
    framesPerHunk_ = hunkBytes_ / kFrameBytes;
    // A failed track table has already recorded its refusal; close() drops the handle and any
    // tracks stored so far.
    if (!readTrackTable(path)) {
        close();
        return false;
    }
    // The reader exists only once the tracks are accepted; clearing refusal_ lets a later refusal
    // be reported again.
    reader_ = std::make_unique<HunkReader>(handle_, path);
    image_ = path;
    refusal_.reset();
    const auto elapsed = std::chrono::steady_clock::now() - started;
    keplin::info("disc", "opened {} ({} hunks, {} frames/hunk) in {} us", printable(path), hunkCount_, framesPerHunk_,
                 std::chrono::duration_cast<std::chrono::microseconds>(elapsed).count());
    return true;
}

bool Disc::readTrackTable(const std::string& image) {
    TrackCursor cursor;
    // Each index tries the newer track tag, then the older; the first index absent under both ends
    // the table, and a full table ends at kMaxTracks.
    for (std::uint32_t index = 0; index < kMaxTracks; ++index) {
        std::array<char, kMetadataBytes> text{};
        bool extended = true;
        MetadataLookup lookup = readMetadata(handle_, CDROM_TRACK_METADATA2_TAG, index, text);
        if (lookup == MetadataLookup::absent) {
            extended = false;
            lookup = readMetadata(handle_, CDROM_TRACK_METADATA_TAG, index, text);
        }
        if (lookup == MetadataLookup::absent) {
            if (trackCount_ != 0) {
                return true;
            }
            return refuse(image, "CHD contains no CD track metadata");
        }
        std::optional<TrackMetadata> metadata;
        std::optional<DiscTrackInfo> track;
        // Text too long for the buffer is never parsed and is refused like text that fails to
        // parse or place.
        if (lookup == MetadataLookup::found) {
            metadata = parseTrackMetadata(text.data(), extended);
            if (metadata) {
                // The one cursor is passed to every track in index order.
                track = placeTrack(*metadata, cursor);
            }
        }
        if (!track) {
            return refuse(
                image, fmt::format("invalid or unsupported CHD track metadata {}: {}", index, printable(text.data())));
        }
        if (const std::optional<std::string> fault = trackGeometryFault(*track, *metadata)) {
            return refuse(image, fmt::format("invalid or unsupported CHD track metadata {}: {} ({})", index,
                                             printable(text.data()), *fault));
        }
        tracks_[trackCount_++] = *track;
    }
    return true;
}

std::optional<std::string> Disc::trackGeometryFault(const DiscTrackInfo& track, const TrackMetadata& metadata) const {
    // A track must be numbered one past those stored, its frames must lie within hunkCount ×
    // framesPerHunk, and its end with postgap must not pass kLbaLimit. Example: with 100 hunks of
    // 8 frames, 20 frames from chdFrame 790 end at 810, past 800, and are refused.
    const unsigned due = trackCount_ + 1u;
    if (track.number != due) {
        return fmt::format("track {} where track {} was due", track.number, due);
    }
    const std::uint64_t imageFrames = std::uint64_t{hunkCount_} * framesPerHunk_;
    const std::uint64_t endFrame = track.chdFrame + static_cast<std::uint64_t>(metadata.frames);
    if (endFrame > imageFrames) {
        return fmt::format("its frames end at frame {}, past the image's {} frames", endFrame, imageFrames);
    }
    const std::int64_t end = std::int64_t{track.startLba} + track.frames + track.postgap;
    if (end > kLbaLimit) {
        return fmt::format("it ends at LBA {}, past 99:59:74", end);
    }
    return std::nullopt;
}

void Disc::close() {
    // The reader was built on the handle, so it is destroyed before chd_close.
    reader_.reset();
    if (handle_ != nullptr) {
        chd_close(handle_);
    }
    handle_ = nullptr;
    image_.clear();
    clearGeometry();
}

void Disc::clearGeometry() {
    framesPerHunk_ = 0;
    hunkCount_ = 0;
    hunkBytes_ = 0;
    tracks_.fill({});
    trackCount_ = 0;
}

const DiscTrackInfo* Disc::imageTrack(std::uint32_t lba) const {
    for (const DiscTrackInfo& track : tracks()) {
        // A track spans the pregap part stored in the image and its frames, not its postgap; an
        // LBA on no track gives nullptr.
        const std::int64_t first = std::int64_t{track.startLba} - track.pregapInImage;
        if (lba >= first && lba < std::int64_t{track.startLba} + track.frames) {
            return &track;
        }
    }
    return nullptr;
}

const std::uint8_t* Disc::residentHunk(std::uint32_t hunk, std::uint32_t lba, const char* by) {
    const auto started = std::chrono::steady_clock::now();
    const HunkReader::Lookup lookup = reader_->hunk(hunk);
    ++statistics_.lookups;
    if (lookup.hit) {
        ++statistics_.hits;
        return lookup.data;
    }
    // Only a miss is timed: the time spent in hunk() counts as the fill's wait and updates the
    // total and the worst.
    const auto waited =
        std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - started);
    const auto ns = static_cast<std::uint64_t>(waited.count());
    ++statistics_.fills;
    statistics_.fillWaitNs += ns;
    statistics_.worstFillNs = std::max(statistics_.worstFillNs, ns);
    keplin::debug(kHunkFills, "fill hunk={} lba={} by={} us={} lookups={} fills={}", hunk, lba, by, ns / 1000,
                  statistics_.lookups, statistics_.fills);
    return lookup.data;
}

const std::uint8_t* Disc::frame(std::uint32_t lba, const char* by, const DiscTrackInfo*& track, bool& outOfRange) {
    outOfRange = false;
    if (!open()) {
        return nullptr;
    }
    track = imageTrack(lba);
    // Frames count from the first one the image stores for the track, pregapInImage sectors before
    // startLba: with chdFrame 1,000, startLba 300 and pregapInImage 150, LBA 200 is frame 1,050;
    // at 8 frames a hunk that is hunk 131, frame 2 within it.
    const std::uint64_t chdFrame =
        track != nullptr ? track->chdFrame + (lba - (std::int64_t{track->startLba} - track->pregapInImage)) : 0;
    const std::uint64_t hunk = chdFrame / framesPerHunk_;
    // An LBA on no track or a frame past the last hunk sets outOfRange; a hunk that fails to load
    // returns nullptr without it.
    if (track == nullptr || hunk >= hunkCount_) {
        outOfRange = true;
        return nullptr;
    }
    const std::uint8_t* data = residentHunk(static_cast<std::uint32_t>(hunk), lba, by);
    return data != nullptr ? data + chdFrame % framesPerHunk_ * kFrameBytes : nullptr;
}

bool Disc::readRaw(std::uint32_t lba, std::uint8_t* out, std::size_t length) {
    const DiscTrackInfo* track = nullptr;
    bool outOfRange = false;
    const std::uint8_t* raw = frame(lba, "raw", track, outOfRange);
    if (raw == nullptr) {
        return false;
    }
    // At most one raw sector is copied, whatever length asks for.
    length = std::min<std::size_t>(length, kRawSectorBytes);
    if (!track->audio) {
        std::memcpy(out, raw, length);
        return true;
    }
    // On audio tracks each pair of bytes is exchanged on the way out: out[0] is raw[1], out[1] is
    // raw[0].
    for (std::size_t i = 0; i < length; ++i) {
        out[i] = raw[i ^ 1];
    }
    return true;
}

bool Disc::readSector(std::uint32_t lba, std::uint8_t* out) {
    const DiscTrackInfo* track = nullptr;
    bool outOfRange = false;
    const std::uint8_t* raw = frame(lba, "sector", track, outOfRange);
    if (outOfRange) {
        keplin::info("disc", "LBA {} out of range", lba);
    }
    if (raw == nullptr) {
        return false;
    }
    const std::size_t swap = track->audio ? 1 : 0;
    // Byte 15 of the header is the mode: mode 2 data starts after the 8-byte subheader at 24,
    // others at 16; on audio tracks the same pair swap applies to the mode byte and the data.
    const std::size_t from = raw[15 ^ swap] == 2 ? 24 : 16;
    for (std::size_t i = 0; i < kUserBytes; ++i) {
        out[i] = raw[(from + i) ^ swap];
    }
    return true;
}

bool Disc::subqPosition(std::uint32_t lba, std::uint8_t* out8) {
    if (out8 == nullptr || !open()) {
        return false;
    }
    // An LBA in no track's span, pregap and postgap included, is reported against the first track.
    const DiscTrackInfo* found = &tracks_[0];
    for (const DiscTrackInfo& track : tracks()) {
        const std::int64_t first = std::int64_t{track.startLba} - track.pregapInImage - track.pregap;
        const std::int64_t end = std::int64_t{track.startLba} + track.frames + track.postgap;
        if (lba >= first && lba < end) {
            found = &track;
            break;
        }
    }
    // Before a track's start the relative time counts down to it with index 0, from the start up
    // with index 1; the absolute time adds the 150 sectors before LBA 0. Example: LBA 0 on a track
    // starting there gives 01, 01, 00:00:00, 00:02:00.
    const std::int64_t relative = std::int64_t{lba} - found->startLba;
    out8[0] = bcd(found->number);
    out8[1] = relative < 0 ? 0 : 1;
    writeBcdTime(static_cast<std::uint64_t>(relative < 0 ? -relative : relative), out8 + 2);
    writeBcdTime(std::uint64_t{lba} + 150, out8 + 5);
    return true;
}

bool Disc::extentOnTrack(std::uint32_t lba, std::uint64_t sectors) const {
    // True only when the whole extent lies inside one track's frames, pregap and postgap excluded;
    // an extent running into the next track is refused.
    const auto first = std::int64_t{lba};
    const auto end = first + static_cast<std::int64_t>(sectors);
    for (const DiscTrackInfo& track : tracks()) {
        if (first >= track.startLba && end <= std::int64_t{track.startLba} + track.frames) {
            return true;
        }
    }
    return false;
}

std::optional<IsoExtent> Disc::findFile(std::string_view path, std::string& refusal) {
    std::array<std::uint8_t, kUserBytes> sector{};
    // Sector 16 must read and hold type 1, the primary volume descriptor, before any path is
    // searched.
    if (!readSector(kVolumeDescriptorLba, sector.data())) {
        refusal = isOpen() ? "the disc has no sector 16 for its volume descriptor" : "no disc image is open";
        return std::nullopt;
    }
    if (sector[0] != 1) {
        refusal = "sector 16 is not a primary volume descriptor";
        return std::nullopt;
    }
    // Limiting depth here caps the loop below at eight directories, keeping searched[depth] inside
    // its array.
    if (pathDepth(path) > kMaxPathDepth) {
        refusal = fmt::format("the path is more than {} levels deep", kMaxPathDepth);
        return std::nullopt;
    }
    IsoExtent directory = recordExtent(&sector[kRootDirectoryRecord]);
    std::string directoryName = "the root directory";
    std::array<std::uint32_t, kMaxPathDepth> searched{};
    for (std::size_t depth = 0;; ++depth) {
        const std::size_t begin = path.find_first_not_of(kSeparators);
        if (begin == std::string_view::npos) {
            refusal = "the path names no file";
            return std::nullopt;
        }
        path.remove_prefix(begin);
        const std::string_view component = path.substr(0, path.find_first_of(kSeparators));
        path.remove_prefix(component.size());
        if (component.size() > kMaxPathComponent) {
            refusal = fmt::format("the name '{}' is longer than {} characters", component, kMaxPathComponent);
            return std::nullopt;
        }
        // A name is the last when only separators follow it, so a trailing slash still names a
        // file.
        const bool last = path.find_first_not_of(kSeparators) == std::string_view::npos;
        // A directory record that leads back up the path would make every
        // later lookup scan the same sectors again.
        if (std::find(searched.begin(), searched.begin() + depth, directory.lba) != searched.begin() + depth) {
            refusal =
                fmt::format("{} leads back to LBA {}, a directory already searched", directoryName, directory.lba);
            return std::nullopt;
        }
        searched[depth] = directory.lba;
        // Sectors rounded up: a size one byte over two sectors' worth reads three sectors.
        const std::uint64_t sectors = (std::uint64_t{directory.size} + kUserBytes - 1) / kUserBytes;
        if (sectors > kMaxDirectorySectors) {
            refusal = fmt::format("{} claims {} bytes, more than {} sectors", directoryName, directory.size,
                                  kMaxDirectorySectors);
            return std::nullopt;
        }
        if (!extentOnTrack(directory.lba, sectors)) {
            refusal = fmt::format("{} at LBA {} ({} bytes) lies outside its track", directoryName, directory.lba,
                                  directory.size);
            return std::nullopt;
        }
        std::optional<IsoExtent> found;
        // The scan stops at the first sector holding the name.
        for (std::uint32_t i = 0; i < sectors && !found; ++i) {
            if (!readSector(directory.lba + i, sector.data())) {
                refusal = fmt::format("sector {} of {} (LBA {}) does not read", i, directoryName, directory.lba + i);
                return std::nullopt;
            }
            found = findDirectoryRecord(sector, component);
        }
        if (!found) {
            refusal = fmt::format("'{}' is not in {}", component, directoryName);
            return std::nullopt;
        }
        // Only the final name's extent is checked here; a directory's is checked when the next
        // round searches it.
        if (last) {
            if (!extentOnTrack(found->lba, (std::uint64_t{found->size} + kUserBytes - 1) / kUserBytes)) {
                refusal =
                    fmt::format("'{}' at LBA {} ({} bytes) lies outside its track", component, found->lba, found->size);
                return std::nullopt;
            }
            return found;
        }
        directory = *found;
        directoryName = fmt::format("directory '{}'", component);
    }
}

void Disc::readReport(std::string_view label) const {
    const ReadStatistics& s = statistics_;
    // Fills over lookups as a percentage, shown as 0 before any lookup.
    const double miss = s.lookups == 0 ? 0.0 : static_cast<double>(s.fills) * 100.0 / static_cast<double>(s.lookups);
    keplin::info("disc",
                 "{}: {} hunk lookup(s), {} hit(s), {} fill(s) ({:.1f}% miss), {:.1f} ms waiting on fills, worst fill "
                 "{:.1f} ms",
                 label, s.lookups, s.hits, s.fills, miss, milliseconds(s.fillWaitNs), milliseconds(s.worstFillNs));
}

}  // namespace psx::cd
