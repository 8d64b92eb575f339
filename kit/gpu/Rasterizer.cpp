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

std::int64_t floorDiv(std::int64_t numerator, std::int64_t denominator) {
    std::int64_t quotient = numerator / denominator;
    if ((numerator % denominator != 0) && ((numerator < 0) != (denominator < 0))) {
        --quotient;
    }
    return quotient;
}

// floor(numerator / divisor) row after row, where the numerator grows by
// the same step each row: quotient and remainder are carried from one row
// to the next, so a row costs additions instead of a division. A default
// one holds no value: EdgeWalk fills only the entries it counts, and
// leaving the others unset spares clearing them for every triangle.
struct RowQuotient {
    std::int64_t quotient;
    std::int64_t remainder;  // always in [0, divisor)
    std::int64_t divisor;
    std::int64_t stepQuotient;
    std::int64_t stepRemainder;

    RowQuotient() = default;
    RowQuotient(std::int64_t numerator, std::int64_t step, std::int64_t positiveDivisor)
        : quotient(floorDiv(numerator, positiveDivisor)),
          remainder(numerator - quotient * positiveDivisor),
          divisor(positiveDivisor),
          stepQuotient(floorDiv(step, positiveDivisor)),
          stepRemainder(step - stepQuotient * positiveDivisor) {}

    void nextRow() {
        quotient += stepQuotient;
        remainder += stepRemainder;
        // Whether the remainder carries changes unpredictably from row to
        // row, so it is added rather than branched on.
        const bool carry = remainder >= divisor;
        quotient += carry ? 1 : 0;
        remainder -= carry ? divisor : 0;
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

    // Starts the walk at row `top`.
    void start(int top) {
        for (const Edge& edge : edges_) {
            if (edge.a > 0) {
                leastX_[leastCount_++] = RowQuotient(edge.rest(top), edge.b, edge.a);
            } else if (edge.a < 0) {
                greatestX_[greatestCount_++] = RowQuotient(edge.rest(top), edge.b, -edge.a);
            }
        }
    }

    // Narrows [left, right] to the current row's pixels inside the
    // triangle, then moves to the next row.
    void row(std::int64_t& left, std::int64_t& right) {
        for (int i = 0; i < leastCount_; ++i) {
            left = std::max(left, -leastX_[i].quotient);
            leastX_[i].nextRow();
        }
        for (int i = 0; i < greatestCount_; ++i) {
            right = std::min(right, greatestX_[i].quotient);
            greatestX_[i].nextRow();
        }
    }

private:
    std::array<Edge, 3> edges_;
    // floor(rest(y) / a) for the least-x edges (the least x is its
    // negation) and floor(rest(y) / -a) for the greatest-x ones.
    std::array<RowQuotient, 2> leastX_;
    std::array<RowQuotient, 2> greatestX_;
    int leastCount_ = 0;
    int greatestCount_ = 0;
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
        stepX = (numeratorX * kFixedOne) / area;
        stepY = (numeratorY * kFixedOne) / area;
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

template <Rasterizer::TexelSource Source>
inline std::uint16_t Rasterizer::texel(int u, int v) const {
    u = (u & windowKeepU_) | windowSetU_;
    v = (v & windowKeepV_) | windowSetV_;
    const std::uint16_t* row = vram_ + ((pageY_ + v) & (kVramHeight - 1)) * kVramWidth;
    if constexpr (Source == TexelSource::clut4) {
        const std::uint16_t packed = row[(pageX_ + (u >> 2)) & (kVramWidth - 1)];
        return clut_[(packed >> ((u & 3) * 4)) & 0xF];
    } else if constexpr (Source == TexelSource::clut8) {
        const std::uint16_t packed = row[(pageX_ + (u >> 1)) & (kVramWidth - 1)];
        return clut_[(packed >> ((u & 1) * 8)) & 0xFF];
    } else {
        return row[(pageX_ + u) & (kVramWidth - 1)];
    }
}

inline std::uint16_t Rasterizer::shade(Colour colour, int x, int y, bool dither) const {
    const int offset = ditherOffset(x, y, dither);
    return pack(reduce(colour.r, offset), reduce(colour.g, offset), reduce(colour.b, offset));
}

inline std::uint16_t Rasterizer::modulate(std::uint16_t texel, Colour colour, int x, int y, bool dither) const {
    const int offset = ditherOffset(x, y, dither);
    const int r = reduce((channel(texel, 0) * 8 * colour.r) >> 7, offset);
    const int g = reduce((channel(texel, 5) * 8 * colour.g) >> 7, offset);
    const int b = reduce((channel(texel, 10) * 8 * colour.b) >> 7, offset);
    return static_cast<std::uint16_t>(pack(r, g, b) | (texel & kMaskBit));
}

inline std::uint16_t Rasterizer::modulateByTable(std::uint16_t texel, Colour colour) {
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

inline bool Rasterizer::coloursInRange(const SpanStart& start, const SpanSteps& steps, const Span& span) {
    const std::int64_t last = span.right - span.left;
    const auto inRange = [last](std::int64_t first, std::int64_t step) {
        const int from = integerPart(first);
        const int to = integerPart(first + step * last);
        return from >= 0 && from < kColourValues && to >= 0 && to < kColourValues;
    };
    return inRange(start.r, steps.r) && inRange(start.g, steps.g) && inRange(start.b, steps.b);
}

// Texel 0 is transparent; a textured pixel blends only where its texel's
// bit 15 is set, an untextured one always when the primitive is
// semi-transparent.
template <Rasterizer::TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent>
inline void Rasterizer::drawSpan(const Span& span, const SpanStart& start, const SpanSteps& steps, bool dither) {
    constexpr bool kTextured = Source != TexelSource::untextured;
    // Dithering changes only colours worked out per pixel: shaded ones and
    // modulated texels.
    constexpr bool kMayDither = kTextured ? Modulated : Gouraud;
    dither = kMayDither && dither;
    std::int64_t r = start.r;
    std::int64_t g = start.g;
    std::int64_t b = start.b;
    std::int64_t u = start.u;
    std::int64_t v = start.v;
    const Colour flat{integerPart(r), integerPart(g), integerPart(b)};
    const std::uint16_t flatPixel = shade(flat, 0, 0, false);
    // Undithered modulation looks its channels up where the table covers
    // the colours: always for a flat primitive's, and for a Gouraud span
    // when both its ends are in range, as the colour moves linearly along it.
    const bool modulateByLookUp = Modulated && !dither && (!Gouraud || coloursInRange(start, steps, span));
    std::uint16_t* const row = vram_ + span.y * kVramWidth;
    if constexpr (!kTextured && !Gouraud && !SemiTransparent) {
        if (!checkMask_) {
            std::fill(row + span.left, row + span.right + 1, static_cast<std::uint16_t>(flatPixel | maskOr_));
            return;
        }
    }
    for (int x = span.left; x <= span.right; ++x) {
        const Colour colour = Gouraud ? Colour{integerPart(r), integerPart(g), integerPart(b)} : flat;
        std::uint16_t source = 0;
        if constexpr (kTextured) {
            source = texel<Source>(integerPart(u), integerPart(v));
            u += steps.u;
            v += steps.v;
        }
        if constexpr (Gouraud) {
            r += steps.r;
            g += steps.g;
            b += steps.b;
        }
        std::uint16_t& target = row[x];
        if ((kTextured && source == 0) || (checkMask_ && (target & kMaskBit) != 0)) {
            continue;
        }
        std::uint16_t pixel = source;
        if constexpr (!kTextured) {
            pixel = Gouraud || dither ? shade(colour, x, span.y, dither) : flatPixel;
        } else if constexpr (Modulated) {
            pixel = modulateByLookUp ? modulateByTable(source, colour) : modulate(source, colour, x, span.y, dither);
        }
        if constexpr (SemiTransparent) {
            if (!kTextured || (source & kMaskBit) != 0) {
                pixel = static_cast<std::uint16_t>(blend(target, pixel, blendMode_) | (pixel & kMaskBit));
            }
        }
        target = pixel | maskOr_;
    }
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
};

template <Rasterizer::TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent>
void Rasterizer::drawTriangle(TriangleRows& rows) {
    const SpanSteps steps{rows.red.stepX, rows.green.stepX, rows.blue.stepX, rows.texU.stepX, rows.texV.stepX};
    for (int y = rows.top; y <= rows.bottom; ++y) {
        std::int64_t left = rows.areaLeft;
        std::int64_t right = rows.areaRight;
        rows.walk.row(left, right);
        if (left > right || !rowDrawn(y)) {
            continue;
        }
        const std::int64_t dx = left - rows.coreX;
        const std::int64_t dy = y - rows.coreY;
        SpanStart start{rows.red.start, rows.green.start, rows.blue.start, 0, 0};
        if constexpr (Gouraud) {
            start.r = rows.red.at(dx, dy);
            start.g = rows.green.at(dx, dy);
            start.b = rows.blue.at(dx, dy);
        }
        if constexpr (Source != TexelSource::untextured) {
            start.u = rows.texU.at(dx, dy);
            start.v = rows.texV.at(dx, dy);
        }
        drawSpan<Source, Gouraud, Modulated, SemiTransparent>({y, static_cast<int>(left), static_cast<int>(right)},
                                                              start, steps, rows.dither);
    }
}

// A sprite is flat and never dithered; its texture coordinates step by
// whole texels, held in the same fixed point as a polygon's.
struct Rasterizer::SpriteRows {
    int top;
    int bottom;
    int left;
    int right;
    int originY;
    int firstV;
    int stepV;
    // At the left end of every row, and per pixel.
    std::int64_t u;
    std::int64_t stepU;
    Colour colour;
};

template <Rasterizer::TexelSource Source, bool Gouraud, bool Modulated, bool SemiTransparent>
void Rasterizer::drawSprite(const SpriteRows& rows) {
    const SpanSteps steps{0, 0, 0, rows.stepU, 0};
    for (int y = rows.top; y <= rows.bottom; ++y) {
        if (!rowDrawn(y)) {
            continue;
        }
        const std::int64_t v = rows.firstV + std::int64_t{y - rows.originY} * rows.stepV;
        const SpanStart start{rows.colour.r * kFixedOne, rows.colour.g * kFixedOne, rows.colour.b * kFixedOne, rows.u,
                              v * kFixedOne};
        drawSpan<Source, Gouraud, Modulated, SemiTransparent>({y, rows.left, rows.right}, start, steps, false);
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

std::size_t Rasterizer::routineIndex(Shading shading, const Vertex& flatColour, bool dither) const {
    const std::size_t source = shading.textured ? 1 + static_cast<std::size_t>(registers_.textureDepth()) : 0;
    const bool modulated = shading.textured && !shading.raw && !modulationKeepsTexels(shading, flatColour, dither);
    return routineIndexOf(source, shading.gouraud, modulated, shading.semiTransparent);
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
    rows.walk.start(rows.top);
    (this->*kRoutines[routineIndex(shading, v[0], dither)])(rows);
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
    rows.u = (firstU + std::int64_t{rows.left - origin.x} * stepU) * kFixedOne;
    rows.stepU = stepU * kFixedOne;
    rows.colour = {origin.r, origin.g, origin.b};
    (this->*kRoutines[routineIndex(shading, origin, false)])(rows);
}

void fillRectangle(std::uint16_t* vram, std::uint32_t colourWord, std::uint32_t position, std::uint32_t size,
                   int undrawnRowParity) {
    const int x = position & 0x3F0;
    const int y = (position >> 16) & 0x1FF;
    const int width = static_cast<int>(((size & 0x3FF) + 15) & ~15u);
    const int height = (size >> 16) & 0x1FF;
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
    const int sourceX = source & 0x3FF;
    const int sourceY = (source >> 16) & 0x1FF;
    const int targetX = destination & 0x3FF;
    const int targetY = (destination >> 16) & 0x1FF;
    const int width = static_cast<int>(((size & 0x3FF) - 1) & 0x3FF) + 1;
    const int height = static_cast<int>((((size >> 16) & 0x1FF) - 1) & 0x1FF) + 1;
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

}  // namespace kit::gpu
