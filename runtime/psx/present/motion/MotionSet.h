#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psx/present/motion/Motion.h"
#include "psx/present/motion/MotionCount.h"
#include "psx/present/motion/MotionRule.h"
#include "psx/present/motion/MotionSource.h"
#include "psx/present/motion/MotionTrack.h"

class Core;

namespace psx::present {

class GuestRedraw;

// What moves between two guest frames. At each draw it samples every track
// and source; for a re-run at t it pairs each current record with the earlier
// sample's record at the same address and with equal keys, blends its moving
// words and writes them through the sandbox. Records without a partner stay
// as the current frame has them and are counted. Main thread only.
class MotionSet {
public:
    // One sampling of all tracks; flat vectors reused from sample to sample.
    struct Sample {
        std::vector<std::uint32_t> addresses;  // record addresses, in track order
        std::vector<std::uint64_t> starts;     // where each record's words begin in `words`
        // Per record: key words, the extra key word when the track has one, then the moving words.
        std::vector<std::uint32_t> words;
        std::vector<std::uint64_t> trackEnds;  // records sampled after each track

        void clear();
    };

    MotionSet(std::span<const MotionTrack> tracks, std::span<MotionSource* const> sources);

    void sample(Core& core);
    // The next sample has no partner.
    void forget() { samples_ = 0; }
    void write(GuestRedraw& redraw, float t) const;
    // Adds the interval's counts to the totals when its in-betweens were shown.
    void settle(bool shown);
    // The earlier and later moving words of the record at that address, when
    // both samples hold it with equal keys.
    std::optional<MotionRule::Samples> pairedRecord(const MotionTrack& track, std::uint32_t record) const;
    void report() const;

    int samples() const { return samples_; }
    std::span<const MotionCount> totals() const { return totals_; }
    std::span<const MotionCount> pending() const { return pending_; }

    static std::uint32_t blendedWord(Motion motion, std::uint32_t from, std::uint32_t to, float t);

private:
    // A track's records within one sample: [first, end).
    struct Records {
        std::size_t first = 0;
        std::size_t end = 0;
    };

    void sampleTrack(Core& core, const MotionTrack& track);
    Records recordsOf(const Sample& sample, std::size_t track) const;
    std::size_t keyWordsOf(const MotionTrack& track) const;
    // A record's key words (with the extra key) and its moving words in a sample.
    std::span<const std::uint32_t> keysOf(const Sample& sample, std::size_t record, const MotionTrack& track) const;
    std::span<const std::uint32_t> movingOf(const Sample& sample, std::size_t record, const MotionTrack& track) const;
    // Pairs, blends and writes one track; returns how many records paired.
    std::uint64_t writeTrack(GuestRedraw& redraw, std::size_t track, float t) const;
    void writeRecord(GuestRedraw& redraw, const MotionTrack& track, const MotionRule::Samples& samples, float t) const;
    std::optional<std::size_t> indexOf(const MotionTrack& track) const;

    std::span<const MotionTrack> tracks_;
    std::span<MotionSource* const> sources_;
    Sample previous_;
    Sample current_;
    mutable std::vector<std::uint32_t> ruleOut_;
    std::vector<MotionCount> totals_;  // one per track, then one per source
    mutable std::vector<MotionCount> pending_;
    int samples_ = 0;  // 0, 1 or 2
};

}  // namespace psx::present
