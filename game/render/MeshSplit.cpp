/*
 * Splits a polygon the subdividers judged close into child packets, using a SplitEngine built from
 * a per-shape point table and a SplitFormat chosen by packet kind. split saves the engine frame,
 * writes midpoint and centre vectors into it, projects them, stores a screen mask and has the
 * engine settle child slots. It then builds either a fan of bands around the centre or four
 * quarters through quarter, which may hand each visible quarter back to the format's subdivider.
 * The splitAttributes overrides fill the children's colours and texture coordinates from the
 * parent packet.
 */
#include "game/render/MeshSplit.h"

#include <array>
#include <vector>

#include "game/render/MeshSubdividers.h"
#include "game/runtime/guest_addresses.h"

namespace vlm {
namespace {

// Frame offsets where quarter keeps the threshold and quarter limit as halfwords while the
// registers hold quartered values.
constexpr std::uint32_t kThresholdCopy = 40;
constexpr std::uint32_t kLimitCopy = 42;
// Clears the command byte and the low bit of each colour byte, so a sum of two masked colours
// carries only into a zero bit: 0x0080FE plus 0x000002 is 0x8100, and halving gives bytes 0x80 and
// 0x40.
constexpr std::uint32_t kColourMask = 0xFEFEFE;
// Keeps bit 0 of the u and v bytes; applied to the AND of two ends' coordinates, it leaves the low
// bits both ends share.
constexpr std::uint32_t kCarryMask = 0x101;

// Frame offsets of the points: quad corners 0..3, midpoints 4..7 (edges 0-1,
// 1-2, 2-3, 3-0), centre 8; a triangle uses corners 0..2, midpoints 3..5
// (edges 0-1, 1-2, 2-0), centre 6.
constexpr std::array<SplitPoint, 9> kQuadPoints{{{110, 64, 0, true},
                                                 {118, 68, 4, true},
                                                 {126, 72, 8, true},
                                                 {134, 76, 12, true},
                                                 {44, 80, 104, false},
                                                 {48, 84, 112, false},
                                                 {52, 88, 120, false},
                                                 {56, 92, 128, false},
                                                 {60, 96, 136, false}}};
// The triangle's points reuse the quad's frame offsets: corners 0..2, midpoints 4..6 and centre 8.
constexpr std::array<SplitPoint, 7> kTrianglePoints{{{110, 64, 0, true},
                                                     {118, 68, 4, true},
                                                     {126, 72, 8, true},
                                                     {44, 80, 104, false},
                                                     {48, 84, 112, false},
                                                     {52, 88, 120, false},
                                                     {60, 96, 136, false}}};

// Each band joins a corner, the centre, the next corner and the midpoint between those corners:
// quad band 0 is corner 0, centre 8, corner 1 and midpoint 4, and the bands run over edges 0-1,
// 1-2, 3-0 and 2-3.
constexpr std::array<Band, 4> kQuadBands{{{{0, 8, 1, 4}, {0, 8, 4, 1}, {0, 8, 1}, 0x8C, 8},
                                          {{1, 8, 2, 5}, {1, 8, 5, 2}, {1, 8, 2}, 0x26, 2},
                                          {{3, 8, 0, 7}, {3, 8, 7, 0}, {3, 8, 0}, 0x49, 4},
                                          {{2, 8, 3, 6}, {2, 8, 6, 3}, {2, 8, 3}, 0x13, 1}}};
// Triangle bands follow edges 0-1, 1-2 and 2-0 around centre 6.
constexpr std::array<Band, 3> kTriangleBands{{{{0, 6, 1, 3}, {0, 6, 3, 1}, {0, 6, 1}, 0x26, 4},
                                              {{1, 6, 2, 4}, {1, 6, 4, 2}, {1, 6, 2}, 0x0B, 1},
                                              {{2, 6, 0, 5}, {2, 6, 5, 0}, {2, 6, 0}, 0x15, 2}}};

struct Quarter {
    std::array<std::uint8_t, 4> points{};
    std::uint32_t mask = 0;
};
// Each quad quarter is one corner, its two neighbouring midpoints and the centre, such as corner 0
// with midpoints 4 and 7. The fourth triangle quarter is the inner triangle of the three
// midpoints.
constexpr std::array<Quarter, 4> kQuadQuarters{
    {{{0, 4, 8, 7}, 0xC8}, {{4, 1, 5, 8}, 0xA4}, {{7, 8, 6, 3}, 0x51}, {{8, 5, 2, 6}, 0x32}}};
constexpr std::array<Quarter, 4> kTriangleQuarters{
    {{{0, 3, 5}, 0x34}, {{3, 1, 4}, 0x2A}, {{5, 4, 2}, 0x19}, {{3, 4, 5}, 0x38}}};

// Children's points in packet corner order: quad packet corners 0..3, then
// the middles of 0-1, 0-2, 1-3, 2-3 and the centre; triangle corners 0..2,
// the middles of 0-1, 1-2, 2-0 and the centre.
constexpr std::array<std::array<std::uint8_t, 4>, 4> kFan{{{0, 8, 4, 1}, {1, 8, 6, 3}, {2, 8, 5, 0}, {3, 8, 7, 2}}};
constexpr std::array<std::array<std::uint8_t, 4>, 4> kQuarters{
    {{0, 4, 5, 8}, {4, 1, 8, 6}, {5, 8, 2, 7}, {8, 6, 7, 3}}};
// Each triangle fan child lists a corner, the centre, the middle of the edge that follows the
// corner, and the next corner.
constexpr std::array<std::array<std::uint8_t, 4>, 3> kTriangleFan{{{0, 6, 3, 1}, {1, 6, 4, 2}, {2, 6, 5, 0}}};
constexpr std::array<std::array<std::uint8_t, 4>, 4> kTriangleQuarterPoints{
    {{0, 3, 5, 0}, {3, 1, 4, 0}, {5, 4, 2, 0}, {3, 4, 5, 0}}};

// Textured packets step 12 bytes per corner and plain ones 8; readParent and fillChild use this
// stride to move from one corner word to the next.
constexpr SplitFormat quadFormat(PacketKind kind) {
    if (kind == PacketKind::textured) {
        return {.kind = kind,
                .subdivide = subdivideQuadTextured,
                .stride = 12,
                .quadTag = 0x0C000000,
                .triangleTag = 0x09000000,
                .subdivideSites = {0x800150E8, 0x80015234, 0x80015380, 0x800154CC},
                .releaseWholeSites = {0x80015134, 0x80015280, 0x800153CC, 0x80015518},
                .cullQuarterSites = {0x800151A4, 0x800152F0, 0x8001543C, 0x80015588},
                .bandSites = {0x80015610, 0x80015764, 0x800158B8, 0x80015A0C},
                .spareSite = 0};
    }
    return {.kind = kind,
            .subdivide = subdivideQuadPlain,
            .stride = 8,
            .quadTag = 0x08000000,
            .triangleTag = 0x06000000,
            .subdivideSites = {0x8001A880, 0x8001A9CC, 0x8001AB18, 0x8001AC64},
            .releaseWholeSites = {0x8001A8CC, 0x8001AA18, 0x8001AB64, 0x8001ACB0},
            .cullQuarterSites = {0x8001A93C, 0x8001AA88, 0x8001ABD4, 0x8001AD20},
            .bandSites = {0x8001ADA8, 0x8001AEDC, 0x8001B010, 0x8001B144},
            .spareSite = 0};
}

// A triangle has only three bands, so its fourth band site is 0, and it has a spareSite where the
// quad formats leave 0.
constexpr SplitFormat triangleFormat(PacketKind kind) {
    if (kind == PacketKind::textured) {
        return {.kind = kind,
                .subdivide = subdivideTriangleTextured,
                .stride = 12,
                .quadTag = 0x0C000000,
                .triangleTag = 0x09000000,
                .subdivideSites = {0x800169CC, 0x80016AE4, 0x80016BFC, 0x80016D14},
                .releaseWholeSites = {0x80016A00, 0x80016B18, 0x80016C30, 0x80016D48},
                .cullQuarterSites = {0x80016A68, 0x80016B80, 0x80016C98, 0x80016DB0},
                .bandSites = {0x80016E50, 0x80016FA4, 0x800170F8, 0},
                .spareSite = 0x80016E00};
    }
    return {.kind = kind,
            .subdivide = subdivideTrianglePlain,
            .stride = 8,
            .quadTag = 0x08000000,
            .triangleTag = 0x06000000,
            .subdivideSites = {0x8001BBE8, 0x8001BD00, 0x8001BE18, 0x8001BF30},
            .releaseWholeSites = {0x8001BC1C, 0x8001BD34, 0x8001BE4C, 0x8001BF64},
            .cullQuarterSites = {0x8001BC84, 0x8001BD9C, 0x8001BEB4, 0x8001BFCC},
            .bandSites = {0x8001C06C, 0x8001C1A0, 0x8001C2D4, 0},
            .spareSite = 0x8001C01C};
}

constexpr SplitFormat kTexturedQuad = quadFormat(PacketKind::textured);
constexpr SplitFormat kPlainQuad = quadFormat(PacketKind::plain);
constexpr SplitFormat kTexturedTriangle = triangleFormat(PacketKind::textured);
constexpr SplitFormat kPlainTriangle = triangleFormat(PacketKind::plain);

std::uint32_t colourMean(std::uint32_t a, std::uint32_t b) { return (a + b) >> 1; }

// Binds the quad point table and four corners to a SplitEngine, and routes its splitAttributes
// hook to splitQuadAttributes.
class QuadSplit final : public SplitEngine {
public:
    QuadSplit(MeshCpu& cpu, const SplitFormat& format) : SplitEngine(cpu, format, kQuadPoints, 4) {}

private:
    void splitAttributes(SplitLayout layout, SplitOrigin origin, std::uint32_t parent,
                         std::span<const std::uint32_t> children0, std::span<const std::uint32_t> children1) override {
        splitQuadAttributes(cpu(), format(), layout, origin, parent, children0, children1);
    }
};

class TriangleSplit final : public SplitEngine {
public:
    TriangleSplit(MeshCpu& cpu, const SplitFormat& format) : SplitEngine(cpu, format, kTrianglePoints, 3) {}

private:
    void splitAttributes(SplitLayout layout, SplitOrigin origin, std::uint32_t parent,
                         std::span<const std::uint32_t> children0, std::span<const std::uint32_t> children1) override {
        splitTriangleAttributes(cpu(), format(), layout, origin, parent, children0, children1);
    }
};

// A midpoint's vector: its x/y word and its z halfword (a word for the centre).
void storeMiddle(MeshCpu& cpu, std::uint32_t vector, std::uint32_t xy, std::uint32_t z, bool centre) {
    cpu.sw(vector, xy);
    // Midpoint z goes in as a halfword, which projectTriangleMiddles reads back for the triangle's
    // centre; only the centre gets a full word.
    if (centre) {
        cpu.sw(vector + 4, z);
    } else {
        cpu.sh(vector + 4, z);
    }
}

// Signed halfword z, sign-extended so that sra of a sum halves negative depths too: -3 and 1 give
// -1.
std::uint32_t zOf(MeshCpu& cpu, std::uint32_t vertex) { return static_cast<std::uint32_t>(cpu.lh(vertex + 4)); }

void projectQuadMiddles(MeshCpu& cpu, SplitEngine& engine) {
    const std::uint32_t f = engine.frame();
    std::array<std::uint32_t, 4> v{};
    for (unsigned i = 0; i < 4; ++i) {
        v[i] = engine.vertexOf(i);
    }
    // The fifth pair, the diagonal 1-3, gives the centre at kQuadPoints[8].
    const std::array<std::pair<unsigned, unsigned>, 5> ends{{{0, 1}, {1, 2}, {2, 3}, {3, 0}, {1, 3}}};
    for (unsigned m = 0; m < ends.size(); ++m) {
        const auto [a, b] = ends[m];
        const std::uint32_t z = MeshCpu::sra(zOf(cpu, v[a]) + zOf(cpu, v[b]), 1);
        storeMiddle(cpu, f + kQuadPoints[4 + m].vertex, middleOf(cpu.lw(v[a]), cpu.lw(v[b])), z, m == 4);
    }
    // Points 4, 7 and 8 share one RTPT; their screen words and SZ1..SZ3 depths are written back to
    // the frame.
    cpu.loadVertex(0, f + kQuadPoints[4].vertex);
    cpu.loadVertex(1, f + kQuadPoints[7].vertex);
    cpu.loadVertex(2, f + kQuadPoints[8].vertex);
    cpu.gteOp(MeshCpu::kRtpt);
    for (unsigned i = 0; i < 3; ++i) {
        const SplitPoint& p = kQuadPoints[std::array<unsigned, 3>{4, 7, 8}[i]];
        cpu.sw(f + p.screen, cpu.gteScreen(i));
        cpu.sw(f + p.depth, cpu.gteRead(MeshCpu::kSz0 + 1 + i));
    }
    // Only two vertices are reloaded for points 5 and 6; the third GTE vertex still holds the
    // centre, and its results are not read.
    cpu.loadVertex(0, f + kQuadPoints[5].vertex);
    cpu.loadVertex(1, f + kQuadPoints[6].vertex);
    cpu.gteOp(MeshCpu::kRtpt);
    for (unsigned i = 0; i < 2; ++i) {
        const SplitPoint& p = kQuadPoints[5 + i];
        cpu.sw(f + p.screen, cpu.gteScreen(i));
        cpu.sw(f + p.depth, cpu.gteRead(MeshCpu::kSz0 + 1 + i));
    }
}

void projectTriangleMiddles(MeshCpu& cpu, SplitEngine& engine) {
    const std::uint32_t f = engine.frame();
    std::array<std::uint32_t, 3> v{};
    for (unsigned i = 0; i < 3; ++i) {
        v[i] = engine.vertexOf(i);
    }
    const std::array<std::pair<unsigned, unsigned>, 3> ends{{{0, 1}, {1, 2}, {2, 0}}};
    for (unsigned m = 0; m < ends.size(); ++m) {
        const auto [a, b] = ends[m];
        const std::uint32_t z = MeshCpu::sra(zOf(cpu, v[a]) + zOf(cpu, v[b]), 1);
        storeMiddle(cpu, f + kTrianglePoints[3 + m].vertex, middleOf(cpu.lw(v[a]), cpu.lw(v[b])), z, false);
    }
    // The triangle's centre is the middle of corner 2 and the 0-1 midpoint, whose halfword z
    // stored above is read back here.
    const std::uint32_t edge = f + kTrianglePoints[3].vertex;
    const std::uint32_t z = MeshCpu::sra(zOf(cpu, v[2]) + static_cast<std::uint32_t>(cpu.lh(edge + 4)), 1);
    storeMiddle(cpu, f + kTrianglePoints[6].vertex, middleOf(cpu.lw(v[2]), cpu.lw(edge)), z, true);
    // Points 3, 6 and 5 share an RTPT; midpoint 4 then goes alone through RTPS, read from screen
    // slot 2 and SZ3.
    const std::array<unsigned, 3> together{3, 6, 5};
    for (unsigned i = 0; i < 3; ++i) {
        cpu.loadVertex(i, f + kTrianglePoints[together[i]].vertex);
    }
    cpu.gteOp(MeshCpu::kRtpt);
    for (unsigned i = 0; i < 3; ++i) {
        const SplitPoint& p = kTrianglePoints[together[i]];
        cpu.sw(f + p.screen, cpu.gteScreen(i));
        cpu.sw(f + p.depth, cpu.gteRead(MeshCpu::kSz0 + 1 + i));
    }
    cpu.loadVertex(0, f + kTrianglePoints[4].vertex);
    cpu.gteOp(MeshCpu::kRtps);
    cpu.sw(f + kTrianglePoints[4].screen, cpu.gteScreen(2));
    cpu.sw(f + kTrianglePoints[4].depth, cpu.gteRead(MeshCpu::kSz0 + 3));
}

// Puts a quarter's depths where the subdivider reads its corners.
void loadQuarterDepths(MeshCpu& cpu, SplitEngine& engine, std::span<const std::uint8_t> points) {
    // Quad points 0..3 land in SZ3, SZ2, SZ0 and SZ1, and triangle points 0..2 in SZ3, SZ2 and
    // SZ1, the registers subdivide reads.
    static constexpr std::array<unsigned, 4> kQuad{3, 2, 0, 1};
    static constexpr std::array<unsigned, 3> kTriangle{3, 2, 1};
    for (unsigned i = 0; i < points.size(); ++i) {
        cpu.gteWrite(MeshCpu::kSz0 + (points.size() == 4 ? kQuad[i] : kTriangle[i]), engine.depth(points[i]));
    }
}

void quarter(MeshCpu& cpu, SplitEngine& engine, std::span<const Quarter> quarters, bool quad) {
    const std::uint32_t f = engine.frame();
    // Both values are saved, then quartered for the children: a threshold of 200 becomes 50. After
    // the four quarters they come back from the frame, sign-extended from halfwords.
    cpu.sh(f + kThresholdCopy, cpu.r(MeshCpu::kThreshold));
    cpu.sh(f + kLimitCopy, cpu.r(MeshCpu::kQuarterLimit));
    cpu.r(MeshCpu::kThreshold) = MeshCpu::sra(cpu.r(MeshCpu::kThreshold), 2);
    cpu.r(MeshCpu::kQuarterLimit) = MeshCpu::sra(cpu.r(MeshCpu::kQuarterLimit), 2);
    for (unsigned i = 0; i < 4; ++i) {
        const Quarter& q = quarters[i];
        const std::span<const std::uint8_t> points(q.points.data(), quad ? 4 : 3);
        if (!engine.visible(q.mask)) {
            engine.cullQuarter(i);
            continue;
        }
        // The quarter is beyond the limit when its first point's depth is at least the quartered
        // limit, by signed difference: a limit of 400 becomes 100, so a first depth of 120 is
        // linked whole.
        const bool beyondLimit = !MeshCpu::slt(engine.depth(points[0]) - cpu.r(MeshCpu::kQuarterLimit), 0);
        if (!beyondLimit) {
            loadQuarterDepths(cpu, engine, points);
            // A true return skips linking; false falls through to link the quarter whole, like one
            // beyond the limit.
            if (engine.subdivideChild(i, points)) {
                continue;
            }
        }
        engine.releaseWhole(i);
        if (quad) {
            // The link entry is the mean of the four depths rounded down to a multiple of 4, plus
            // the depth column: 100, 104, 108 and 112 sum to 424, and 424 >> 2 is 106, masked to
            // 104.
            const std::uint32_t sum =
                engine.depth(points[0]) + engine.depth(points[1]) + engine.depth(points[2]) + engine.depth(points[3]);
            // Points 2 and 3 swap into packet corner order, as packetCorners does for whole
            // polygons.
            const std::array<std::uint8_t, 4> gpuOrder{points[0], points[1], points[3], points[2]};
            engine.link({engine.child(i), ((sum >> 2) & 0xFFFC) + cpu.r(MeshCpu::kDepthColumn)},
                        engine.format().quadTag, gpuOrder);
        } else {
            // A triangle averages instead through AVSZ3 on its depths loaded into SZ1..SZ3, and
            // its OTZ is scaled by 4.
            loadQuarterDepths(cpu, engine, points);
            cpu.gteOp(MeshCpu::kAvsz3);
            const std::uint32_t entry = 4 * cpu.gteRead(MeshCpu::kOtz) + cpu.r(MeshCpu::kDepthColumn);
            engine.link({engine.child(i), entry}, engine.format().triangleTag, points);
        }
    }
    cpu.r(MeshCpu::kThreshold) = static_cast<std::uint32_t>(cpu.lh(f + kThresholdCopy));
    cpu.r(MeshCpu::kQuarterLimit) = static_cast<std::uint32_t>(cpu.lh(f + kLimitCopy));
    cpu.r(MeshCpu::kResult) = 1;
}

void split(MeshCpu& cpu, SplitEngine& engine, bool quad) {
    engine.saveFrame();
    const std::uint32_t f = engine.frame();
    std::vector<std::uint32_t> values;
    SplitEngine::ScreenCentre centre{};
    if (quad) {
        projectQuadMiddles(cpu, engine);
        // Screen words are listed midpoints first, then corners. A quad's centre fills both halves
        // of ScreenCentre, and a triangle pairs centre 6 with midpoint 5.
        for (const unsigned p : {4u, 7u, 5u, 6u, 0u, 1u, 2u, 3u}) {
            values.push_back(engine.screenOf(p));
        }
        centre = {engine.screenOf(8), engine.screenOf(8)};
    } else {
        projectTriangleMiddles(cpu, engine);
        for (const unsigned p : {3u, 5u, 4u, 0u, 1u, 2u}) {
            values.push_back(engine.screenOf(p));
        }
        centre = {engine.screenOf(6), engine.screenOf(5)};
    }
    // When shownAxes reports 3, the mask is 0xFFFF without examining the points; otherwise
    // storeScreenMask builds it from values.
    if (engine.shownAxes(centre) == 3) {
        cpu.sw(f + SplitEngine::kScreenMask, 0xFFFF);
    } else {
        engine.storeScreenMask(centre, values);
    }
    if (!engine.settleChildren()) {
        engine.leave();
        return;
    }
    if (engine.fan()) {
        // The return register is saved around the band calls and restored after them; a triangle
        // releases its spare slot before its bands.
        const std::uint32_t ret = cpu.r(MeshCpu::kReturn);
        if (quad) {
            for (unsigned i = 0; i < kQuadBands.size(); ++i) {
                engine.band(i, kQuadBands[i]);
            }
        } else {
            engine.releaseSpare();
            for (unsigned i = 0; i < kTriangleBands.size(); ++i) {
                engine.band(i, kTriangleBands[i]);
            }
        }
        cpu.r(MeshCpu::kReturn) = ret;
        cpu.r(MeshCpu::kResult) = 1;
    } else {
        quarter(cpu, engine,
                quad ? std::span<const Quarter>(kQuadQuarters) : std::span<const Quarter>(kTriangleQuarters), quad);
    }
    engine.leave();
}

struct Attributes {
    std::array<std::uint32_t, 9> colour{};
    std::array<std::uint32_t, 9> uv{};
    std::uint32_t command = 0;
    std::uint32_t clut = 0;
    std::uint32_t page = 0;
};

// The parent's corner attributes in packet corner order, and their middles
// at the given pairs of ends.
Attributes readParent(MeshCpu& cpu, const SplitFormat& format, std::uint32_t parent, unsigned corners,
                      std::span<const std::pair<unsigned, unsigned>> middles) {
    const std::uint32_t s = format.stride;
    Attributes a;
    // The command byte comes from the first corner's colour word, and kColourMask then strips that
    // top byte from each colour.
    a.command = cpu.lw(parent + 4) & 0xFF000000;
    for (unsigned i = 0; i < corners; ++i) {
        a.colour[i] = cpu.lw(parent + 4 + i * s) & kColourMask;
        if (format.textured()) {
            a.uv[i] = cpu.lhu(parent + 12 + i * s);
        }
    }
    if (format.textured()) {
        // clut is the upper half of the first texture word and page the upper half of the second;
        // each corner's own uv is a lower half.
        a.clut = cpu.lw(parent + 12) & 0xFFFF0000;
        a.page = cpu.lw(parent + 12 + s) & 0xFFFF0000;
    }
    // Middles are appended in order after the corners, so a later pair can name an earlier middle:
    // the triangle's pair {2, 3} averages corner 2 with the 0-1 middle.
    for (unsigned m = 0; m < middles.size(); ++m) {
        const auto [x, y] = middles[m];
        a.colour[corners + m] = colourMean(a.colour[x], a.colour[y]);
        a.uv[corners + m] = uvMiddle(a.uv[x], a.uv[y]);
    }
    return a;
}

void fillChild(MeshCpu& cpu, const SplitFormat& format, const Attributes& a, std::uint32_t command, std::uint32_t child,
               std::span<const std::uint8_t> points) {
    const std::uint32_t s = format.stride;
    // Only the first colour word carries the command byte, in the top byte the masked colours
    // leave free.
    cpu.sw(child + 4, a.colour[points[0]] + command);
    for (unsigned i = 1; i < points.size(); ++i) {
        cpu.sw(child + 4 + i * s, a.colour[points[i]]);
    }
    if (!format.textured()) {
        return;
    }
    // The first two texture words carry clut and page in their upper halves; later corners write
    // only the uv halfword.
    cpu.sw(child + 12, a.uv[points[0]] + a.clut);
    cpu.sw(child + 12 + s, a.uv[points[1]] + a.page);
    for (unsigned i = 2; i < points.size(); ++i) {
        cpu.sh(child + 12 + i * s, a.uv[points[i]]);
    }
}

void storeCarries(MeshCpu& cpu, std::uint32_t first, std::span<const std::uint32_t> carries) {
    for (unsigned i = 0; i < carries.size(); ++i) {
        cpu.sh(first + 4 * i, carries[i] & kCarryMask);
    }
}

}  // namespace

std::uint32_t middleOf(std::uint32_t a, std::uint32_t b) {
    // Bits 0 and 16 are cleared so the lower half's carry can land only in bit 16, which the shift
    // then drops from the upper half.
    const std::uint32_t sum = (a & 0xFFFEFFFE) + (b & 0xFFFEFFFE);
    // Bit 15 of the sum replaces the bit shifted down from the upper half, so the lower half
    // halves as a signed 16-bit value: 0xFFFC and 0x0002 sum to 0xFFFE, which gives 0xFFFF, or -1.
    return (MeshCpu::sra(sum, 1) & ~0x8000u) | (sum & 0x8000);
}

std::uint32_t uvMiddle(std::uint32_t a, std::uint32_t b) {
    // For example, 0x0403 and 0x0201 keep their shared low bit 0x0001 and average their upper bits
    // to 0x0300, giving 0x0301.
    return (a & b & 0x101) | ((((a & 0xFEFE) + (b & 0xFEFE)) >> 1) & 0xFEFE);
}

void splitQuad(MeshCpu& cpu, PacketKind kind) {
    QuadSplit engine(cpu, kind == PacketKind::textured ? kTexturedQuad : kPlainQuad);
    split(cpu, engine, true);
}

void splitTriangle(MeshCpu& cpu, PacketKind kind) {
    TriangleSplit engine(cpu, kind == PacketKind::textured ? kTexturedTriangle : kPlainTriangle);
    split(cpu, engine, false);
}

void splitQuadAttributes(MeshCpu& cpu, const SplitFormat& format, SplitLayout layout, SplitOrigin origin,
                         std::uint32_t parent, std::span<const std::uint32_t> children0,
                         std::span<const std::uint32_t> children1) {
    const bool fan = layout == SplitLayout::fan;
    // The spill register is saved for quarters and for fresh fans, but not for fans of another
    // origin.
    if (!fan || origin == SplitOrigin::fresh) {
        cpu.sw(guest::kSpareRegister, cpu.r(MeshCpu::kSpilled));
    }
    static constexpr std::array<std::pair<unsigned, unsigned>, 5> kMiddles{{{0, 1}, {0, 2}, {1, 3}, {2, 3}, {1, 2}}};
    const Attributes a = readParent(cpu, format, parent, 4, kMiddles);
    if (format.textured()) {
        // Five ANDed uv pairs: quarters store the last four, a fresh fan stores the first four,
        // and other fans store none.
        const std::array<std::uint32_t, 5> carries{a.uv[0] & a.uv[1], a.uv[1] & a.uv[3], a.uv[0] & a.uv[2],
                                                   a.uv[2] & a.uv[3], a.uv[1] & a.uv[2]};
        if (!fan) {
            storeCarries(cpu, guest::kQuarterCarries, std::span(carries).subspan(1));
        } else if (origin == SplitOrigin::fresh) {
            storeCarries(cpu, guest::kFanCarries, std::span(carries).first(4));
        }
    }
    const auto& lists = fan ? kFan : kQuarters;
    // Both spans take the lists by position, so children0[i] and children1[i] get the same points.
    for (const auto children : {children0, children1}) {
        for (unsigned i = 0; i < children.size(); ++i) {
            fillChild(cpu, format, a, a.command, children[i], lists[i]);
        }
    }
    // Values are left in kV1 and kStack. Textured packets leave corner 2's uv with its low bits
    // cleared, then the 2-3 uv middle for a fan or page plus the centre uv for quarters. Plain
    // packets leave colour 3 and the 1-3 colour middle.
    if (format.textured()) {
        cpu.r(MeshCpu::kV1) = a.uv[2] & 0xFEFE;
        cpu.r(MeshCpu::kStack) = fan ? uvMiddle(a.uv[2], a.uv[3]) : a.page + a.uv[8];
    } else {
        cpu.r(MeshCpu::kV1) = a.colour[3];
        cpu.r(MeshCpu::kStack) = a.colour[6];
    }
}

void splitTriangleAttributes(MeshCpu& cpu, const SplitFormat& format, SplitLayout layout, SplitOrigin,
                             std::uint32_t parent, std::span<const std::uint32_t> children0,
                             std::span<const std::uint32_t> children1) {
    const bool fan = layout == SplitLayout::fan;
    cpu.sw(guest::kSpareRegister, cpu.r(MeshCpu::kSpilled));
    static constexpr std::array<std::pair<unsigned, unsigned>, 4> kMiddles{{{0, 1}, {1, 2}, {2, 0}, {2, 3}}};
    const Attributes a = readParent(cpu, format, parent, 3, kMiddles);
    if (format.textured()) {
        if (fan) {
            const std::array<std::uint32_t, 3> carries{a.uv[0] & a.uv[1], a.uv[0] & a.uv[2], a.uv[1] & a.uv[2]};
            storeCarries(cpu, guest::kFanCarries, carries);
        } else {
            const std::array<std::uint32_t, 2> carries{a.uv[1] & a.uv[2], a.uv[0] & a.uv[2]};
            storeCarries(cpu, guest::kQuarterCarries, carries);
        }
    }
    // The AND and OR together set bit 27 of the command for fan children; quarters keep the
    // parent's command.
    const std::uint32_t command = fan ? (a.command & 0xF7000000) | 0x08000000 : a.command;
    for (const auto children : {children0, children1}) {
        for (unsigned i = 0; i < children.size(); ++i) {
            // A fan fills at most three children per span, each with a four-point list; quarters
            // use the first three points of each row.
            if (fan && i < kTriangleFan.size()) {
                fillChild(cpu, format, a, command, children[i], kTriangleFan[i]);
            } else if (!fan) {
                fillChild(cpu, format, a, command, children[i], std::span(kTriangleQuarterPoints[i]).first(3));
            }
        }
    }
}

}  // namespace vlm
