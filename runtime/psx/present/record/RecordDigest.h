#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psx/present/record/RecordEntry.h"

namespace psx::present {

// The hashes of a sequence of primitives summed so that sequences join
// without being read again: each hash is weighted by a fixed key's power at
// its place, modulo the prime 2^61 - 1. Joining b after a gives
// a.sum + b.sum * a.weight, the sum of the whole sequence, and the same
// hashes in another order give another sum.
struct SequenceDigest {
    // Products fold their bits above 61 onto the low ones, and at most two
    // subtractions make a value canonical, so that equal sums compare equal.
    static constexpr std::uint64_t kPrime = (std::uint64_t{1} << 61) - 1;
    static constexpr std::uint64_t kKey = 0x0D6E8FEB86659FD9ull;  // any value in [2, kPrime)

    std::uint64_t sum = 0;
    std::uint64_t weight = 1;  // the key to the power of the sequence's length

    // Inline: a judge of a record without a digest adds every primitive.
    void add(std::uint64_t hash) {
        sum = canonical(sum + product(canonical((hash & kPrime) + (hash >> 61)), weight));
        weight = product(weight, kKey);
    }
    void join(const SequenceDigest& later) {
        sum = canonical(sum + product(later.sum, weight));
        weight = product(weight, later.weight);
    }

    friend bool operator==(const SequenceDigest&, const SequenceDigest&) = default;

private:
    static std::uint64_t canonical(std::uint64_t value) {
        value = value >= kPrime ? value - kPrime : value;
        return value >= kPrime ? value - kPrime : value;
    }
    static std::uint64_t product(std::uint64_t a, std::uint64_t b) {
        const unsigned __int128 full = static_cast<unsigned __int128>(a) * b;
        return canonical((static_cast<std::uint64_t>(full) & kPrime) + static_cast<std::uint64_t>(full >> 61));
    }
};
static_assert(SequenceDigest::kKey < SequenceDigest::kPrime);

// What one primitive drew, with positions taken relative to the drawing
// offset (a sprite that moves with the offset draws the same thing) and the
// palette it samples (empty without one).
std::uint64_t primitiveHash(const DrawPrimitive& p, std::span<const std::uint16_t> palette);

// What a judge sums of a sequence of primitives: their digest, how many
// they are and the ordering-table buckets they came from.
struct PrimitiveTotals {
    SequenceDigest digest;
    std::uint32_t count = 0;
    std::uint32_t bucketMin = 0xFFFFFFFF;  // stays so when no primitive came from a slot
    std::uint32_t bucketMax = 0;

    // `later` follows the primitives summed so far.
    void join(const PrimitiveTotals& later);
};

// Consecutive draw primitives of one writer from one ordering table (or from
// none), with what a judge of the record asks of them.
struct SourceRun : PrimitiveTotals {
    std::uint32_t owner = 0;
    std::optional<std::uint16_t> table;  // of their slots; none outside a slot
    // From the run's first primitive.
    std::uint32_t packet = 0;
    std::uint8_t command = 0;

    // The run of one primitive.
    static SourceRun of(const DrawPrimitive& p, std::span<const std::uint16_t> palette);
    // The same with the primitive's hash already taken.
    static SourceRun ofHashed(const DrawPrimitive& p, std::uint64_t hash);
    bool continuedBy(const DrawPrimitive& p) const;
    void add(const DrawPrimitive& p, std::span<const std::uint16_t> palette);
    void addHashed(const DrawPrimitive& p, std::uint64_t hash);
};

// A record's draw primitives as runs of one writer and table, summed as the
// primitives come.
class RecordDigest {
public:
    // `palette` is the primitive's palette, the halfwords at its `clut` offset
    // in a CLUT pool to which nothing but appends happens until `clear`.
    void add(const DrawPrimitive& p, std::span<const std::uint16_t> palette);
    void clear() {
        runs_.clear();
        palette_ = {};
    }
    void reserve(std::size_t runs) { runs_.reserve(runs); }
    std::span<const SourceRun> runs() const { return runs_; }

private:
    // The last palette's share of a primitive's hash. Primitives in a row
    // mostly sample one palette, whose 256 entries would be read again for
    // each; the pool only grows, so an offset holds one palette for good.
    struct PaletteShare {
        std::uint32_t offset = DrawPrimitive::kNoClut;
        std::size_t halfwords = 0;
        std::uint64_t low = 0;
        std::uint64_t high = 0;
    };

    std::uint64_t hash(const DrawPrimitive& p, std::span<const std::uint16_t> palette);

    std::vector<SourceRun> runs_;
    PaletteShare palette_;
};

}  // namespace psx::present
