#pragma once

#include <array>
#include <cstdint>
#include <span>

#include "game/render/MeshCpu.h"
#include "game/render/SlotRelease.h"

namespace vlm {

// A point of a split frame: a corner of the polygon, an edge midpoint or the
// centre, with where the frame keeps its depth, screen word and vertex.
struct SplitPoint {
    std::uint32_t depth = 0;
    std::uint32_t screen = 0;
    std::uint32_t vertex = 0;
    bool corner = false;  // corners keep a halfword depth and a vertex pointer
};

using Subdivider = void (*)(MeshCpu&);

// One shape and packet kind of the split routines: its subdivider, packet
// layout and the guest return sites of its emulated calls, one per child.
struct SplitFormat {
    PacketKind kind = PacketKind::textured;
    Subdivider subdivide = nullptr;
    std::uint32_t stride = 0;
    std::uint32_t quadTag = 0;
    std::uint32_t triangleTag = 0;
    std::array<std::uint32_t, 4> subdivideSites{};
    std::array<std::uint32_t, 4> releaseWholeSites{};
    std::array<std::uint32_t, 4> cullQuarterSites{};
    std::array<std::uint32_t, 4> bandSites{};
    std::uint32_t spareSite = 0;  // triangles: the fourth child a fan leaves unused

    bool textured() const { return kind == PacketKind::textured; }
};

// A band of a fan: its points (corner a, centre, corner b, the midpoint of
// a-b), its quad and triangle forms, its screen mask and the edge bit that
// makes it a quad.
struct Band {
    std::array<std::uint8_t, 4> points{};
    std::array<std::uint8_t, 4> quadForm{};
    std::array<std::uint8_t, 3> triangleForm{};
    std::uint32_t mask = 0;
    std::uint32_t edgeBit = 0;
};

enum class SplitLayout : std::uint8_t {
    quarters = 0,
    fan = 1
};

enum class SplitOrigin : std::uint8_t {
    fresh = 0,   // both pools' child packets are written
    adopted = 1  // only the pool-0 packets are rewritten
};

// The machinery the quad and triangle split ports share: child slots, the
// fan or quarters decision, screen masks, bands and links, on one 144-byte
// scratchpad frame per nesting level, leaving every frame word as the
// guest's split routines leave it.
class SplitEngine {
public:
    // A child's packet (low word) and its depth-table entry (high word).
    struct ChildLink {
        std::uint32_t packet = 0;
        std::uint32_t entry = 0;
    };
    // The column direction in the low word's x half, the row direction in the
    // high word's sign.
    struct ScreenCentre {
        std::uint32_t column = 0;
        std::uint32_t row = 0;
    };

    static constexpr std::uint32_t kFrameBytes = 144;
    static constexpr std::uint32_t kScreenMask = 100;

    SplitEngine(MeshCpu& cpu, const SplitFormat& format, std::span<const SplitPoint> points, unsigned corners);
    virtual ~SplitEngine() = default;
    SplitEngine(const SplitEngine&) = delete;
    SplitEngine& operator=(const SplitEngine&) = delete;

    void saveFrame();
    void leave();
    std::uint32_t shownAxes(ScreenCentre centre) const;
    void storeScreenMask(ScreenCentre centre, std::span<const std::uint32_t> values);
    bool visible(std::uint32_t mask) const;
    std::uint32_t depth(unsigned point) const;
    std::uint32_t vertexOf(unsigned point) const;
    std::uint32_t screenOf(unsigned point) const;
    bool settleChildren();
    bool fan() const { return fan_; }
    void band(unsigned i, const Band& band);
    void cullQuarter(unsigned i);
    void releaseWhole(unsigned i);
    void releaseSpare();
    bool subdivideChild(unsigned i, std::span<const std::uint8_t> points);
    void link(ChildLink child, std::uint32_t tag, std::span<const std::uint8_t> points);
    std::uint32_t& child(unsigned i) { return cpu_.r(MeshCpu::kChildren + (i < 3 ? i : 3)); }
    std::uint32_t frame() { return cpu_.r(MeshCpu::kFrame); }
    const SplitFormat& format() const { return format_; }

protected:
    virtual void splitAttributes(SplitLayout layout, SplitOrigin origin, std::uint32_t parent,
                                 std::span<const std::uint32_t> children0,
                                 std::span<const std::uint32_t> children1) = 0;
    MeshCpu& cpu() { return cpu_; }

private:
    void adoptChildren();
    void release(std::uint32_t node, std::uint32_t site);
    void swapLastCorners(std::uint32_t packet);
    void releaseMarked(unsigned i, std::uint32_t site);
    std::uint32_t secondChildOffset() const { return 8 + format_.stride; }

    const SplitFormat& format_;
    MeshCpu& cpu_;
    std::span<const SplitPoint> points_;
    unsigned corners_;
    std::uint32_t fullMask_;
    bool fan_ = false;
};

}  // namespace vlm
