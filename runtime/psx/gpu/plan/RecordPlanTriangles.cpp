// The record planner's polygon path: the console's triangle edge setup on
// scaled coordinates, attribute gradients, covering quads, the native
// pixels each triangle writes, texture reads and depth records.
#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdlib>

#include "psx/gpu/plan/PlanMath.h"
#include "psx/gpu/plan/RecordPlanBuilder.h"

namespace psx::gpu {

using namespace plan_math;
using present::PrimitiveKind;

namespace {

using TriVertex = RecordPlanner::Builder::TriVertex;
using TrianglePart = RecordPlanner::Builder::TrianglePart;

constexpr std::int64_t kOne32 = std::int64_t{1} << 32;
// The lower half of a column's fixed-point edge start.
constexpr std::int64_t kEdgeStartFraction = 0xFFFFF800;

// dx columns over dy rows in 32.32, the quotient taken away from zero. The
// rounding follows dx's sign by a product, not a branch: an edge's
// direction is as good as random.
std::int64_t edgeStep(std::int64_t dx, std::int64_t dy) {
    const std::int64_t direction = (dx > 0) - (dx < 0);
    return (dx * kOne32 + direction * (dy - 1)) / dy;
}

std::int64_t edgeStart(std::int32_t x) { return std::int64_t{x} * kOne32 + kEdgeStartFraction; }

int sign(std::int64_t value) { return (value > 0) - (value < 0); }

// The signs of an attribute's gradients over a triangle.
struct GradientSigns {
    int dx = 0;
    int dy = 0;
};

// The attribute is a template argument so that each call inlines with its
// fields read directly.
template <std::int32_t TriVertex::*attribute>
GradientSigns gradientSigns(const std::array<TriVertex, 3>& t, std::int64_t area) {
    const std::int64_t a0 = t[0].*attribute;
    const std::int64_t a1 = t[1].*attribute;
    const std::int64_t a2 = t[2].*attribute;
    const std::int64_t x = -(a0 * (t[2].y - t[1].y) + a1 * (t[0].y - t[2].y) + a2 * (t[1].y - t[0].y));
    const std::int64_t y = a0 * (t[2].x - t[1].x) + a1 * (t[0].x - t[2].x) + a2 * (t[1].x - t[0].x);
    return {sign(x) * sign(area), sign(y) * sign(area)};
}

// Whether every edge is shorter than the console draws, at a scale. The
// longest edge along an axis spans the vertices' extremes, so comparing
// the spread answers for all three pairs at once.
bool withinEdgeLimits(const std::array<TriVertex, 3>& v, std::int32_t scale) {
    const auto spread = [&v](std::int32_t TriVertex::*axis) {
        const std::int32_t a = v[0].*axis;
        const std::int32_t b = v[1].*axis;
        const std::int32_t c = v[2].*axis;
        return std::int64_t{std::max({a, b, c})} - std::min({a, b, c});
    };
    return spread(&TriVertex::y) < std::int64_t{kit::gpu::kMaxEdgeHeight} * scale &&
           spread(&TriVertex::x) < std::int64_t{kit::gpu::kMaxEdgeWidth} * scale;
}

std::int32_t wrapRow(std::int64_t value, std::int64_t range) {
    // Nearly every value is already in range: it needs no division.
    if (value >= 0 && value < range) {
        return static_cast<std::int32_t>(value);
    }
    const std::int64_t rest = value % range;
    return static_cast<std::int32_t>(rest < 0 ? rest + range : rest);
}

inline TrianglePart makePart(std::int32_t yCoord, std::int32_t yBound, bool decreasing, std::int64_t leftStart,
                             std::int64_t leftStep, std::int64_t rightStart, std::int64_t rightStep,
                             std::int32_t scale) {
    TrianglePart part;
    const std::int32_t half = 1024 * scale;
    const std::int32_t firstDrawn = decreasing ? yCoord - 1 : yCoord;
    part.rowShift = wrapRow(std::int64_t{firstDrawn} + half, 2 * half) - half - firstDrawn;
    part.firstRow = part.rowShift + std::min(yCoord, yBound);
    part.endRow = part.firstRow + std::max(std::abs(yBound - yCoord), 0);
    part.leftX = leftStart - std::int64_t{yCoord} * leftStep;
    part.rightX = rightStart - std::int64_t{yCoord} * rightStep;
    part.leftStep = leftStep;
    part.rightStep = rightStep;
    part.halfRange = half;
    return part;
}

// An edge's 32.32 position at a row; the sum wraps as the shader's does.
std::uint64_t edgeSum(std::int64_t start, std::int64_t step, std::int64_t row) {
    return static_cast<std::uint64_t>(start) + static_cast<std::uint64_t>(step) * static_cast<std::uint64_t>(row);
}

std::int32_t edgeColumn(std::uint64_t sum) { return static_cast<std::int32_t>(static_cast<std::int64_t>(sum) >> 32); }

std::int32_t edgeAt(std::int64_t start, std::int64_t step, std::int64_t row) {
    return edgeColumn(edgeSum(start, step, row));
}

std::int32_t wrapHalf(std::int32_t x, std::int32_t half) {
    return wrapRow(std::int64_t{x} + half, 2 * std::int64_t{half}) - half;
}

// A part's left and right edge columns at one row.
struct EdgeColumns {
    std::int32_t left = 0;
    std::int32_t right = 0;
};

// The columns of `rows` between a part's edges, given the edges at its
// first and last row.
inline RecordRect columnsBetween(EdgeColumns first, EdgeColumns last, std::int32_t halfRange, RecordRect rows,
                                 bool onPlainCanvas) {
    const std::int32_t wrapped1 = wrapHalf(first.left, halfRange);
    const std::int32_t wrapped2 = wrapHalf(last.left, halfRange);
    const std::int32_t shift = wrapped1 - first.left;
    if (wrapped2 - last.left != shift) {
        return rows;
    }
    const std::int32_t r1 = first.right + shift;
    const std::int32_t r2 = last.right + shift;
    std::int32_t e = std::max(r1, r2);
    std::int32_t f = std::min(wrapped1, wrapped2);
    if (onPlainCanvas) {
        if (shift < 0) {
            e -= shift;
        } else if (shift > 0) {
            f -= shift;
        }
    }
    return {std::max(rows.x0, f), rows.y0, std::min(rows.x1, e), rows.y1};
}

// A part's edges walked one row after another. Adding the steps gives the
// same bits as edgeAt's product, both wrapping modulo 2^64, without a
// multiply per row.
class PartRows {
public:
    PartRows(const TrianglePart& part, std::int32_t row)
        : left_(edgeSum(part.leftX, part.leftStep, row - part.rowShift)),
          right_(edgeSum(part.rightX, part.rightStep, row - part.rowShift)),
          leftStep_(static_cast<std::uint64_t>(part.leftStep)),
          rightStep_(static_cast<std::uint64_t>(part.rightStep)),
          halfRange_(part.halfRange),
          row_(row) {}

    std::int32_t row() const { return row_; }
    // What coveredColumns gives for this row alone between x0 and x1.
    RecordRect columns(std::int32_t x0, std::int32_t x1, bool onPlainCanvas) const {
        const EdgeColumns edges{edgeColumn(left_), edgeColumn(right_)};
        return columnsBetween(edges, edges, halfRange_, {x0, row_, x1, row_ + 1}, onPlainCanvas);
    }
    void next() {
        left_ += leftStep_;
        right_ += rightStep_;
        ++row_;
    }

private:
    std::uint64_t left_;
    std::uint64_t right_;
    std::uint64_t leftStep_;
    std::uint64_t rightStep_;
    std::int32_t halfRange_;
    std::int32_t row_;
};

// Hands each non-empty row of `rows` to `take` as (row, x0, x1), native
// VRAM columns x0 to x1 - 1.
template <class Take>
void walkRows(const RecordPlanner::Builder::NativeRows& rows, Take take) {
    for (PartRows walk(*rows.part, rows.top); walk.row() < rows.bottom; walk.next()) {
        const RecordRect columns = walk.columns(rows.x0, rows.x1, rows.plain);
        if (!columns.empty()) {
            take(walk.row(), columns.x0, columns.x1);
        }
    }
}

// Whether an edge's 32.32 sums stay far inside the signed range over a
// part's rows (fewer than 2^9 inside the map), so that its column moves one
// way.
bool steadyEdge(std::int64_t start, std::int64_t step) {
    constexpr std::int64_t kLimit = std::int64_t{1} << 53;
    return start > -kLimit && start < kLimit && step > -kLimit && step < kLimit;
}

bool withinHalf(std::int32_t column, std::int32_t half) { return column >= -half && column < half; }

// Fills in a part's rows as edges on its target's plane, when the written
// map may keep them so: inside the map, and with a left edge that never
// leaves the half range, where the columns wrap and a plain canvas widens
// them.
bool planeEdges(const RecordPlanner::Builder::NativeRows& rows, EdgeRows& edges) {
    const TrianglePart& part = *rows.part;
    const RecordRect onPlane{rows.x0 - rows.originX, rows.top - rows.originY, rows.x1 - rows.originX,
                             rows.bottom - rows.originY};
    if (!WrittenMap::holds(onPlane)) {
        return false;
    }
    const std::uint64_t left = edgeSum(part.leftX, part.leftStep, rows.top - part.rowShift);
    const std::uint64_t right = edgeSum(part.rightX, part.rightStep, rows.top - part.rowShift);
    const std::uint64_t lastLeft = edgeSum(part.leftX, part.leftStep, rows.bottom - 1 - part.rowShift);
    if (!steadyEdge(static_cast<std::int64_t>(left), part.leftStep) ||
        !steadyEdge(static_cast<std::int64_t>(right), part.rightStep) ||
        !withinHalf(edgeColumn(left), part.halfRange) || !withinHalf(edgeColumn(lastLeft), part.halfRange)) {
        return false;
    }
    const std::uint64_t origin = static_cast<std::uint64_t>(rows.originX) << 32;
    edges.top = onPlane.y0;
    edges.bottom = onPlane.y1;
    edges.x0 = onPlane.x0;
    edges.x1 = onPlane.x1;
    edges.left = left - origin;
    edges.right = right - origin;
    edges.leftStep = static_cast<std::uint64_t>(part.leftStep);
    edges.rightStep = static_cast<std::uint64_t>(part.rightStep);
    return true;
}

void storeWide(RecordOp& op, int word, std::int64_t value) {
    op[word] = static_cast<std::uint32_t>(value);
    op[word + 1] = static_cast<std::uint32_t>(static_cast<std::uint64_t>(value) >> 32);
}

}  // namespace

void RecordPlanner::Builder::addPolygon(const present::DrawPrimitive& primitive) {
    const std::int32_t s = currentScale;
    // Vertices past the count read as zero. Each triangle builds its own
    // three: cheaper than clearing arrays of all four for every polygon.
    const auto cornerAt = [&](int i) {
        if (i >= primitive.vertexCount) {
            return TriVertex{};
        }
        const present::RecordVertex& vertex = primitive.vertices[i];
        return TriVertex{vertex.x, vertex.y, vertex.u, vertex.v, vertex.r, vertex.g, vertex.b};
    };
    // The corners' sub-pixel floors are worked out once for the polygon,
    // four at a time: a quad's middle corners belong to both its triangles.
    // Lanes of corners past the count are worked out and not read.
    static_assert(present::DrawPrimitive::kMaxVertices == 4);
    std::array<std::int32_t, 4> floorsX{};
    std::array<std::int32_t, 4> floorsY{};
    if (s > 1) {
        const auto& v = primitive.vertices;
        floorsX = scaledFloors(s, {v[0].subX, v[1].subX, v[2].subX, v[3].subX});
        floorsY = scaledFloors(s, {v[0].subY, v[1].subY, v[2].subY, v[3].subY});
    }
    const auto scaledVertex = [&](int i) {
        TriVertex scaled = cornerAt(i);
        if (s > 1 && i < primitive.vertexCount) {
            const present::RecordVertex& vertex = primitive.vertices[i];
            scaled.x = s * vertex.x + floorsX[i];
            scaled.y = s * vertex.y + floorsY[i];
        }
        return scaled;
    };
    bool flipU = false;
    bool flipV = false;
    const RecordOp shared = primitiveOp(primitive, RecordOpKind::triangle);
    const int triangles = primitive.vertexCount == 4 ? 2 : 1;
    // Only the corners' places are walked natively, and at scale 1 they are
    // the scaled corners' own: the native triangle is built only above it,
    // and of places alone.
    const auto nativePlace = [&](int i) {
        if (i >= primitive.vertexCount) {
            return TriVertex{};
        }
        return TriVertex{primitive.vertices[i].x, primitive.vertices[i].y};
    };
    for (int index = 0; index < triangles; ++index) {
        std::array<TriVertex, 3> scaledTriangle{scaledVertex(index), scaledVertex(index + 1), scaledVertex(index + 2)};
        if (primitive.textured) {
            adjustUv(scaledTriangle, s, flipU, flipV);
        }
        if (s == 1) {
            addTriangle(scaledTriangle, scaledTriangle, primitive, shared, index, flipU, flipV);
            continue;
        }
        const std::array<TriVertex, 3> nativeTriangle{nativePlace(index), nativePlace(index + 1),
                                                      nativePlace(index + 2)};
        addTriangle(scaledTriangle, nativeTriangle, primitive, shared, index, flipU, flipV);
    }
}

void RecordPlanner::Builder::adjustUv(std::array<TriVertex, 3>& t, std::int32_t scale, bool& flipU, bool& flipV) {
    const std::int64_t area =
        std::int64_t{t[2].x - t[1].x} * (t[0].y - t[2].y) - std::int64_t{t[0].x - t[2].x} * (t[2].y - t[1].y);
    const std::int64_t texArea =
        std::int64_t{t[1].u - t[0].u} * (t[2].v - t[0].v) - std::int64_t{t[2].u - t[0].u} * (t[1].v - t[0].v);
    if (area == 0 || texArea == 0) {
        return;
    }
    const GradientSigns u = gradientSigns<&TriVertex::u>(t, area);
    const GradientSigns v = gradientSigns<&TriVertex::v>(t, area);
    flipU = flipU || (u.dx < 0 && u.dy == 0) || (u.dx == 0 && u.dy < 0);
    flipV = flipV || (v.dx < 0 && v.dy == 0) || (v.dx == 0 && v.dy < 0);
    if (v.dx != 0 || v.dy >= 0) {
        return;
    }
    constexpr int kPairs[3][2] = {{0, 1}, {1, 2}, {2, 0}};
    bool above = false;
    bool below = false;
    bool shared = false;
    for (const auto& pair : kPairs) {
        const std::int32_t rise = t[pair[1]].y - t[pair[0]].y;
        above = above || rise == -scale;
        below = below || rise == scale;
        shared = shared || rise == 0;
    }
    if (!above || !below || !shared) {
        return;
    }
    for (const auto& pair : kPairs) {
        if (t[pair[1]].y - t[pair[0]].y == -scale) {
            t[pair[0]].v = t[pair[1]].v - 1;
            break;
        }
    }
    for (const auto& pair : kPairs) {
        if (t[pair[1]].y - t[pair[0]].y == scale) {
            t[pair[1]].v = t[pair[0]].v - 1;
            break;
        }
    }
}

// The texels of one axis a triangle samples, from its 8.24 plane base and
// steps, widened by a step each way; the whole axis when they wrap.
RecordPlanner::Builder::TexelRange RecordPlanner::Builder::sampledTexels(const std::array<TriVertex, 3>& scaled,
                                                                         std::uint32_t base, std::uint32_t stepX,
                                                                         std::uint32_t stepY) {
    const std::int64_t dx = static_cast<std::int32_t>(stepX);
    const std::int64_t dy = static_cast<std::int32_t>(stepY);
    std::int64_t low = INT64_MAX;
    std::int64_t high = INT64_MIN;
    for (const TriVertex& vertex : scaled) {
        const std::int64_t value = std::int64_t{base} + vertex.x * dx + vertex.y * dy;
        low = std::min(low, value);
        high = std::max(high, value);
    }
    const std::int64_t widen = std::abs(dx) + std::abs(dy) + 1;
    low -= widen;
    high += widen;
    if ((low >> 32) != (high >> 32)) {
        return {0, 255};
    }
    const auto lowTexel = static_cast<std::int32_t>((low >> 24) & 255);
    const auto highTexel = static_cast<std::int32_t>((high >> 24) & 255);
    return {std::min(lowTexel, highTexel), std::max(lowTexel, highTexel)};
}

RecordPlanner::Builder::TriangleWalk RecordPlanner::Builder::walkTriangle(const std::array<TriVertex, 3>& v,
                                                                          std::int32_t scale) {
    // The walk is put together at the end instead of cleared first and
    // filled in: clearing it was a measurable share of a small triangle.
    int core;
    if (v[1].x <= v[0].x) {
        core = v[2].x <= v[1].x ? 2 : 1;
    } else {
        core = v[2].x < v[0].x ? 2 : 0;
    }
    std::array<int, 3> order{0, 1, 2};
    // Selects instead of branching: the order of a triangle's rows is as
    // good as random, and a mispredicted swap costs more than both selects.
    const auto compareSwap = [&](int a, int b) {
        const int first = order[a];
        const int second = order[b];
        const bool swap = v[first].y > v[second].y;
        order[a] = swap ? second : first;
        order[b] = swap ? first : second;
    };
    compareSwap(1, 2);
    compareSwap(0, 1);
    compareSwap(1, 2);
    // Pointed at, not copied: the vertices were just stored field by field,
    // and copying them as wider words would stall on reading them back.
    const std::array<const TriVertex*, 3> sorted{&v[order[0]], &v[order[1]], &v[order[2]]};
    const int sortedCore = order[0] == core ? 0 : order[1] == core ? 1 : 2;
    const TriVertex& a = *sorted[0];
    const TriVertex& b = *sorted[1];
    const TriVertex& c = *sorted[2];
    const std::int64_t cross = std::int64_t{b.x - a.x} * (c.y - b.y) - std::int64_t{c.x - b.x} * (b.y - a.y);
    if (a.y == c.y || cross == 0) {
        return {};
    }
    const std::int64_t longStep = edgeStep(c.x - a.x, c.y - a.y);
    const std::int64_t upperStep = b.y == a.y ? 0 : edgeStep(b.x - a.x, b.y - a.y);
    const std::int64_t lowerStep = c.y == b.y ? 0 : edgeStep(c.x - b.x, c.y - b.y);
    // A flat top has no upper edge to compare: the side follows B's column.
    const bool rightFacing = b.y == a.y ? b.x > a.x : upperStep > longStep;
    const int first = sortedCore != 0 ? 1 : 0;
    const int second = sortedCore == 2 ? 3 : 0;
    const auto longAt = [&](std::int32_t row) { return edgeStart(a.x) + std::int64_t{row - a.y} * longStep; };
    // Where each half starts and ends, and the short edge it follows.
    struct Half {
        std::int32_t yCoord;
        std::int32_t yBound;
        std::int32_t shortX;
        std::int64_t shortStep;
        bool decreasing;
    };
    const TriVertex& upperFrom = *sorted[0 ^ first];
    const Half upper{upperFrom.y, sorted[1 ^ first]->y, upperFrom.x, upperStep, first == 1};
    const TriVertex& lowerFrom = *sorted[1 ^ second];
    const Half lower{lowerFrom.y, sorted[2 ^ second]->y, lowerFrom.x, lowerStep, second != 0};
    const auto part = [&](const Half& half) {
        const std::int64_t shortStart = edgeStart(half.shortX);
        const std::int64_t longStart = longAt(half.yCoord);
        // Facing right, the long edge is the left one.
        return makePart(half.yCoord, half.yBound, half.decreasing, rightFacing ? longStart : shortStart,
                        rightFacing ? longStep : half.shortStep, rightFacing ? shortStart : longStart,
                        rightFacing ? half.shortStep : longStep, scale);
    };
    // The halves are chosen before the parts are built, so that each part
    // is built where it is returned: building one aside and copying it
    // stalls on reading back its fields as wider words.
    const Half& part0 = first == 0 ? upper : lower;
    const Half& part1 = first == 0 ? lower : upper;
    return {sorted, sortedCore, cross, {part(part0), part(part1)}, true};
}

inline RecordRect RecordPlanner::Builder::coveredColumns(const TrianglePart& part, RecordRect rows,
                                                         bool onPlainCanvas) {
    const std::int32_t firstRow = rows.y0 - part.rowShift;
    const std::int32_t lastRow = rows.y1 - 1 - part.rowShift;
    const EdgeColumns first{edgeAt(part.leftX, part.leftStep, firstRow), edgeAt(part.rightX, part.rightStep, firstRow)};
    const EdgeColumns last{edgeAt(part.leftX, part.leftStep, lastRow), edgeAt(part.rightX, part.rightStep, lastRow)};
    return columnsBetween(first, last, part.halfRange, rows, onPlainCanvas);
}

void RecordPlanner::Builder::addTriangle(const std::array<TriVertex, 3>& scaled, const std::array<TriVertex, 3>& native,
                                         const present::DrawPrimitive& primitive, const RecordOp& shared, int index,
                                         bool flipU, bool flipV) {
    const std::int32_t s = currentScale;
    if (!withinEdgeLimits(scaled, s)) {
        return;
    }
    const TriangleWalk walk = walkTriangle(scaled, s);
    if (!walk.valid) {
        return;
    }
    // At scale 1 the scaled corners are the native ones (only their texels
    // may differ), whose edges were just checked.
    if (s == 1) {
        addWalkedTriangle(walk, walk, scaled, primitive, shared, index, flipU, flipV);
        return;
    }
    if (!withinEdgeLimits(native, 1)) {
        return;
    }
    // Kept where it is built: a copy would read its fields back as wider
    // words than they were stored as, which stalls.
    const TriangleWalk nativeWalk = walkTriangle(native, 1);
    addWalkedTriangle(walk, nativeWalk, scaled, primitive, shared, index, flipU, flipV);
}

void RecordPlanner::Builder::addWalkedTriangle(const TriangleWalk& walk, const TriangleWalk& nativeWalk,
                                               const std::array<TriVertex, 3>& scaled,
                                               const present::DrawPrimitive& primitive, const RecordOp& shared,
                                               int index, bool flipU, bool flipV) {
    const std::int32_t s = currentScale;
    // Gradients of r, g, b, u, v in 8.24 per scaled pixel, and their bases
    // at the core vertex moved to plane position (0, 0). Each attribute is
    // worked out by its own inlined call, not a loop over member pointers:
    // a loop kept the table, the flags and the offsets in memory.
    const TriVertex& a = *walk.sorted[0];
    const TriVertex& b = *walk.sorted[1];
    const TriVertex& c = *walk.sorted[2];
    const TriVertex& k = *walk.sorted[walk.core];
    std::uint32_t bases[5];
    std::uint32_t stepsX[5];
    std::uint32_t stepsY[5];
    const auto gradient = [&](int i, std::int32_t TriVertex::*attr, bool varies, std::uint32_t offset) {
        std::uint32_t stepX = 0;
        std::uint32_t stepY = 0;
        if (varies) {
            const std::int64_t ab = std::int64_t{b.*attr} - a.*attr;
            const std::int64_t bc = std::int64_t{c.*attr} - b.*attr;
            const std::int64_t nx = std::int64_t{c.y - b.y} * ab - std::int64_t{b.y - a.y} * bc;
            const std::int64_t ny = bc * (b.x - a.x) - ab * (c.x - b.x);
            stepX = static_cast<std::uint32_t>((nx * 4096 / walk.cross) * 4096);
            stepY = static_cast<std::uint32_t>((ny * 4096 / walk.cross) * 4096);
        }
        stepsX[i] = stepX;
        stepsY[i] = stepY;
        bases[i] = (static_cast<std::uint32_t>(k.*attr) << 24) + offset -
                   (static_cast<std::uint32_t>(k.x) * stepX + static_cast<std::uint32_t>(k.y) * stepY);
    };
    // A colour's centre, a texel's centre and a flipped axis's shift, in
    // 8.24 plane pixels.
    constexpr std::uint32_t kColourCentre = 0x800000;
    const std::uint32_t texelCentre = static_cast<std::uint32_t>(2048 / s) << 12;
    const std::uint32_t flipShift = (1u << 24) - (static_cast<std::uint32_t>(4096 / s) << 12);
    gradient(0, &TriVertex::r, primitive.gouraud, kColourCentre);
    gradient(1, &TriVertex::g, primitive.gouraud, kColourCentre);
    gradient(2, &TriVertex::b, primitive.gouraud, kColourCentre);
    gradient(3, &TriVertex::u, primitive.textured, texelCentre + (s > 1 && flipU ? flipShift : 0));
    gradient(4, &TriVertex::v, primitive.textured, texelCentre + (s > 1 && flipV ? flipShift : 0));

    std::vector<NativeRows>& rows = triangleRows;
    rows.clear();
    for (const PlaneClip& clip : planeClips(primitive.state)) {
        target(clip.target);
        const bool plain = onPlainCanvas();
        for (int p = 0; p < 2; ++p) {
            const TrianglePart& part = walk.parts[p];
            const std::int32_t top = std::max(s * clip.y0, part.firstRow);
            const std::int32_t bottom = std::min(s * (clip.y1 + 1), part.endRow);
            bool appended = false;
            RecordRect quadRect;
            if (top < bottom) {
                quadRect = coveredColumns(part, {s * clip.x0, top, s * (clip.x1 + 1), bottom}, plain);
                if (!quadRect.empty()) {
                    RecordQuad quad;
                    quad.rect = quadRect;
                    quad.param = static_cast<std::uint32_t>(p);
                    place(quad);
                    appended = true;
                }
            }
            if (!nativeWalk.valid) {
                if (appended) {
                    quadsPending = true;
                    markReached(nativeCover(quadRect, s));
                }
                continue;
            }
            const TrianglePart& nativePart = nativeWalk.parts[p];
            const std::int32_t nativeTop = std::max(clip.y0, nativePart.firstRow);
            const std::int32_t nativeBottom = std::min(clip.y1 + 1, nativePart.endRow);
            if (nativeTop < nativeBottom) {
                quadsPending = true;
                rows.push_back({&nativePart, clip.target, nativeTop, nativeBottom, clip.x0, clip.x1 + 1, nativeOriginX,
                                nativeOriginY, plain});
            }
        }
    }
    target(0);

    RecordOp& op = openOp(shared);
    for (int i = 0; i < 5; ++i) {
        if (redirect && i >= 3) {
            continue;
        }
        op[op_words::kBases + i] = bases[i];
        op[op_words::kStepsX + i] = stepsX[i];
        op[op_words::kStepsY + i] = stepsY[i];
    }
    for (int p = 0; p < 2; ++p) {
        const TrianglePart& part = walk.parts[p];
        const int at = op_words::kParts + op_words::kPartWords * p;
        op[at + op_words::kPartRow] = static_cast<std::uint32_t>(part.rowShift);
        storeWide(op, at + op_words::kPartLeft, part.leftX);
        storeWide(op, at + op_words::kPartRight, part.rightX);
        storeWide(op, at + op_words::kPartLeftStep, part.leftStep);
        storeWide(op, at + op_words::kPartRightStep, part.rightStep);
    }
    // Asked only with a depth test: the call alone was felt in every triangle.
    const std::optional<RecordOp> depth = depthTest != nullptr ? depthRecord(primitive, index, op) : std::nullopt;

    if (primitive.textured && !redirect) {
        // Each range goes straight to the call: kept in an array, its two
        // halves were stored apart and read back as one word, which stalled.
        textureReads(primitive.state, sampledTexels(scaled, bases[3], stepsX[3], stepsY[3]),
                     sampledTexels(scaled, bases[4], stepsX[4], stepsY[4]));
    }
    // Rows are listed only for what must see them before they are marked:
    // the batch decision of an entry that reads its target, a depth group,
    // the prior read-back's texture, or the UI plane's rectangles. A depth
    // record comes with the depth-tested flag set.
    const bool readsTarget = primitive.state.checkMask || primitive.semiTransparent;
    if (readsTarget || depth || priorReadBack || cropUi != 0) {
        listRows(rows);
        commitOpen(readsTarget, depth);
        return;
    }
    // Nothing was listed and no read-back is pending, so of what finishing
    // does only the clearing is left.
    if (settleOpen(false, std::nullopt)) {
        markRows(rows);
        clearPending();
    }
}

void RecordPlanner::Builder::listRows(std::span<const NativeRows> rows) {
    for (const NativeRows& part : rows) {
        target(part.target);
        walkRows(part, [this](std::int32_t row, std::int32_t x0, std::int32_t x1) { markWrittenRow(row, x0, x1); });
    }
    target(0);
}

void RecordPlanner::Builder::markRows(std::span<const NativeRows> rows) {
    for (const NativeRows& part : rows) {
        WrittenMap& map = batchMaps[part.target];
        EdgeRows edges;
        if (planeEdges(part, edges)) {
            map.markEdges(edges);
            continue;
        }
        walkRows(part, [&](std::int32_t row, std::int32_t x0, std::int32_t x1) {
            const RowSpan span{row - part.originY, x0 - part.originX, x1 - part.originX};
            map.mark(std::span<const RowSpan>(&span, 1));
        });
    }
}

std::optional<RecordOp> RecordPlanner::Builder::depthRecord(const present::DrawPrimitive& primitive, int index,
                                                            RecordOp& op) {
    if (depthTest == nullptr || primitive.kind != PrimitiveKind::polygon || primitive.semiTransparent ||
        (cropPass && cropUi != 0) || primitive.placingSite == 0) {
        return std::nullopt;
    }
    const auto entry = std::find_if(depthTest->entries.begin(), depthTest->entries.end(), [&](const auto& e) {
        return static_cast<std::uint32_t>(e.key) == primitive.placingSite;
    });
    if (entry == depthTest->entries.end()) {
        return std::nullopt;
    }
    const int count = std::min(primitive.vertexCount, 4);
    for (int i = 0; i < count; ++i) {
        if (!(primitive.vertices[i].depth > 0.0f)) {
            return std::nullopt;
        }
        if (entry->mode == present::DepthTest::Mode::stencilByModel &&
            (primitive.vertices[i].tag == 0 || primitive.vertices[i].tag != primitive.vertices[0].tag)) {
            return std::nullopt;
        }
    }
    op[0] |= op_bits::kDepthTested;
    op[0] |= entry->mode == present::DepthTest::Mode::depthMode1 ? op_bits::kDepthMode1 : 0;
    op[0] |= entry->mode == present::DepthTest::Mode::stencilByModel ? op_bits::kDepthMode2 : 0;

    const present::RecordVertex* corners[3] = {&primitive.vertices[index], &primitive.vertices[index + 1],
                                               &primitive.vertices[index | 2]};
    double x[3], y[3], w[3];
    float sortMax = 0.0f;
    for (int i = 0; i < 3; ++i) {
        x[i] = corners[i]->x + static_cast<double>(corners[i]->subX);
        y[i] = corners[i]->y + static_cast<double>(corners[i]->subY);
        w[i] = 1.0 / corners[i]->depth;
        sortMax = std::max(sortMax, corners[i]->sort);
    }
    const double area = (x[1] - x[0]) * (y[2] - y[0]) - (x[2] - x[0]) * (y[1] - y[0]);
    double gradientX = 0.0;
    double gradientY = 0.0;
    if (std::abs(area) > 1e-9) {
        gradientX = ((w[1] - w[0]) * (y[2] - y[0]) - (w[2] - w[0]) * (y[1] - y[0])) / area;
        gradientY = ((w[2] - w[0]) * (x[1] - x[0]) - (w[1] - w[0]) * (x[2] - x[0])) / area;
    }
    const auto asWord = [](double value) { return std::bit_cast<std::uint32_t>(static_cast<float>(value)); };
    RecordOp depth = blankOp();
    depth[0] = static_cast<std::uint32_t>(RecordOpKind::depth);
    depth[depth_words::kInverse] = asWord(w[0]);
    depth[depth_words::kGradientX] = asWord(gradientX);
    depth[depth_words::kGradientY] = asWord(gradientY);
    depth[depth_words::kAtX] = asWord(x[0]);
    depth[depth_words::kAtY] = asWord(y[0]);
    depth[depth_words::kBackOffset] = asWord(static_cast<double>(sortMax) + entry->bias);
    depth[depth_words::kModel] =
        entry->mode == present::DepthTest::Mode::stencilByModel ? modelId(primitive.vertices[index].tag) : 0;
    return depth;
}

}  // namespace psx::gpu
