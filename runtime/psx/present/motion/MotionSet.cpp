/*
 * Keeps the latest two samplings of every track's records and uses them to blend in-between
 * frames. sample swaps the two flat Sample buffers and refills the current one, track by track,
 * noting where each track's records end. write then pairs each track's records across the two
 * samples, blends their moving words and writes them through the redraw, and it lets each source
 * write its own motion. The records' counts gather in pending_ and reach totals_ only through
 * settle(true), and report logs those totals. The pairing walk and pairedRecord's binary search
 * both assume each track's record addresses ascend within a sample.
 */
#include "psx/present/motion/MotionSet.h"

#include <algorithm>
#include <cmath>

#include "keplin/little_endian.h"
#include "psx/core/Core.h"
#include "psx/present/motion/MotionLiveness.h"
#include "psx/present/motion/RecordKey.h"
#include "psx/present/motion/log_channels.h"
#include "psx/present/motion/ring_step.h"
#include "psx/present/redraw/GuestRedraw.h"

namespace psx::present {
namespace {

constexpr std::uint32_t kWordBytes = 4;
constexpr std::uint32_t kMinimalStride = 5;  // a stride below it reads one word
// Pairing needs an earlier and a later sample, so samples_ counts up to this and stays there.
constexpr int kHeldSamples = 2;
constexpr std::uint32_t kAngle12Turn = 4096;
constexpr std::uint32_t kAngle8Turn = 256;

// Inclusive on both ends; when min is greater than max, no byte passes.
bool passes(const ByteTest& test, const std::uint8_t* record) {
    const std::uint8_t value = record[test.offset];
    return value >= test.min && value <= test.max;
}

// The bytes sampling reads from a record: all of them must be guest storage,
// so that a record near the end of RAM is never read past it.
std::uint32_t recordSpan(const MotionTrack& track) {
    // Example: stride 0 with one field at offset 12 starts at 4 bytes and reaches 16; stride 8
    // with a key at offset 20 gives 24.
    std::uint64_t span = track.stride < kMinimalStride ? kWordBytes : track.stride;
    const auto reach = [&span](std::uint32_t offset) { span = std::max(span, std::uint64_t{offset} + kWordBytes); };
    for (std::size_t k = 0; k < track.keyCount; ++k) {
        reach(track.keys[k].offset);
    }
    for (std::size_t f = 0; f < track.fieldCount; ++f) {
        reach(track.fields[f].offset);
    }
    if (track.endMarker.enabled) {
        reach(track.endMarker.offset);
    }
    if (track.filter.enabled) {
        reach(track.filter.offset);
    }
    return static_cast<std::uint32_t>(std::min<std::uint64_t>(span, UINT32_MAX));
}

// std::nearbyint follows the current rounding mode, which by default is to nearest with ties to
// even.
std::int64_t rounded(double value) { return static_cast<std::int64_t>(std::nearbyint(value)); }

double lerp(double a, double b, double t) { return a + (b - a) * t; }

std::uint32_t half(std::uint32_t word, unsigned shift) { return (word >> shift) & 0xFFFF; }

// The int16 cast drops the bits above the half and sign-extends it, so 0xFFFF becomes -1.
std::int32_t signedHalf(std::uint32_t word, unsigned shift) { return static_cast<std::int16_t>(word >> shift); }

// Only the low 16 bits of each part survive: packed(-1, 2) gives 0x0002FFFF.
std::uint32_t packed(std::int64_t low, std::int64_t high) {
    return static_cast<std::uint32_t>(high) << 16 | (static_cast<std::uint32_t>(low) & 0xFFFF);
}

std::int64_t linearHalf(std::uint32_t a, std::uint32_t b, unsigned shift, double t) {
    return rounded(lerp(signedHalf(a, shift), signedHalf(b, shift), t));
}

// Example: from 100 to 4000 the short step is -196, so at t = 0.5 the half is 2.
std::int64_t angleHalf(std::uint32_t a, std::uint32_t b, unsigned shift, double t) {
    const std::int64_t d = ringStep(half(a, shift), half(b, shift), kAngle12Turn);
    return rounded(half(a, shift) + d * t);
}

// Example: from 250 to 4 the short step is 10, so at t = 0.5 the byte is 255; the mask wraps any
// result into a byte.
std::uint32_t angleByte(std::uint32_t a, std::uint32_t b, unsigned shift, double t) {
    const std::uint32_t from = (a >> shift) & 0xFF;
    const std::int64_t d = ringStep(from, (b >> shift) & 0xFF, kAngle8Turn);
    return static_cast<std::uint32_t>(rounded(from + d * t)) & 0xFF;
}

}  // namespace

// vector::clear keeps capacity, so refilling a reused Sample does not reallocate once it has
// grown.
void MotionSet::Sample::clear() {
    addresses.clear();
    starts.clear();
    words.clear();
    trackEnds.clear();
}

// Only spans are kept, so the tracks and sources must outlive the set; the counts hold one slot
// per track, then one per source.
MotionSet::MotionSet(std::span<const MotionTrack> tracks, std::span<MotionSource* const> sources)
    : tracks_(tracks),
      sources_(sources),
      totals_(tracks.size() + sources.size()),
      pending_(tracks.size() + sources.size()) {}

void MotionSet::sample(Core& core) {
    // The last sampling becomes the earlier one, and the older buffers are cleared for reuse as
    // the current one.
    std::swap(previous_, current_);
    current_.clear();
    for (const MotionTrack& track : tracks_) {
        sampleTrack(core, track);
        // A track that returns early still gets an end entry, so recordsOf finds an empty range
        // for it rather than another track's records.
        current_.trackEnds.push_back(current_.addresses.size());
    }
    for (MotionSource* source : sources_) {
        source->sample(core);
    }
    // After forget, two more samples are needed before anything pairs.
    samples_ = std::min(samples_ + 1, kHeldSamples);
}

void MotionSet::sampleTrack(Core& core, const MotionTrack& track) {
    // The judge is sampled even when an indirect array turns out unreadable.
    if (track.liveness != nullptr) {
        track.liveness->sample(core);
    }
    std::uint32_t array = track.address;
    // The holder word is read little-endian; when it is unreadable the track has no records in
    // this sample.
    if (track.indirect) {
        const std::uint8_t* holder = core.host_ptr({track.address, kWordBytes});
        if (holder == nullptr) {
            return;
        }
        array = keplin::load_le32(holder);
    }
    const std::uint32_t span = recordSpan(track);
    for (std::uint32_t i = 0; i < track.count; ++i) {
        // Computed in 32 bits, so the address wraps rather than growing past 4 GiB.
        const std::uint32_t record = array + i * track.stride;
        const std::uint8_t* bytes = core.host_ptr({record, span});
        // An unreadable record or an end marker stops the whole array, while the filter and
        // liveness checks below skip only one record.
        if (bytes == nullptr || (track.endMarker.enabled && passes(track.endMarker, bytes))) {
            break;
        }
        if (track.filter.enabled && !passes(track.filter, bytes)) {
            continue;
        }
        if (track.liveness != nullptr && !track.liveness->live(record)) {
            continue;
        }
        // addresses and starts grow together, so starts[n] is where record n's words begin.
        current_.addresses.push_back(record);
        current_.starts.push_back(current_.words.size());
        for (std::size_t k = 0; k < track.keyCount; ++k) {
            // Masking first means bits outside the mask never keep two records from pairing.
            current_.words.push_back(keplin::load_le32(bytes + track.keys[k].offset) & track.keys[k].mask);
        }
        if (track.extraKey != nullptr) {
            // Stored after the masked keys, and counted by keyWordsOf, so keysOf compares it as
            // well.
            current_.words.push_back(track.extraKey->keyOf(core, record));
        }
        for (std::size_t f = 0; f < track.fieldCount; ++f) {
            // Stored raw; blending happens only at write time.
            current_.words.push_back(keplin::load_le32(bytes + track.fields[f].offset));
        }
    }
}

// Each call adds to the mutable pending_ counts, so several in-betweens in one interval each
// count; settle later keeps or drops them.
void MotionSet::write(GuestRedraw& redraw, float t) const {
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        const std::uint64_t paired = writeTrack(redraw, k, t);
        const Records records = recordsOf(current_, k);
        // Every current record counts as drawn, even when writeTrack paired nothing for lack of a
        // second sample.
        const std::uint64_t drawn = records.end - records.first;
        keplin::debug(psx::channel::kMotion, "{}: {} of {} records paired at t={:.2f}", tracks_[k].name, paired, drawn,
                      t);
        pending_[k].total += drawn;
        pending_[k].unpaired += drawn - paired;
    }
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        const MotionSource::Written written = sources_[s]->write(redraw, t);
        MotionCount& count = pending_[tracks_.size() + s];
        count.total += written.items;
        count.unpaired += written.unpaired;
    }
}

std::uint64_t MotionSet::writeTrack(GuestRedraw& redraw, std::size_t track, float t) const {
    // A sample taken before `forget` is no partner.
    if (samples_ < kHeldSamples) {
        return 0;
    }
    const MotionTrack& description = tracks_[track];
    const Records earlier = recordsOf(previous_, track);
    const Records later = recordsOf(current_, track);
    std::uint64_t paired = 0;
    // Merge walk over two ascending address lists: the smaller address moves on. Example: earlier
    // [0x100, 0x110] and later [0x110, 0x120] skip 0x100, try 0x110, then stop.
    for (std::size_t i = earlier.first, j = later.first; i < earlier.end && j < later.end;) {
        const std::uint32_t from = previous_.addresses[i];
        const std::uint32_t to = current_.addresses[j];
        if (from < to) {
            ++i;
            continue;
        }
        if (to < from) {
            ++j;
            continue;
        }
        const auto keysFrom = keysOf(previous_, i, description);
        const auto keysTo = keysOf(current_, j, description);
        // An address match with different keys is not written, and both sides still move on, so
        // that record keeps the current frame's words.
        if (std::equal(keysFrom.begin(), keysFrom.end(), keysTo.begin(), keysTo.end())) {
            writeRecord(redraw, description,
                        {to, movingOf(previous_, i, description), movingOf(current_, j, description)}, t);
            ++paired;
        }
        ++i;
        ++j;
    }
    return paired;
}

void MotionSet::writeRecord(GuestRedraw& redraw, const MotionTrack& track, const MotionRule::Samples& samples,
                            float t) const {
    // A rule replaces the per-field motions; ruleOut_ is scratch reused between records and
    // resized to one word per field.
    if (track.rule != nullptr) {
        ruleOut_.resize(track.fieldCount);
        track.rule->blend(samples, t, ruleOut_);
        for (std::size_t f = 0; f < track.fieldCount; ++f) {
            redraw.writeWord(samples.record + track.fields[f].offset, ruleOut_[f]);
        }
        return;
    }
    for (std::size_t f = 0; f < track.fieldCount; ++f) {
        const std::uint32_t word = blendedWord(track.fields[f].motion, samples.from[f], samples.to[f], t);
        redraw.writeWord(samples.record + track.fields[f].offset, word);
    }
}

// Pending counts are cleared either way, so those of an interval whose in-betweens were not shown
// are dropped.
void MotionSet::settle(bool shown) {
    for (std::size_t k = 0; k < pending_.size(); ++k) {
        if (shown) {
            totals_[k].total += pending_[k].total;
            totals_[k].unpaired += pending_[k].unpaired;
        }
        pending_[k] = {};
    }
}

std::optional<MotionRule::Samples> MotionSet::pairedRecord(const MotionTrack& track, std::uint32_t record) const {
    // The track is found by its address within tracks_, so a copy of a MotionTrack finds nothing.
    const std::optional<std::size_t> index = indexOf(track);
    if (samples_ < kHeldSamples || !index) {
        return std::nullopt;
    }
    const auto find = [&](const Sample& sample) -> std::optional<std::size_t> {
        const Records records = recordsOf(sample, *index);
        const auto begin = sample.addresses.begin();
        // Binary search over this track's range only, which relies on its addresses ascending.
        const auto at = std::lower_bound(begin + records.first, begin + records.end, record);
        if (at == begin + records.end || *at != record) {
            return std::nullopt;
        }
        // The index is into the whole sample, which is what keysOf and movingOf take.
        return static_cast<std::size_t>(at - begin);
    };
    const auto earlier = find(previous_);
    const auto later = find(current_);
    if (!earlier || !later) {
        return std::nullopt;
    }
    const auto keysFrom = keysOf(previous_, *earlier, track);
    const auto keysTo = keysOf(current_, *later, track);
    if (!std::equal(keysFrom.begin(), keysFrom.end(), keysTo.begin(), keysTo.end())) {
        return std::nullopt;
    }
    return MotionRule::Samples{record, movingOf(previous_, *earlier, track), movingOf(current_, *later, track)};
}

void MotionSet::report() const {
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        keplin::info(psx::channel::kMotion, "run-end: {}: {} of {} record draw(s) unpaired", tracks_[k].name,
                     totals_[k].unpaired, totals_[k].total);
    }
    for (std::size_t s = 0; s < sources_.size(); ++s) {
        const MotionCount& count = totals_[tracks_.size() + s];
        keplin::info(psx::channel::kMotion, "run-end: {}: {} of {} item draw(s) unpaired", sources_[s]->name(),
                     count.unpaired, count.total);
    }
}

std::uint32_t MotionSet::blendedWord(Motion motion, std::uint32_t from, std::uint32_t to, float t) {
    // The blend runs in double. Example for linear: from -10 to 10 at t = 0.25 gives -5, stored as
    // 0xFFFFFFFB.
    const double s = t;
    switch (motion) {
        case Motion::linear:
            return static_cast<std::uint32_t>(
                rounded(lerp(static_cast<std::int32_t>(from), static_cast<std::int32_t>(to), s)));
        case Motion::halves:
            // Each half is blended on its own, so nothing carries from the low half into the high
            // one.
            return packed(linearHalf(from, to, 0, s), linearHalf(from, to, 16, s));
        case Motion::lowHalf:
            return packed(linearHalf(from, to, 0, s), half(to, 16));
        case Motion::falling:
            // Example: 100 to 40 at t = 0.5 gives 70, but 40 to 100 gives 100 at once.
            if (static_cast<std::int32_t>(from) < static_cast<std::int32_t>(to)) {
                return to;
            }
            return blendedWord(Motion::linear, from, to, t);
        case Motion::angles12:
            return packed(angleHalf(from, to, 0, s), angleHalf(from, to, 16, s));
        case Motion::lowAngle12:
            return packed(angleHalf(from, to, 0, s), half(to, 16));
        case Motion::angles8:
            // The three low bytes each wrap on their own ring; the top byte comes from the later
            // word.
            return angleByte(from, to, 0, s) | angleByte(from, to, 8, s) << 8 | angleByte(from, to, 16, s) << 16 |
                   (to & 0xFF000000);
    }
    // Any value outside the named motions takes the later word.
    return to;
}

MotionSet::Records MotionSet::recordsOf(const Sample& sample, std::size_t track) const {
    // A track past the recorded ends, as in a Sample that was never filled, gets an empty range.
    if (track >= sample.trackEnds.size()) {
        return {};
    }
    // Example: with trackEnds [3, 3, 7], track 1 is [3, 3), which is empty, and track 2 is [3, 7).
    return {track == 0 ? 0 : static_cast<std::size_t>(sample.trackEnds[track - 1]),
            static_cast<std::size_t>(sample.trackEnds[track])};
}

std::size_t MotionSet::keyWordsOf(const MotionTrack& track) const {
    return track.keyCount + (track.extraKey != nullptr ? 1 : 0);
}

std::span<const std::uint32_t> MotionSet::keysOf(const Sample& sample, std::size_t record,
                                                 const MotionTrack& track) const {
    return std::span(sample.words).subspan(sample.starts[record], keyWordsOf(track));
}

std::span<const std::uint32_t> MotionSet::movingOf(const Sample& sample, std::size_t record,
                                                   const MotionTrack& track) const {
    // Moving words follow the key words, so the offset skips keyWordsOf words.
    return std::span(sample.words).subspan(sample.starts[record] + keyWordsOf(track), track.fieldCount);
}

std::optional<std::size_t> MotionSet::indexOf(const MotionTrack& track) const {
    for (std::size_t k = 0; k < tracks_.size(); ++k) {
        if (&tracks_[k] == &track) {
            return k;
        }
    }
    return std::nullopt;
}

}  // namespace psx::present
