#include "kit/gpu/Rasterizer.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "kit/gpu/hardware.h"

namespace kit::gpu {
namespace {

// Polygon colours and texture coordinates are interpolated as the console
// does: gradients with 12 fraction bits, truncated, stepped from the core
// vertex the edge walk starts at, which starts half a unit up.
constexpr int kFractionBits = 12;
constexpr std::int64_t kFixedOne = std::int64_t{1} << kFractionBits;
constexpr std::int64_t kRoundingBias = std::int64_t{1} << (kFractionBits - 1);

// Lines step their position and colour with 32 fraction bits; the tie
// margin lies far above what rounding the steps can add up to.
constexpr int kLineFractionBits = 32;
constexpr std::int64_t kLineTieMargin = 1024;

// numerator / denominator rounded toward zero, as the integer division
// gives it, from the floating-point divider, which takes a fraction of the
// integer divider's time; a triangle's set-up divides some sixteen times.
// Exact while both lie below 2^53 in magnitude, as every coordinate and
// colour product here does by far: both convert exactly, and the rounded
// quotient is within |numerator / denominator| * 2^-53, less than
// 1 / |denominator|, of the true one, while a quotient that is not an
// integer lies at least 1 / |denominator| from every integer (and one that
// is converts exactly), so the rounding never reaches the next integer.
std::int64_t truncatedQuotient(std::int64_t numerator, std::int64_t denominator) {
    return static_cast<std::int64_t>(static_cast<double>(numerator) / static_cast<double>(denominator));
}

// Whether the quotient was rounded up depends on each triangle's numbers,
// so it is subtracted rather than branched on.
std::int64_t floorDiv(std::int64_t numerator, std::int64_t denominator) {
    const std::int64_t quotient = truncatedQuotient(numerator, denominator);
    const bool roundedUp = quotient * denominator != numerator && (numerator < 0) != (denominator < 0);
    return quotient - static_cast<std::int64_t>(roundedUp);
}

// floor(numerator / divisor) row after row, where the numerator grows by
// the same step each row: quotient and remainder are carried from one row
// to the next, so a row costs additions instead of a division.
//
// Each value sits next to its step rather than next to the other value: side
// by side, the compiler pairs quotient and remainder into one vector register
// whose halves it then reloads from memory, stalling every row.
struct RowQuotient {
    std::int64_t quotient;
    std::int64_t stepQuotient;
    std::int64_t divisor;
    std::int64_t remainder;  // always in [0, divisor)
    std::int64_t stepRemainder;

    // A value that stays the same row after row.
    static RowQuotient constant(std::int64_t value) {
        RowQuotient same;
        same.quotient = value;
        same.stepQuotient = 0;
        same.divisor = 1;
        same.remainder = 0;
        same.stepRemainder = 0;
        return same;
    }

    RowQuotient() = default;

    RowQuotient(std::int64_t numerator, std::int64_t step, std::int64_t positiveDivisor)
        : quotient(floorDiv(numerator, positiveDivisor)),
          stepQuotient(floorDiv(step, positiveDivisor)),
          divisor(positiveDivisor),
          remainder(numerator - quotient * positiveDivisor),
          stepRemainder(step - stepQuotient * positiveDivisor) {}

    void nextRow() {
        quotient += stepQuotient;
        remainder += stepRemainder;
        // Whether the remainder carries changes unpredictably from row to
        // row, so it is added and masked rather than chosen, which the
        // compiler could turn back into a branch.
        const std::int64_t carry = remainder >= divisor ? 1 : 0;
        quotient += carry;
        remainder -= divisor & -carry;
    }
};

// An edge p->q of a triangle wound so that its interior lies where
// (q.x-p.x)(y-p.y) - (q.y-p.y)(x-p.x) is positive, written a*x + b*y + c >= 0;
// left and top edges also keep the points on them, which c takes in.
struct Edge {
    std::int64_t a;
    std::int64_t b;
    std::int64_t c;

    Edge(const Vertex& p, const Vertex& q) {
        const std::int64_t dx = q.x - p.x;
        const std::int64_t dy = q.y - p.y;
        const bool keepsBoundary = dy < 0 || (dy == 0 && dx > 0);
        a = -dy;
        b = dx;
        c = dy * p.x - dx * p.y - (keepsBoundary ? 0 : 1);
    }

    // a*x + rest(y) >= 0 inside.
    std::int64_t rest(int y) const { return b * y + c; }
};

// The least and greatest x of a triangle's rows, row after row, from up to
// two edges of each kind. The bounds are plain members rather than an array
// with a count, so that the row loop can keep them in registers; a side
// with one edge has a second bound one beyond any pixel, so that every row
// takes the same steps whatever the triangle.
class RowBounds {
public:
    void addLeast(const RowQuotient& bound) { (leastCount_++ == 0 ? least0_ : least1_) = bound; }
    void addGreatest(const RowQuotient& bound) { (greatestCount_++ == 0 ? greatest0_ : greatest1_) = bound; }

    // Narrows [left, right] to the current row's pixels inside the
    // triangle, then moves to the next row.
    [[gnu::always_inline]] void row(std::int64_t& left, std::int64_t& right) {
        left = std::max({left, -least0_.quotient, -least1_.quotient});
        right = std::min({right, greatest0_.quotient, greatest1_.quotient});
        least0_.nextRow();
        least1_.nextRow();
        greatest0_.nextRow();
        greatest1_.nextRow();
    }

private:
    static constexpr std::int64_t kBeyondVram = std::int64_t{1} << 40;

    // floor(rest(y) / a) for the least-x edges (the least x is its
    // negation) and floor(rest(y) / -a) for the greatest-x ones.
    RowQuotient least0_ = RowQuotient::constant(kBeyondVram);
    RowQuotient least1_ = RowQuotient::constant(kBeyondVram);
    RowQuotient greatest0_ = RowQuotient::constant(kBeyondVram);
    RowQuotient greatest1_ = RowQuotient::constant(kBeyondVram);
    int leastCount_ = 0;
    int greatestCount_ = 0;
};

// The pixels of a triangle row by row: an edge with a > 0 gives each row
// its least x, one with a < 0 its greatest, and a horizontal one keeps
// whole rows in or out. The edges' a add up to zero, so a triangle has one
// or two edges of each of the first two kinds.
class EdgeWalk {
public:
    explicit EdgeWalk(const std::array<Vertex, 3>& v) : edges_{Edge(v[0], v[1]), Edge(v[1], v[2]), Edge(v[2], v[0])} {}

    // Narrows [top, bottom] to the rows a horizontal edge keeps.
    void keepRows(int& top, int& bottom) const {
        for (const Edge& edge : edges_) {
            if (edge.a != 0) {
                continue;
            }
            if (edge.b > 0) {
                top = static_cast<int>(std::max<std::int64_t>(top, -floorDiv(edge.c, edge.b)));
            } else {
                bottom = static_cast<int>(std::min<std::int64_t>(bottom, floorDiv(edge.c, -edge.b)));
            }
        }
    }

    // The row bounds from row `top` on.
    RowBounds from(int top) const {
        RowBounds bounds;
        for (const Edge& edge : edges_) {
            if (edge.a > 0) {
                bounds.addLeast(RowQuotient(edge.rest(top), edge.b, edge.a));
            } else if (edge.a < 0) {
                bounds.addGreatest(RowQuotient(edge.rest(top), edge.b, -edge.a));
            }
        }
        return bounds;
    }

private:
    std::array<Edge, 3> edges_;
};

// A value over the plane of a triangle: at (x, y) it is
// (start + stepX * (x - originX) + stepY * (y - originY)) >> kFractionBits.
struct PlaneValue {
    std::int64_t start = 0;
    std::int64_t stepX = 0;
    std::int64_t stepY = 0;

    PlaneValue() = default;
    // The same value everywhere, as a flat polygon's colour.
    explicit PlaneValue(int value) : start((std::int64_t{value} << kFractionBits) + kRoundingBias) {}
    // `coreValue` is the value at the core vertex; `at` counts from there.
    PlaneValue(const std::array<Vertex, 3>& v, std::int64_t area, int value0, int value1, int value2, int coreValue)
        : PlaneValue(coreValue) {
        const std::int64_t d1 = value1 - value0;
        const std::int64_t d2 = value2 - value0;
        const std::int64_t numeratorX = d1 * (v[2].y - v[0].y) - d2 * (v[1].y - v[0].y);
        const std::int64_t numeratorY = d2 * (v[1].x - v[0].x) - d1 * (v[2].x - v[0].x);
        stepX = truncatedQuotient(numeratorX * kFixedOne, area);
        stepY = truncatedQuotient(numeratorY * kFixedOne, area);
    }

    std::int64_t at(std::int64_t dx, std::int64_t dy) const { return start + stepX * dx + stepY * dy; }
};

int integerPart(std::int64_t fixed) { return static_cast<int>(fixed >> kFractionBits); }
int lineIntegerPart(std::int64_t fixed) { return static_cast<int>(fixed >> kLineFractionBits); }

bool edgeTooLong(const Vertex& a, const Vertex& b) {
    return std::abs(a.x - b.x) >= kMaxEdgeWidth || std::abs(a.y - b.y) >= kMaxEdgeHeight;
}

// The console's edge walk starts at the vertex its x comparisons pick:
// the leftmost by the command's order, ties going to the later vertex.
int coreVertex(const std::array<Vertex, 3>& c) {
    if (c[1].x <= c[0].x) {
        return c[2].x <= c[1].x ? 2 : 1;
    }
    return c[2].x < c[0].x ? 2 : 0;
}

int channel(std::uint16_t pixel, int shift) { return (pixel >> shift) & 0x1F; }

std::uint16_t pack(int r, int g, int b) { return static_cast<std::uint16_t>(r | (g << 5) | (b << 10)); }

template <class Combine>
std::uint16_t combineChannels(std::uint16_t back, std::uint16_t front, Combine combine) {
    return pack(combine(channel(back, 0), channel(front, 0)), combine(channel(back, 5), channel(front, 5)),
                combine(channel(back, 10), channel(front, 10)));
}

std::uint16_t blend(std::uint16_t back, std::uint16_t front, int mode) {
    switch (mode) {
        case 0:
            return combineChannels(back, front, [](int b, int f) { return (b + f) >> 1; });
        case 1:
            return combineChannels(back, front, [](int b, int f) { return std::min(b + f, 31); });
        case 2:
            return combineChannels(back, front, [](int b, int f) { return std::max(b - f, 0); });
        default:
            return combineChannels(back, front, [](int b, int f) { return std::min(b + (f >> 2), 31); });
    }
}

// An 8-bit channel to 5 bits, with the dither offset of the pixel when on.
int reduce(int value, int offset) { return std::clamp(value + offset, 0, 255) >> 3; }

// Undithered modulation of a 5-bit texel channel t by an 8-bit colour
// channel c, indexed by c then t: (t * 8 * c) >> 7 reduced to 5 bits.
constexpr int kColourValues = 256;
constexpr int kTexelChannelValues = 32;
constexpr auto kModulation = [] {
    std::array<std::array<std::uint8_t, kTexelChannelValues>, kColourValues> table{};
    for (int colour = 0; colour < kColourValues; ++colour) {
        for (int texel = 0; texel < kTexelChannelValues; ++texel) {
            table[colour][texel] = static_cast<std::uint8_t>(std::min((texel * 8 * colour) >> 7, 255) >> 3);
        }
    }
    return table;
}();

int ditherOffset(int x, int y, bool dither) { return dither ? kDitherOffsets[y & 3][x & 3] : 0; }

// Modulating a channel by 128 gives it back ((t * 8 * 128) >> 7 is 8t, 5
// bits again after the reduction), so an undithered flat primitive of that
// colour, as titles send for unshaded textures, draws its texels unchanged.
constexpr std::uint8_t kNeutralModulation = 128;

bool modulationKeepsTexels(Shading shading, const Vertex& flatColour, bool dither) {
    return !shading.gouraud && !dither && flatColour.r == kNeutralModulation && flatColour.g == kNeutralModulation &&
           flatColour.b == kNeutralModulation;
}

// A polygon's texture coordinates, u and v each in a 32-bit lane of one
// word. Only the low 8 bits of a coordinate's integer part choose a texel,
// so a lane keeps its coordinate modulo 2^20 (12 fraction bits and 8 integer
// bits), which any start and step give exactly: the carry out of a lane is
// cleared before it can reach the next one.
class PackedCoordinates {
public:
    PackedCoordinates() = default;
    PackedCoordinates(std::int64_t u, std::int64_t v)
        : word_((static_cast<std::uint64_t>(u) & kLane) | (static_cast<std::uint64_t>(v) & kLane) << kLaneShift) {}

    int u() const { return static_cast<int>(word_ >> kFractionBits) & kCoordinateMask; }
    int v() const { return static_cast<int>(word_ >> (kLaneShift + kFractionBits)) & kCoordinateMask; }
    PackedCoordinates operator+(PackedCoordinates step) const { return fromWord(word_ + step.word_); }
    // `count` steps at once. A lane's step is below 2^20 and `count` below
    // 2^11, so their product stays below 2^31 and cannot reach the lane
    // above it either.
    PackedCoordinates times(int count) const { return fromWord(word_ * static_cast<std::uint64_t>(count)); }

private:
    static constexpr int kLaneShift = 32;
    static constexpr int kCoordinateMask = 0xFF;
    static constexpr std::uint64_t kLane = (std::uint64_t{1} << (kFractionBits + 8)) - 1;
    static constexpr std::uint64_t kLanes = kLane | kLane << kLaneShift;

    static PackedCoordinates fromWord(std::uint64_t word) {
        PackedCoordinates coordinates;
        coordinates.word_ = word & kLanes;
        return coordinates;
    }

    std::uint64_t word_ = 0;
};

// A polygon span's texture coordinates, stepped per pixel.
class PolygonTexels {
public:
    PolygonTexels(PackedCoordinates start, PackedCoordinates step) : at_(start), step_(step) {}

    int u() const { return at_.u(); }
    int v() const { return at_.v(); }
    void next() { at_ = at_ + step_; }

private:
    PackedCoordinates at_;
    PackedCoordinates step_;
};

// A sprite row's texture coordinates: v stays, u steps by one texel.
class SpriteTexels {
public:
    SpriteTexels(int u, int step, int v) : u_(u), step_(step), v_(v) {}

    int u() const { return u_ & 0xFF; }
    int v() const { return v_ & 0xFF; }
    void next() { u_ += step_; }

private:
    int u_;
    int step_;
    int v_;
};

// Untextured primitives walk no texture coordinates.
struct NoTexels {
    int u() const { return 0; }
    int v() const { return 0; }
    void next() {}
};

// The colours along a span, each channel a fixed-point value of its own:
// for spans whose colours may leave 0-255, where shading clamps them.
class SeparateColours {
public:
    static constexpr bool kInRange = false;

    SeparateColours(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t stepR, std::int64_t stepG,
                    std::int64_t stepB)
        : r_(r), g_(g), b_(b), stepR_(stepR), stepG_(stepG), stepB_(stepB) {}

    int r() const { return integerPart(r_); }
    int g() const { return integerPart(g_); }
    int b() const { return integerPart(b_); }
    void next() {
        r_ += stepR_;
        g_ += stepG_;
        b_ += stepB_;
    }

private:
    std::int64_t r_, g_, b_;
    std::int64_t stepR_, stepG_, stepB_;
};

// The colours along a span whose channels stay in 0-255, as three lanes of
// one word. Each lane holds a value below 2^20 at every pixel, so the word's
// sum is the lanes' values side by side and one addition steps all three,
// negative steps included: no lane borrows from or carries into another.
class PackedColours {
public:
    static constexpr bool kInRange = true;

    PackedColours(std::int64_t r, std::int64_t g, std::int64_t b, std::int64_t stepR, std::int64_t stepG,
                  std::int64_t stepB)
        : at_(pack(r, g, b)), step_(pack(stepR, stepG, stepB)) {}

    int r() const { return channelOf(0); }
    int g() const { return channelOf(1); }
    int b() const { return channelOf(2); }
    void next() { at_ += step_; }

private:
    static constexpr int kLaneShift = 21;

    // Modulo 2^64, which holds the exact sum while the lanes are in range.
    static std::uint64_t pack(std::int64_t r, std::int64_t g, std::int64_t b) {
        return static_cast<std::uint64_t>(r) + (static_cast<std::uint64_t>(g) << kLaneShift) +
               (static_cast<std::uint64_t>(b) << (2 * kLaneShift));
    }
    int channelOf(int lane) const { return static_cast<int>(at_ >> (lane * kLaneShift + kFractionBits)) & 0xFF; }

    std::uint64_t at_;
    std::uint64_t step_;
};

// A flat primitive's one colour.
class FlatColour {
public:
    static constexpr bool kInRange = true;

    FlatColour(int r, int g, int b) : r_(r), g_(g), b_(b) {}

    int r() const { return r_; }
    int g() const { return g_; }
    int b() const { return b_; }
    void next() {}

private:
    int r_, g_, b_;
};

// Whether a fixed-point colour lies in 0-255.
bool colourInRange(std::int64_t fixed) { return fixed >= 0 && fixed < (std::int64_t{kColourValues} << kFractionBits); }

// Whether a plane counted from `core` holds colours in 0-255 at every pixel
// of the triangle `v`: a pixel drawn lies inside the triangle, and a plane's
// extremes over a triangle lie at its corners. (Its values there are the
// corners' colours give or take the rounding of its steps.)
bool inRangeOverTriangle(const PlaneValue& plane, const Vertex& core, const std::array<Vertex, 3>& v) {
    return std::ranges::all_of(
        v, [&](const Vertex& corner) { return colourInRange(plane.at(corner.x - core.x, corner.y - core.y)); });
}

}  // namespace

Rasterizer::Rasterizer(std::uint16_t* vram, const DrawRegisters& registers, const std::uint16_t* clut,
                       int undrawnRowParity, bool dither)
    : vram_(vram),
      registers_(registers),
      clut_(clut),
      undrawnRowParity_(undrawnRowParity),
      dither_(dither),
      checkMask_(registers.checkMask),
      maskOr_(registers.setMask ? kMaskBit : 0),
      blendMode_(registers.blendMode()),
      pageX_(registers.pageX()),
      pageY_(registers.pageY()),
      windowKeepU_(~(registers.windowMaskX * 8) & 0xFF),
      windowKeepV_(~(registers.windowMaskY * 8) & 0xFF),
      windowSetU_((registers.windowOffsetX & registers.windowMaskX) * 8),
      windowSetV_((registers.windowOffsetY & registers.windowMaskY) * 8) {}

bool Rasterizer::insideArea(int x, int y) const {
    return x >= registers_.areaX0 && x <= registers_.areaX1 && y >= registers_.areaY0 && y <= registers_.areaY1;
}

struct Rasterizer::Texels {
    const std::uint16_t* vram;
    const std::uint16_t* clut;
    int pageX;
    int pageY;
    // The texture window as the bits of u and v kept and the bits set.
    int keepU;
    int keepV;
    int setU;
    int setV;

    template <TexelSource Source>
    [[gnu::always_inline]] std::uint16_t at(int u, int v) const {
        u = (u & keepU) | setU;
        v = (v & keepV) | setV;
        const std::uint16_t* row = vram + ((pageY + v) & (kVramHeight - 1)) * kVramWidth;
        if constexpr (Source == TexelSource::clut4) {
            const std::uint16_t packed = row[(pageX + (u >> 2)) & (kVramWidth - 1)];
            return clut[(packed >> ((u & 3) * 4)) & 0xF];
        } else if constexpr (Source == TexelSource::clut8) {
            const std::uint16_t packed = row[(pageX + (u >> 1)) & (kVramWidth - 1)];
            return clut[(packed >> ((u & 1) * 8)) & 0xFF];
        } else {
            return row[(pageX + u) & (kVramWidth - 1)];
        }
    }
};

Rasterizer::Texels Rasterizer::texels(const std::uint16_t* clut) const {
    return {vram_, clut, pageX_, pageY_, windowKeepU_, windowKeepV_, windowSetU_, windowSetV_};
}

[[gnu::always_inline]] inline std::uint16_t Rasterizer::shade(Colour colour, int x, int y, bool dither) const {
    const int offset = ditherOffset(x, y, dither);
    return pack(reduce(colour.r, offset), reduce(colour.g, offset), reduce(colour.b, offset));
}

[[gnu::always_inline]] inline std::uint16_t Rasterizer::modulate(std::uint16_t texel, Colour colour, int x, int y,
                                                                 bool dither) const {
    const int offset = ditherOffset(x, y, dither);
    const int r = reduce((channel(texel, 0) * 8 * colour.r) >> 7, offset);
    const int g = reduce((channel(texel, 5) * 8 * colour.g) >> 7, offset);
    const int b = reduce((channel(texel, 10) * 8 * colour.b) >> 7, offset);
    return static_cast<std::uint16_t>(pack(r, g, b) | (texel & kMaskBit));
}

[[gnu::always_inline]] inline std::uint16_t Rasterizer::modulateByTable(std::uint16_t texel, Colour colour) {
    return static_cast<std::uint16_t>(pack(kModulation[colour.r][channel(texel, 0)],
                                           kModulation[colour.g][channel(texel, 5)],
                                           kModulation[colour.b][channel(texel, 10)]) |
                                      (texel & kMaskBit));
}

void Rasterizer::put(int x, int y, std::uint16_t colour, bool semi) {
    std::uint16_t& target = vram_[y * kVramWidth + x];
    if (checkMask_ && (target & kMaskBit) != 0) {
        return;
    }
    if (semi) {
        colour = static_cast<std::uint16_t>(blend(target, colour, blendMode_) | (colour & kMaskBit));
    }
    target = colour | maskOr_;
}

// Texel 0 is transparent; a textured pixel blends only where its texel's
// bit 15 is set, an untextured one always when the primitive is
// semi-transparent.
template <Rasterizer::TexelSource Source, bool Modulated, bool SemiTransparent, bool Dithered, class Colours,
          class TexelWalk>
[[gnu::always_inline]] inline void Rasterizer::drawPixels(const Span& span, Colours colours, TexelWalk texelWalk,
                                                          const Texels& texels) {
    constexpr bool kTextured = Source != TexelSource::untextured;
    // Undithered modulation looks its channels up where the table covers
    // the colours.
    constexpr bool kModulateByLookUp = Colours::kInRange && !Dithered;
    // Copied out of the members, which a store into VRAM could otherwise be
    // taken to change, so they stay in registers.
    const bool checkMask = checkMask_;
    const std::uint16_t maskOr = maskOr_;
    const int blendMode = blendMode_;
    std::uint16_t* const row = vram_ + span.y * kVramWidth;
    for (int x = span.left; x <= span.right; ++x) {
        const Colour colour{colours.r(), colours.g(), colours.b()};
        colours.next();
        std::uint16_t source = 0;
        if constexpr (kTextured) {
            source = texels.at<Source>(texelWalk.u(), texelWalk.v());
            texelWalk.next();
        }
        std::uint16_t& target = row[x];
        if ((kTextured && source == 0) || (checkMask && (target & kMaskBit) != 0)) {
            continue;
        }
        std::uint16_t pixel = source;
        if constexpr (!kTextured) {
            pixel = shade(colour, x, span.y, Dithered);
        } else if constexpr (Modulated) {
            pixel = kModulateByLookUp ? modulateByTable(source, colour) : modulate(source, colour, x, span.y, Dithered);
        }
        if constexpr (SemiTransparent) {
            if (!kTextured || (source & kMaskBit) != 0) {
                pixel = static_cast<std::uint16_t>(blend(target, pixel, blendMode) | (pixel & kMaskBit));
            }
        }
        target = pixel | maskOr;
    }
}

[[gnu::always_inline]] inline void Rasterizer::fillSpan(const Span& span, std::uint16_t colour) {
    std::uint16_t* const row = vram_ + span.y * kVramWidth;
    std::fill(row + span.left, row + span.right + 1, static_cast<std::uint16_t>(colour | maskOr_));
}

struct Rasterizer::TriangleRows {
    // A flat polygon's colour is the same everywhere, and an untextured one
    // has no texture coordinates: until told otherwise the planes have no
    // gradients.
    TriangleRows(const std::array<Vertex, 3>& v, const Vertex& core, bool dithered)
        : walk(v), coreX(core.x), coreY(core.y), red(v[0].r), green(v[0].g), blue(v[0].b), dither(dithered) {}

    EdgeWalk walk;
    int top = 0;
    int bottom = 0;
    int areaLeft = 0;
    int areaRight = 0;
    // The core vertex, which the planes count from.
    int coreX;
    int coreY;
    PlaneValue red;
    PlaneValue green;
    PlaneValue blue;
    PlaneValue texU;
    PlaneValue texV;
    bool dither;
    // Whether the colours lie in 0-255 at every pixel the triangle may draw.
    bool coloursInRange = true;
    const std::uint16_t* clut = nullptr;
};

namespace {

// A plane's value at x = 0 of a row, stepped from row to row.
class PlaneRow {
public:
    PlaneRow(const PlaneValue& plane, int coreX, int coreY, int y)
        : atZero_(plane.at(-coreX, y - coreY)), stepX_(plane.stepX), stepY_(plane.stepY) {}

    std::int64_t at(int x) const { return atZero_ + stepX_ * x; }
    std::int64_t stepX() const { return stepX_; }
    void nextRow() { atZero_ += stepY_; }

private:
    std::int64_t atZero_;
    std::int64_t stepX_;
    std::int64_t stepY_;
};

// The texture coordinates at x = 0 of a row, stepped from row to row.
class CoordinateRow {
public:
    CoordinateRow(const PlaneValue& u, const PlaneValue& v, int coreX, int coreY, int y)
        : atZero_(u.at(-coreX, y - coreY), v.at(-coreX, y - coreY)),
          stepX_(u.stepX, v.stepX),
          stepY_(u.stepY, v.stepY) {}

    PolygonTexels from(int x) const { return {atZero_ + stepX_.times(x), stepX_}; }
    void nextRow() { atZero_ = atZero_ + stepY_; }

private:
    PackedCoordinates atZero_;
    PackedCoordinates stepX_;
    PackedCoordinates stepY_;
};

}  // namespace

template <Rasterizer::TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent>
void Rasterizer::drawTriangle(TriangleRows& rows) {
    // Dithering changes only colours worked out per pixel: shaded ones and
    // modulated texels.
    constexpr bool kMayDither = Source != TexelSource::untextured ? Modulated : Gouraud;
    if constexpr (kMayDither) {
        if (rows.dither) {
            drawTriangleRows<Source, Gouraud, Modulated, SemiTransparent, true>(rows);
            return;
        }
    }
    drawTriangleRows<Source, Gouraud, Modulated, SemiTransparent, false>(rows);
}

template <Rasterizer::TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent, bool Dithered>
[[gnu::always_inline]] inline void Rasterizer::drawTriangleRows(TriangleRows& rows) {
    constexpr bool kTextured = Source != TexelSource::untextured;
    const Texels texels = this->texels(rows.clut);
    const std::uint16_t flatPixel =
        shade({integerPart(rows.red.start), integerPart(rows.green.start), integerPart(rows.blue.start)}, 0, 0, false);
    PlaneRow red(rows.red, rows.coreX, rows.coreY, rows.top);
    PlaneRow green(rows.green, rows.coreX, rows.coreY, rows.top);
    PlaneRow blue(rows.blue, rows.coreX, rows.coreY, rows.top);
    CoordinateRow coordinates(rows.texU, rows.texV, rows.coreX, rows.coreY, rows.top);
    RowBounds bounds = rows.walk.from(rows.top);
    // Planes the primitive does not use are not stepped.
    const auto nextRow = [&] {
        if constexpr (Gouraud) {
            red.nextRow();
            green.nextRow();
            blue.nextRow();
        }
        if constexpr (kTextured) {
            coordinates.nextRow();
        }
    };
    for (int y = rows.top; y <= rows.bottom; ++y, nextRow()) {
        std::int64_t left = rows.areaLeft;
        std::int64_t right = rows.areaRight;
        bounds.row(left, right);
        if (left > right || !rowDrawn(y)) {
            continue;
        }
        const Span span{y, static_cast<int>(left), static_cast<int>(right)};
        if constexpr (!kTextured && !Gouraud && !SemiTransparent) {
            if (!checkMask_) {
                fillSpan(span, flatPixel);
                continue;
            }
        }
        const auto texelWalk = [&] {
            if constexpr (kTextured) {
                return coordinates.from(span.left);
            } else {
                return NoTexels();
            }
        };
        if constexpr (Gouraud) {
            const std::int64_t r = red.at(span.left);
            const std::int64_t g = green.at(span.left);
            const std::int64_t b = blue.at(span.left);
            const std::int64_t last = span.right - span.left;
            // Linear along the span: in range at both ends is in range throughout.
            const bool inRange =
                rows.coloursInRange ||
                (colourInRange(r) && colourInRange(g) && colourInRange(b) && colourInRange(r + red.stepX() * last) &&
                 colourInRange(g + green.stepX() * last) && colourInRange(b + blue.stepX() * last));
            if (inRange) {
                drawPixels<Source, Modulated, SemiTransparent, Dithered>(
                    span, PackedColours(r, g, b, red.stepX(), green.stepX(), blue.stepX()), texelWalk(), texels);
            } else {
                drawPixels<Source, Modulated, SemiTransparent, Dithered>(
                    span, SeparateColours(r, g, b, red.stepX(), green.stepX(), blue.stepX()), texelWalk(), texels);
            }
        } else {
            drawPixels<Source, Modulated, SemiTransparent, Dithered>(
                span,
                FlatColour(integerPart(rows.red.start), integerPart(rows.green.start), integerPart(rows.blue.start)),
                texelWalk(), texels);
        }
    }
}

// A sprite is flat and never dithered; its texture coordinates step by
// whole texels.
struct Rasterizer::SpriteRows {
    int top;
    int bottom;
    int left;
    int right;
    int originY;
    int firstV;
    int stepV;
    // At the left end of every row, and per pixel.
    int u;
    int stepU;
    Colour colour;
    const std::uint16_t* clut;
};

template <Rasterizer::TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent>
void Rasterizer::drawSprite(const SpriteRows& rows) {
    const Texels texels = this->texels(rows.clut);
    const FlatColour colour(rows.colour.r, rows.colour.g, rows.colour.b);
    for (int y = rows.top; y <= rows.bottom; ++y) {
        if (!rowDrawn(y)) {
            continue;
        }
        const Span span{y, rows.left, rows.right};
        if constexpr (Source == TexelSource::untextured && !SemiTransparent) {
            if (!checkMask_) {
                fillSpan(span, shade(rows.colour, 0, 0, false));
                continue;
            }
        }
        const int v = rows.firstV + (y - rows.originY) * rows.stepV;
        drawPixels<Source, Modulated, SemiTransparent, false>(span, colour, SpriteTexels(rows.u, rows.stepU, v),
                                                              texels);
    }
}

namespace {

// The drawing routines in tables: bits 3-4 of the index are the texel
// source, bit 2 Gouraud, bit 1 modulation, bit 0 semi-transparency.
constexpr std::size_t kRoutineCount = 32;

constexpr std::size_t routineIndexOf(std::size_t source, bool gouraud, bool modulated, bool semiTransparent) {
    return source << 3 | std::size_t{gouraud} << 2 | std::size_t{modulated} << 1 | std::size_t{semiTransparent};
}

}  // namespace

template <std::size_t... Index>
constexpr std::array<Rasterizer::TriangleRoutine, sizeof...(Index)> Rasterizer::triangleRoutines(
    std::index_sequence<Index...>) {
    return {&Rasterizer::drawTriangle<static_cast<TexelSource>(Index >> 3), (Index & 4) != 0, (Index & 2) != 0,
                                      (Index & 1) != 0>...};
}

template <std::size_t... Index>
constexpr std::array<Rasterizer::SpriteRoutine, sizeof...(Index)> Rasterizer::spriteRoutines(
    std::index_sequence<Index...>) {
    return {&Rasterizer::drawSprite<static_cast<TexelSource>(Index >> 3), (Index & 4) != 0, (Index & 2) != 0,
                                    (Index & 1) != 0>...};
}

Rasterizer::Routine Rasterizer::routine(Shading shading, const Vertex& flatColour, bool dither) {
    const std::size_t source = shading.textured ? 1 + static_cast<std::size_t>(registers_.textureDepth()) : 0;
    const bool modulated = shading.textured && !shading.raw && !modulationKeepsTexels(shading, flatColour, dither);
    // Sixteen texels modulated once cost less than the pixels of any but
    // the smallest primitive modulated one by one.
    if (modulated && !shading.gouraud && !dither && source == static_cast<std::size_t>(TexelSource::clut4) &&
        shadeClut(flatColour)) {
        return {routineIndexOf(source, false, false, shading.semiTransparent), shadedClut_.data()};
    }
    return {routineIndexOf(source, shading.gouraud, modulated, shading.semiTransparent), clut_};
}

// A modulated texel keeps its bit 15, so blending and the mask bit see it
// as before; only a texel modulated down to 0 would differ, taken for the
// transparent texel, and then the pixels are modulated one by one.
bool Rasterizer::shadeClut(const Vertex& colour) {
    const Colour by{colour.r, colour.g, colour.b};
    for (int i = 0; i < kClutEntries4Bit; ++i) {
        shadedClut_[i] = modulateByTable(clut_[i], by);
        if (shadedClut_[i] == 0 && clut_[i] != 0) {
            return false;
        }
    }
    return true;
}

void Rasterizer::triangle(const std::array<Vertex, 3>& corners, Shading shading) {
    static constexpr std::array<TriangleRoutine, kRoutineCount> kRoutines =
        triangleRoutines(std::make_index_sequence<kRoutineCount>());
    if (edgeTooLong(corners[0], corners[1]) || edgeTooLong(corners[1], corners[2]) ||
        edgeTooLong(corners[2], corners[0])) {
        return;
    }
    std::array<Vertex, 3> v = corners;
    const Vertex core = corners[coreVertex(corners)];
    std::int64_t area =
        std::int64_t{v[1].x - v[0].x} * (v[2].y - v[0].y) - std::int64_t{v[2].x - v[0].x} * (v[1].y - v[0].y);
    if (area == 0) {
        return;
    }
    if (area < 0) {
        std::swap(v[1], v[2]);
        area = -area;
    }
    if (registers_.texDisable) {
        shading.textured = false;
    }
    const bool dither = dither_ && (shading.gouraud || (shading.textured && !shading.raw));

    TriangleRows rows(v, core, dither);
    if (shading.gouraud) {
        rows.red = PlaneValue(v, area, v[0].r, v[1].r, v[2].r, core.r);
        rows.green = PlaneValue(v, area, v[0].g, v[1].g, v[2].g, core.g);
        rows.blue = PlaneValue(v, area, v[0].b, v[1].b, v[2].b, core.b);
    }
    if (shading.textured) {
        rows.texU = PlaneValue(v, area, v[0].u, v[1].u, v[2].u, core.u);
        rows.texV = PlaneValue(v, area, v[0].v, v[1].v, v[2].v, core.v);
    }
    rows.top = std::max<int>({std::min({v[0].y, v[1].y, v[2].y}), registers_.areaY0, 0});
    rows.bottom = std::min<int>({std::max({v[0].y, v[1].y, v[2].y}), registers_.areaY1, kVramHeight - 1});
    rows.areaLeft = std::max<int>(registers_.areaX0, 0);
    rows.areaRight = std::min<int>(registers_.areaX1, kVramWidth - 1);
    rows.walk.keepRows(rows.top, rows.bottom);
    if (shading.gouraud) {
        rows.coloursInRange =
            std::ranges::all_of(std::array{&rows.red, &rows.green, &rows.blue},
                                [&](const PlaneValue* plane) { return inRangeOverTriangle(*plane, core, v); });
    }
    const Routine chosen = routine(shading, v[0], dither);
    rows.clut = chosen.clut;
    (this->*kRoutines[chosen.index])(rows);
}

void Rasterizer::line(const Vertex& first, const Vertex& second, Shading shading) {
    if (edgeTooLong(first, second)) {
        return;
    }
    // A line is stepped from its left end, so its points and colours do not
    // depend on the order its vertices were given in.
    const bool leftward = second.x < first.x;
    const Vertex& from = leftward ? second : first;
    const Vertex& to = leftward ? first : second;
    const std::int64_t dx = to.x - from.x;
    const std::int64_t dy = to.y - from.y;
    const std::int64_t steps = std::max(std::abs(dx), std::abs(dy));
    constexpr std::int64_t kOne = std::int64_t{1} << kLineFractionBits;
    constexpr std::int64_t kHalf = kOne / 2;
    constexpr std::int64_t kColourOne = std::int64_t{1} << kFractionBits;
    // Positions step by the slope rounded away from zero and start half a
    // pixel in, x (and y when it falls) a hair less, so a point exactly
    // between two pixels takes the left one across and the lower one down.
    const auto positionStep = [steps](std::int64_t delta) {
        if (steps == 0) {
            return std::int64_t{0};
        }
        const std::int64_t scaled = delta * kOne;
        return (scaled + (scaled < 0 ? -(steps - 1) : (scaled > 0 ? steps - 1 : 0))) / steps;
    };
    // Colours step with 12 fraction bits, truncated.
    const auto colourStep = [steps](int delta) {
        return steps == 0 ? 0 : (delta * kColourOne / steps) << (kLineFractionBits - kFractionBits);
    };
    const std::int64_t stepX = positionStep(dx);
    const std::int64_t stepY = positionStep(dy);
    const Vertex& end = shading.gouraud ? to : from;
    const std::int64_t stepR = colourStep(end.r - from.r);
    const std::int64_t stepG = colourStep(end.g - from.g);
    const std::int64_t stepB = colourStep(end.b - from.b);
    std::int64_t x = from.x * kOne + kHalf - kLineTieMargin;
    std::int64_t y = from.y * kOne + kHalf - (dy < 0 ? kLineTieMargin : 0);
    std::int64_t r = from.r * kOne + kHalf;
    std::int64_t g = from.g * kOne + kHalf;
    std::int64_t b = from.b * kOne + kHalf;
    for (std::int64_t i = 0; i <= steps; ++i) {
        const int px = lineIntegerPart(x);
        const int py = lineIntegerPart(y);
        if (insideArea(px, py) && px < kVramWidth && py < kVramHeight && rowDrawn(py)) {
            put(px, py, shade({lineIntegerPart(r), lineIntegerPart(g), lineIntegerPart(b)}, px, py, dither_),
                shading.semiTransparent);
        }
        x += stepX;
        y += stepY;
        r += stepR;
        g += stepG;
        b += stepB;
    }
}

void Rasterizer::sprite(const Vertex& origin, int width, int height, Shading shading) {
    static constexpr std::array<SpriteRoutine, kRoutineCount> kRoutines =
        spriteRoutines(std::make_index_sequence<kRoutineCount>());
    if (registers_.texDisable) {
        shading.textured = false;
    }
    shading.gouraud = false;
    const int stepU = registers_.flipX ? -1 : 1;
    const int firstU = registers_.flipX ? (origin.u | 1) : origin.u;
    SpriteRows rows{};
    rows.top = std::max<int>({origin.y, registers_.areaY0, 0});
    rows.bottom = std::min<int>({origin.y + height - 1, registers_.areaY1, kVramHeight - 1});
    rows.left = std::max<int>({origin.x, registers_.areaX0, 0});
    rows.right = std::min<int>({origin.x + width - 1, registers_.areaX1, kVramWidth - 1});
    if (rows.left > rows.right) {
        return;
    }
    rows.originY = origin.y;
    rows.firstV = origin.v;
    rows.stepV = registers_.flipY ? -1 : 1;
    rows.u = firstU + (rows.left - origin.x) * stepU;
    rows.stepU = stepU;
    rows.colour = {origin.r, origin.g, origin.b};
    const Routine chosen = routine(shading, origin, false);
    rows.clut = chosen.clut;
    (this->*kRoutines[chosen.index])(rows);
}

void fillRectangle(std::uint16_t* vram, std::uint32_t colourWord, std::uint32_t position, std::uint32_t size,
                   int undrawnRowParity) {
    const int x = fillX(position);
    const int y = transferY(position);
    const int width = fillWidth(size);
    const int height = fillHeight(size);
    const std::uint16_t colour = pack((colourWord >> 3) & 0x1F, (colourWord >> 11) & 0x1F, (colourWord >> 19) & 0x1F);
    for (int row = 0; row < height; ++row) {
        const int vy = (y + row) & (kVramHeight - 1);
        if (undrawnRowParity >= 0 && (vy & 1) == undrawnRowParity) {
            continue;
        }
        std::uint16_t* line = vram + vy * kVramWidth;
        for (int column = 0; column < width; ++column) {
            line[(x + column) & (kVramWidth - 1)] = colour;
        }
    }
}

void copyRectangle(std::uint16_t* vram, std::uint32_t source, std::uint32_t destination, std::uint32_t size,
                   bool setMask, bool checkMask) {
    constexpr int kPiece = 128;
    const int sourceX = transferX(source);
    const int sourceY = transferY(source);
    const int targetX = transferX(destination);
    const int targetY = transferY(destination);
    const int width = transferWidth(size);
    const int height = transferHeight(size);
    const std::uint16_t maskOr = setMask ? kMaskBit : 0;
    std::uint16_t piece[kPiece];
    for (int row = 0; row < height; ++row) {
        const std::uint16_t* from = vram + ((sourceY + row) & (kVramHeight - 1)) * kVramWidth;
        std::uint16_t* to = vram + ((targetY + row) & (kVramHeight - 1)) * kVramWidth;
        for (int column = 0; column < width; column += kPiece) {
            const int count = std::min(kPiece, width - column);
            for (int i = 0; i < count; ++i) {
                piece[i] = from[(sourceX + column + i) & (kVramWidth - 1)];
            }
            for (int i = 0; i < count; ++i) {
                std::uint16_t& target = to[(targetX + column + i) & (kVramWidth - 1)];
                if (!checkMask || (target & kMaskBit) == 0) {
                    target = piece[i] | maskOr;
                }
            }
        }
    }
}

void readRectangle(const std::uint16_t* vram, int x, int y, int width, int height, std::uint16_t* out) {
    x &= kVramWidth - 1;
    const int beforeEdge = std::min(width, kVramWidth - x);
    for (int row = 0; row < height; ++row, out += width) {
        const std::uint16_t* line = vram + ((y + row) & (kVramHeight - 1)) * kVramWidth;
        std::copy_n(line + x, beforeEdge, out);
        std::copy_n(line, width - beforeEdge, out + beforeEdge);
    }
}

}  // namespace kit::gpu
