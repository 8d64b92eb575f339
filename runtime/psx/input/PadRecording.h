#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "psx/input/CardIdentity.h"
#include "psx/input/PadSegment.h"

namespace psx::platform {
class BlobWriter;
}

namespace psx::input {

// One pad frame as delivered: the title's input phase and controller 1's mask.
struct PadFrame {
    std::uint64_t phase = kAnyPhase;
    std::uint16_t mask = kNeutralMask;
};

// What one append did to the recording.
enum class PadAppend : std::uint8_t {
    extendedRun = 0,
    newRun = 1,
    newSegment = 2
};

struct DecodedPadRecording;

// Controller 1's masks, one per pad frame, cut into segments by the title's
// input phase, with the memory card the session started from. Built by
// append, consecutive segments have different keys and consecutive runs
// different masks; a decoded file keeps equal neighbours as stored.
//
// The file, little-endian: the 8-byte magic, u32 version, u32 card kind, the
// 32-byte card digest, then records to the end of the file: 'P' + u64 key
// starts a segment, 'R' + u16 mask + u32 count is a run in it.
class PadRecording {
public:
    static constexpr std::string_view kMagic = "PSXPADPH";
    static constexpr std::uint32_t kVersion = 1;
    static constexpr std::size_t kHeaderBytes = 48;
    static constexpr std::uint8_t kPhaseTag = 'P';
    static constexpr std::uint8_t kRunTag = 'R';
    static constexpr std::size_t kPhaseRecordBytes = 9;
    static constexpr std::size_t kRunRecordBytes = 7;
    // Where a run record keeps its count, from the record's first byte.
    static constexpr std::size_t kRunCountOffset = 3;

    PadRecording() = default;
    explicit PadRecording(const CardIdentity& card) : card_(card) {}

    PadAppend append(PadFrame frame);
    // Some segment's key is not all-ones.
    bool keyed() const;
    // A whole file holding the first `frames` frames; 0 means all.
    std::vector<std::uint8_t> encode(std::uint64_t frames = 0) const;
    static DecodedPadRecording decode(std::span<const std::uint8_t> file);

    // The record writers shared by encode and the incremental writer.
    static void putHeader(psx::platform::BlobWriter& out, const CardIdentity& card);
    static void putPhase(psx::platform::BlobWriter& out, std::uint64_t key);
    static void putRun(psx::platform::BlobWriter& out, PadRun run);

    const CardIdentity& card() const { return card_; }
    const std::vector<PadSegment>& segments() const { return segments_; }
    std::vector<PadSegment> takeSegments() && { return std::move(segments_); }
    std::uint64_t totalFrames() const { return totalFrames_; }

private:
    CardIdentity card_;
    std::vector<PadSegment> segments_;
    std::uint64_t totalFrames_ = 0;
};

// A decoded file: the recording, or the text of the first fault.
struct DecodedPadRecording {
    std::optional<PadRecording> recording;
    std::string fault;
};

}  // namespace psx::input
