/*
 * Builds, encodes and decodes phase-keyed pad recordings. append grows segments and runs
 * run-length style, and reports how much it changed so the incremental writer can follow. encode
 * writes the header and then 'P' and 'R' records, cut off after a frame count. decode checks a
 * whole file and rebuilds the recording, or returns the first fault with its byte offset.
 * putHeader, putPhase and putRun lay out every record, both for encode and for PadRecordingWriter.
 */
#include "psx/input/PadRecording.h"

#include <algorithm>
#include <limits>

#include <fmt/format.h>

#include "keplin/little_endian.h"
#include "psx/platform/BlobWriter.h"

namespace psx::input {

namespace {

// The 8-byte magic comes first, so the version sits at 8, the kind at 12 and the digest at 16; a
// 32-byte digest then ends the header at 48 = kHeaderBytes.
constexpr std::size_t kVersionOffset = 8;
constexpr std::size_t kKindOffset = 12;
constexpr std::size_t kDigestOffset = 16;

constexpr std::string_view kNotARecording =
    "not a phase-keyed pad recording: the file does not start with the PSXPADPH magic. A pre-v1 raw recording (one "
    "uint16 per frame from boot) carries no phase keys and no card identity, so it is refused rather than replayed "
    "blind; convert it with `tools/psx_pad.py migrate <raw> <out>` (one explicitly unkeyed, absolute segment) or "
    "re-record it";

// A refusal carries no recording, only the fault text.
DecodedPadRecording refused(std::string fault) { return {std::nullopt, std::move(fault)}; }

}  // namespace

// For example, on an empty recording (A, M) gives newSegment with run {M, 1}. A second (A, M)
// gives extendedRun with frames 2, and (A, N) gives newRun. Then (B, N) gives newSegment even
// though the mask is unchanged, since the new segment starts with no runs.
PadAppend PadRecording::append(PadFrame frame) {
    PadAppend result = PadAppend::extendedRun;
    if (segments_.empty() || segments_.back().key != frame.phase) {
        segments_.push_back({frame.phase, {}});
        result = PadAppend::newSegment;
    }
    std::vector<PadRun>& runs = segments_.back().runs;
    if (runs.empty() || runs.back().mask != frame.mask) {
        runs.push_back({frame.mask, 0});
        // newSegment outranks newRun: a new segment always starts a new run, and the writer must
        // write both records.
        if (result == PadAppend::extendedRun) {
            result = PadAppend::newRun;
        }
    }
    ++runs.back().frames;
    ++totalFrames_;
    return result;
}

// A recording counts as keyed when any one segment carries a real phase; only a recording whose
// every key is kAnyPhase reads as unkeyed.
bool PadRecording::keyed() const {
    return std::ranges::any_of(segments_, [](const PadSegment& segment) { return segment.key != kAnyPhase; });
}

// Digest bytes are written only for a kSha256 card; any other kind gets zeros in their place, so
// the header length does not depend on the kind.
void PadRecording::putHeader(psx::platform::BlobWriter& out, const CardIdentity& card) {
    out.bytes({reinterpret_cast<const std::uint8_t*>(kMagic.data()), kMagic.size()});
    out.u32(kVersion);
    out.u32(card.kind);
    for (const std::uint8_t byte : card.digest) {
        out.u8(card.kind == CardIdentity::kSha256 ? byte : 0);
    }
}

// The tag and u64 key make 9 bytes, which is kPhaseRecordBytes. A run is tag, u16 and u32: 7
// bytes, with the count at 1 + 2 = 3.
void PadRecording::putPhase(psx::platform::BlobWriter& out, std::uint64_t key) {
    out.u8(kPhaseTag);
    out.u64(key);
}

void PadRecording::putRun(psx::platform::BlobWriter& out, PadRun run) {
    out.u8(kRunTag);
    out.u16(run.mask);
    out.u32(run.frames);
}

// Example: one segment of runs [M×5, N×3] with frames = 6 encodes as P, R M 5, R N 1. Once
// remaining reaches 0 the next segment is skipped before its phase record, so no empty phase is
// written for decode to refuse.
std::vector<std::uint8_t> PadRecording::encode(std::uint64_t frames) const {
    std::uint64_t remaining = frames == 0 ? totalFrames_ : std::min(frames, totalFrames_);
    psx::platform::BlobWriter out;
    putHeader(out, card_);
    for (const PadSegment& segment : segments_) {
        if (remaining == 0) {
            break;
        }
        putPhase(out, segment.key);
        for (const PadRun& run : segment.runs) {
            if (remaining == 0) {
                break;
            }
            // The count never exceeds run.frames, which is itself a u32, so the narrowing keeps
            // its value.
            const auto count = static_cast<std::uint32_t>(std::min<std::uint64_t>(run.frames, remaining));
            putRun(out, {run.mask, count});
            remaining -= count;
        }
    }
    return out.take();
}

// The checks run in order: magic, header length, version, card kind, then each record to the end
// of the file. Only the first fault is reported.
DecodedPadRecording PadRecording::decode(std::span<const std::uint8_t> file) {
    if (file.size() < kMagic.size() || !std::ranges::equal(file.first(kMagic.size()), kMagic)) {
        return refused(std::string(kNotARecording));
    }
    if (file.size() < kHeaderBytes) {
        return refused(fmt::format("truncated header: {} of {} bytes", file.size(), kHeaderBytes));
    }
    const std::uint32_t version = keplin::load_le32(&file[kVersionOffset]);
    if (version != kVersion) {
        return refused(fmt::format("pad recording format version {} is not supported; this build reads version {}",
                                   version, kVersion));
    }
    const std::uint32_t kind = keplin::load_le32(&file[kKindOffset]);
    if (kind > CardIdentity::kLastKind) {
        return refused(fmt::format("unknown card identity kind {} in the header", kind));
    }
    CardIdentity card{static_cast<std::uint8_t>(kind), {}};
    // The digest is copied from offset 16 whatever the kind; the header check above guarantees
    // those bytes are present.
    std::ranges::copy(file.subspan(kDigestOffset, card.digest.size()), card.digest.begin());

    PadRecording recording(card);
    std::vector<PadSegment>& segments = recording.segments_;
    // segmentFrames restarts at each phase record, so the 32-bit limit applies per segment,
    // matching PadSegment::frames().
    std::uint32_t segmentFrames = 0;
    std::size_t p = kHeaderBytes;
    while (p < file.size()) {
        const std::size_t left = file.size() - p;
        const std::uint8_t tag = file[p];
        if (tag == kRunTag) {
            if (left < kRunRecordBytes) {
                return refused(fmt::format("truncated run record at byte {}", p));
            }
            if (segments.empty()) {
                return refused(fmt::format("run record at byte {} precedes any phase record", p));
            }
            const PadRun run{keplin::load_le16(&file[p + 1]), keplin::load_le32(&file[p + kRunCountOffset])};
            // append never makes a run of zero frames; a file that holds one is refused.
            if (run.frames == 0) {
                return refused(fmt::format("zero-length run record at byte {}", p));
            }
            // A segment's frames are counted in 32 bits; a longer one would wrap.
            if (run.frames > std::numeric_limits<std::uint32_t>::max() - segmentFrames) {
                return refused(fmt::format("run record at byte {} takes its segment past {} frames", p,
                                           std::numeric_limits<std::uint32_t>::max()));
            }
            // The check above is written as a subtraction so it cannot itself wrap: with
            // 0xFFFFFFF0 frames already in the segment, a run of 0x20 exceeds the 0xF left and is
            // refused.
            segmentFrames += run.frames;
            segments.back().runs.push_back(run);
            recording.totalFrames_ += run.frames;
            p += kRunRecordBytes;
        } else if (tag == kPhaseTag) {
            if (left < kPhaseRecordBytes) {
                return refused(fmt::format("truncated phase record at byte {}", p));
            }
            // This rule, together with the final check below, means every decoded segment holds at
            // least one run.
            if (!segments.empty() && segments.back().runs.empty()) {
                return refused(fmt::format("phase record at byte {} follows a phase that holds no frames", p));
            }
            segments.push_back({keplin::load_le64(&file[p + 1]), {}});
            segmentFrames = 0;
            p += kPhaseRecordBytes;
        } else {
            return refused(fmt::format("unknown record tag {:#04x} at byte {}", tag, p));
        }
    }
    // This catches a file that is only a header, and one whose last phase record has no runs after
    // it.
    if (segments.empty() || segments.back().runs.empty()) {
        return refused("the recording holds no frames (or ends on a phase with none)");
    }
    return {std::move(recording), {}};
}

}  // namespace psx::input
