#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include <libchdr/chd.h>

#include "psx/cd/DiscTrackInfo.h"
#include "psx/cd/HunkReader.h"
#include "psx/cd/iso_directory.h"
#include "psx/cd/track_metadata.h"

namespace psx::cd {

// The title's disc: one CHD image, found on first use, read by sector, raw
// frame and ISO 9660 path through the hunk reader's cache. Main thread only.
class Disc {
public:
    static constexpr std::uint32_t kFrameBytes = 2448;  // raw sector and subcode
    static constexpr std::uint32_t kRawSectorBytes = 2352;
    static constexpr std::uint32_t kUserBytes = 2048;
    static constexpr std::uint32_t kMaxTracks = 99;
    // A CD's time addresses run from 00:00:00 to 99:59:74, and LBA 0 is 00:02:00.
    static constexpr std::uint32_t kAddressFrames = 100 * 60 * 75;
    static constexpr std::uint32_t kLbaLimit = kAddressFrames - 150;
    // Hunk buffers are sized from the image's header; no image the writer
    // makes comes near this.
    static constexpr std::uint32_t kMaxHunkBytes = 1u << 20;
    // The launch setting any title's disc falls back to after its own.
    static constexpr const char* kAnyDiscVar = "ORVANTA_DISC";

    // Why the last attempt to open found no usable image: `image` is the one
    // tried (empty when none was named or found) and `cause` what the log
    // said of it.
    struct Refusal {
        std::string image;
        std::string cause;
    };

    Disc() = default;
    ~Disc();
    Disc(const Disc&) = delete;
    Disc& operator=(const Disc&) = delete;

    // Finds the image (launch settings, the first-run choice, a drop-in in
    // the working directory) and opens it; true at once when open.
    bool open();
    bool openImage(const std::string& path);
    void close();
    bool isOpen() const { return handle_ != nullptr; }
    // The open image's path; empty while closed.
    const std::string& image() const { return image_; }
    // The image the settings, the first-run choice or a drop-in in the
    // working directory name, open or not; empty when none does.
    std::string configuredImage() const;
    // None once an image opened.
    const std::optional<Refusal>& refusal() const { return refusal_; }

    // Every read opens the disc first when it is closed.
    bool readSector(std::uint32_t lba, std::uint8_t* out);
    bool readRaw(std::uint32_t lba, std::uint8_t* out, std::size_t length);
    bool subqPosition(std::uint32_t lba, std::uint8_t* out8);
    // An ISO 9660 path lookup; when the answer is empty, `refusal` names the cause.
    std::optional<IsoExtent> findFile(std::string_view path, std::string& refusal);
    std::optional<IsoExtent> findFile(std::string_view path) {
        std::string refusal;
        return findFile(path, refusal);
    }

    void readReport(std::string_view label) const;

    std::span<const DiscTrackInfo> tracks() const { return {tracks_.data(), trackCount_}; }
    std::uint32_t framesPerHunk() const { return framesPerHunk_; }
    std::uint32_t hunkCount() const { return hunkCount_; }
    std::uint32_t hunkBytes() const { return hunkBytes_; }

private:
    struct ReadStatistics {
        std::uint64_t lookups = 0;
        std::uint64_t hits = 0;
        std::uint64_t fills = 0;
        std::uint64_t fillWaitNs = 0;
        std::uint64_t worstFillNs = 0;
    };

    // The raw frame of the sector, or null; `outOfRange` tells a sector the
    // image does not hold from one that failed to decode.
    const std::uint8_t* frame(std::uint32_t lba, const char* by, const DiscTrackInfo*& track, bool& outOfRange);
    const std::uint8_t* residentHunk(std::uint32_t hunk, std::uint32_t lba, const char* by);
    const DiscTrackInfo* imageTrack(std::uint32_t lba) const;
    // Whether the sectors from `lba` lie within one track's index 1 onward.
    bool extentOnTrack(std::uint32_t lba, std::uint64_t sectors) const;
    // Logs why the image cannot be used, keeps it as the refusal and answers false.
    bool refuse(const std::string& image, std::string cause);
    bool readTrackTable(const std::string& image);
    // Why a parsed track does not fit the image or the disc, if it does not.
    std::optional<std::string> trackGeometryFault(const DiscTrackInfo& track, const TrackMetadata& metadata) const;
    void clearGeometry();

    chd_file* handle_ = nullptr;
    std::string image_;
    std::uint32_t framesPerHunk_ = 0;
    std::uint32_t hunkCount_ = 0;
    std::uint32_t hunkBytes_ = 0;
    std::unique_ptr<HunkReader> reader_;
    ReadStatistics statistics_;

public:
    // Written by the title runtime before the first read.
    const char* discEnvVar = nullptr;
    std::array<char, 1024> firstRunPath{};

private:
    std::array<DiscTrackInfo, kMaxTracks> tracks_{};
    std::uint8_t trackCount_ = 0;
    // The image last refused is refused again by `open` without a word until
    // the configuration names another.
    std::optional<Refusal> refusal_;
};

}  // namespace psx::cd
