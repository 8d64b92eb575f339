#include "psx/present/record/RecordDigest.h"

#include <algorithm>
#include <cstddef>

#include <emmintrin.h>

namespace psx::present {
namespace {

// Digests only have to tell records apart within one run: nothing stores
// them. A primitive is read sixteen bytes at a time, each stripe keyed by its
// place in the primitive; each 64-bit lane of the sum adds the product of its
// keyed halves and the other lane's raw bytes, so that no input is lost to a
// zero product and no stripe waits on another.
class StripeSum {
public:
    StripeSum() = default;
    explicit StripeSum(__m128i sum) : sum_(sum) {}

    void add(__m128i data, __m128i secret) {
        const __m128i keyed = _mm_xor_si128(data, secret);
        const __m128i product = _mm_mul_epu32(keyed, _mm_srli_epi64(keyed, 32));
        const __m128i swapped = _mm_shuffle_epi32(data, _MM_SHUFFLE(1, 0, 3, 2));
        sum_ = _mm_add_epi64(sum_, _mm_add_epi64(product, swapped));
    }
    std::uint64_t value() const;
    __m128i sum() const { return sum_; }
    // The sum of both: the stripes of either, added in any order.
    StripeSum plus(const StripeSum& other) const { return StripeSum(_mm_add_epi64(sum_, other.sum_)); }

private:
    __m128i sum_ = _mm_setzero_si128();
};

constexpr std::uint64_t kLowLaneSecret = 0x9E3779B97F4A7C15ull;
constexpr std::uint64_t kHighLaneSecret = 0xD6E8FEB86659FD93ull;

std::uint64_t foldedProduct(std::uint64_t a, std::uint64_t b) {
    const unsigned __int128 product = static_cast<unsigned __int128>(a) * b;
    return static_cast<std::uint64_t>(product) ^ static_cast<std::uint64_t>(product >> 64);
}

std::uint64_t StripeSum::value() const {
    const auto low = static_cast<std::uint64_t>(_mm_cvtsi128_si64(sum_));
    const auto high = static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(sum_, sum_)));
    return foldedProduct(low ^ kLowLaneSecret, high ^ kHighLaneSecret);
}

// One secret per stripe of a primitive's fixed part; palette stripes step on
// from the last.
constexpr std::size_t kHeaderStripe = 0;
constexpr std::size_t kStateStripe = 1;
constexpr std::size_t kVertexStripe0 = 2;
constexpr std::size_t kSubpixelStripe0 = kVertexStripe0 + DrawPrimitive::kMaxVertices;
constexpr std::size_t kPaletteStripe = kSubpixelStripe0 + DrawPrimitive::kMaxVertices / 2;
constexpr std::size_t kStripes = kPaletteStripe + 1;
constexpr std::uint64_t kSecrets[kStripes][2] = {
    {0xA0761D6478BD642Full, 0xE7037ED1A0B428DBull}, {0x8EBC6AF09C88C6E3ull, 0x589965CC75374CC3ull},
    {0x1D8E4E27C47D124Full, 0x72BE5D74F27B896Full}, {0xC2B2AE3D27D4EB4Full, 0x165667B19E3779F9ull},
    {0x27D4EB2F165667C5ull, 0x85EBCA77C2B2AE63ull}, {0xFF51AFD7ED558CCDull, 0xC4CEB9FE1A85EC53ull},
    {0x94D049BB133111EBull, 0xBF58476D1CE4E5B9ull}, {0x2545F4914F6CDD1Dull, 0x9FB21C651E98DF25ull},
    {0xD1B54A32D192ED03ull, 0xABC98388FB8FAC03ull},
};
constexpr std::uint64_t kPaletteStep = 0x8CB92BA72F3D8DD7ull;

__m128i secret(std::size_t stripe) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(kSecrets[stripe])); }

__m128i words(std::uint64_t low, std::uint64_t high) {
    return _mm_set_epi64x(static_cast<long long>(high), static_cast<long long>(low));
}

std::uint64_t signExtended(std::int32_t value) { return static_cast<std::uint64_t>(static_cast<std::int64_t>(value)); }

std::uint64_t headerWord(const DrawPrimitive& p) {
    return std::uint64_t{p.opcode} | static_cast<std::uint64_t>(p.kind) << 8 |
           std::uint64_t{static_cast<std::uint32_t>(p.vertexCount)} << 16;
}

std::uint64_t shapeWord(const DrawPrimitive& p) {
    return signExtended(p.width) | signExtended(p.height) << 16 | std::uint64_t{p.flipU} << 32 |
           std::uint64_t{p.flipV} << 33;
}

std::uint64_t drawAreaWord(const RecordDrawState& s) {
    const auto area = static_cast<std::uint32_t>((s.drawAreaY0 - s.offsetY) << 16 |
                                                 static_cast<std::uint16_t>(s.drawAreaX0 - s.offsetX));
    return area + (std::uint64_t{static_cast<std::uint16_t>(s.drawAreaX1 - s.offsetX)} << 32) +
           (std::uint64_t{static_cast<std::uint32_t>(s.drawAreaY1 - s.offsetY)} << 48);
}

// Page, depth and blend fill the low 40 bits; the CLUT attribute goes above.
std::uint64_t pageWord(const DrawPrimitive& p) {
    const RecordDrawState& s = p.state;
    const auto page = static_cast<std::uint32_t>(s.texPageY << 16 | static_cast<std::uint16_t>(s.texPageX));
    return page + (static_cast<std::uint64_t>(static_cast<std::int32_t>(s.textureDepth) & 15) << 32) +
           (static_cast<std::uint64_t>(s.blendMode & 15) << 36) + (std::uint64_t{p.clutAttribute} << 40);
}

// Position, colour and texture coordinates lie side by side at the start of
// a vertex: one load reads them with the three padding bytes after them,
// which the mask drops, and the drawing offset comes off the position.
static_assert(offsetof(RecordVertex, y) == offsetof(RecordVertex, x) + 4);
static_assert(offsetof(RecordVertex, r) == offsetof(RecordVertex, x) + 8);
static_assert(offsetof(RecordVertex, v) == offsetof(RecordVertex, r) + 4);
static_assert(offsetof(RecordVertex, subY) == offsetof(RecordVertex, subX) + sizeof(float));
static_assert(sizeof(RecordVertex) >= offsetof(RecordVertex, x) + sizeof(__m128i));

__m128i vertexStripe(const RecordVertex& v, __m128i offset) {
    const __m128i kept = _mm_set_epi32(0xFF, -1, -1, -1);
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(&v.x));
    return _mm_and_si128(_mm_sub_epi32(bytes, offset), kept);
}

__m128i subpixels(const RecordVertex& v) { return _mm_loadl_epi64(reinterpret_cast<const __m128i*>(&v.subX)); }

constexpr std::size_t kHalfwordsPerStripe = sizeof(__m128i) / sizeof(std::uint16_t);
constexpr std::size_t kHalfwordsPerWord = sizeof(std::uint64_t) / sizeof(std::uint16_t);

// Palettes are 16 or 256 halfwords long; a last word of four is read alone.
void addPalette(StripeSum& sum, std::span<const std::uint16_t> palette) {
    __m128i key = secret(kPaletteStripe);
    const __m128i step = _mm_set1_epi64x(static_cast<long long>(kPaletteStep));
    std::size_t i = 0;
    for (; i + kHalfwordsPerStripe <= palette.size(); i += kHalfwordsPerStripe) {
        sum.add(_mm_loadu_si128(reinterpret_cast<const __m128i*>(palette.data() + i)), key);
        key = _mm_add_epi64(key, step);
    }
    if (i + kHalfwordsPerWord <= palette.size()) {
        sum.add(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(palette.data() + i)), key);
    }
}

// Everything of a primitive's hash but its palette's stripes.
StripeSum fixedPart(const DrawPrimitive& p) {
    StripeSum sum;
    sum.add(words(headerWord(p), shapeWord(p)), secret(kHeaderStripe));
    sum.add(words(drawAreaWord(p.state), pageWord(p)), secret(kStateStripe));
    const __m128i offset = _mm_set_epi32(0, 0, p.state.offsetY, p.state.offsetX);
    const auto vertices = static_cast<std::size_t>(std::clamp(p.vertexCount, 0, DrawPrimitive::kMaxVertices));
    for (std::size_t i = 0; i < vertices; ++i) {
        sum.add(vertexStripe(p.vertices[i], offset), secret(kVertexStripe0 + i));
    }
    for (std::size_t i = 0; i < vertices; i += 2) {
        const __m128i partner = i + 1 < vertices ? subpixels(p.vertices[i + 1]) : _mm_setzero_si128();
        sum.add(_mm_unpacklo_epi64(subpixels(p.vertices[i]), partner), secret(kSubpixelStripe0 + i / 2));
    }
    return sum;
}

}  // namespace

std::uint64_t primitiveHash(const DrawPrimitive& p, std::span<const std::uint16_t> palette) {
    StripeSum sum = fixedPart(p);
    if (p.clut != DrawPrimitive::kNoClut) {
        addPalette(sum, palette);
    }
    return sum.value();
}

SourceRun SourceRun::of(const DrawPrimitive& p, std::span<const std::uint16_t> palette) {
    return ofHashed(p, primitiveHash(p, palette));
}

SourceRun SourceRun::ofHashed(const DrawPrimitive& p, std::uint64_t hash) {
    SourceRun run;
    run.owner = p.owner;
    if (p.slot) {
        run.table = p.slot->table;
    }
    run.packet = p.commandAddress;
    run.command = p.opcode;
    run.addHashed(p, hash);
    return run;
}

bool SourceRun::continuedBy(const DrawPrimitive& p) const {
    return owner == p.owner && table.has_value() == p.slot.has_value() && (!p.slot || *table == p.slot->table);
}

void SourceRun::add(const DrawPrimitive& p, std::span<const std::uint16_t> palette) {
    addHashed(p, primitiveHash(p, palette));
}

void SourceRun::addHashed(const DrawPrimitive& p, std::uint64_t hash) {
    digest.add(hash);
    ++count;
    if (p.slot) {
        bucketMin = std::min(bucketMin, p.slot->bucket);
        bucketMax = std::max(bucketMax, p.slot->bucket);
    }
}

void PrimitiveTotals::join(const PrimitiveTotals& later) {
    digest.join(later.digest);
    count += later.count;
    bucketMin = std::min(bucketMin, later.bucketMin);
    bucketMax = std::max(bucketMax, later.bucketMax);
}

void RecordDigest::add(const DrawPrimitive& p, std::span<const std::uint16_t> palette) {
    const std::uint64_t primitive = hash(p, palette);
    if (!runs_.empty() && runs_.back().continuedBy(p)) {
        runs_.back().addHashed(p, primitive);
    } else {
        runs_.push_back(SourceRun::ofHashed(p, primitive));
    }
}

// primitiveHash's value, with the palette's stripes summed once per palette.
std::uint64_t RecordDigest::hash(const DrawPrimitive& p, std::span<const std::uint16_t> palette) {
    const StripeSum fixed = fixedPart(p);
    if (p.clut == DrawPrimitive::kNoClut) {
        return fixed.value();
    }
    if (p.clut != palette_.offset || palette.size() != palette_.halfwords) {
        StripeSum stripes;
        addPalette(stripes, palette);
        palette_ = {p.clut, palette.size(), static_cast<std::uint64_t>(_mm_cvtsi128_si64(stripes.sum())),
                    static_cast<std::uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(stripes.sum(), stripes.sum())))};
    }
    return fixed.plus(StripeSum(words(palette_.low, palette_.high))).value();
}

}  // namespace psx::present
