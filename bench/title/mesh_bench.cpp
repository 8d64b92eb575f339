// What the native mesh drawers cost per polygon on the stub title: a plan
// (with the static drawer's dry run) and a run of a 64-polygon static mesh,
// drawn whole and with near polygons split, and of a 64-polygon rigid mesh;
// and the bytes each plan copies. Goal: plan + run under 1 us per polygon.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>

#include "game/render/RigidMeshDrawer.h"
#include "game/render/StaticMeshDrawer.h"
#include "vlm/mesh_fixture.h"

namespace {

constexpr int kRounds = 5;
constexpr int kCallsPerRound = 200;
constexpr unsigned kSide = 8;
// 8 × 8 quads: 64 polygons over a 9 × 9 grid of vertices.
constexpr unsigned kPolygons = kSide * kSide;

// The times start at 1e18 so the first round's value always replaces them under std::min;
// planBytes holds whatever the last plan call copied.
struct Figures {
    double planUs = 1e18;
    double runUs = 1e18;
    std::uint64_t planBytes = 0;
};

// A grid of plain quads facing the camera at one depth.
void writeGrid(meshtest::MeshWorld& world, std::int16_t z) {
    // Vertices sit 10 units apart, with x and y from 0 to 80, all at depth z and all with the same
    // 0x4210 value.
    std::vector<meshtest::Vertex> vertices;
    for (unsigned y = 0; y <= kSide; ++y) {
        for (unsigned x = 0; x <= kSide; ++x) {
            vertices.push_back({static_cast<std::int16_t>(x * 10), static_cast<std::int16_t>(y * 10), z, 0x4210});
        }
    }
    std::vector<meshtest::Primitive> quads;
    for (unsigned y = 0; y < kSide; ++y) {
        for (unsigned x = 0; x < kSide; ++x) {
            // A row-major index into the 9-wide vertex grid; the largest, 8 × 9 + 8 = 80, fits the
            // uint8_t.
            const auto at = [&](unsigned dx, unsigned dy) {
                return static_cast<std::uint8_t>((y + dy) * (kSide + 1) + x + dx);
            };
            // Corners go top-left, bottom-left, bottom-right, top-right; the first quad uses
            // vertices 0, 9, 10 and 1.
            quads.push_back({{at(0, 0), at(0, 1), at(1, 1), at(1, 0)}});
        }
    }
    world.writeMesh(vertices, {{0x10, quads}});
}

template <typename Plan, typename Run>
Figures measure(Plan plan, Run run) {
    Figures figures;
    for (int round = 0; round < kRounds; ++round) {
        auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCallsPerRound; ++i) {
            figures.planBytes = plan();
        }
        std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        figures.planUs = std::min(figures.planUs, elapsed.count() / (kCallsPerRound * kPolygons));
        start = std::chrono::steady_clock::now();
        for (int i = 0; i < kCallsPerRound; ++i) {
            run();
        }
        elapsed = std::chrono::steady_clock::now() - start;
        figures.runUs = std::min(figures.runUs, elapsed.count() / (kCallsPerRound * kPolygons));
    }
    return figures;
}

// A plan that yields nothing ends the bench with status 1; otherwise the bytes copied are the sum
// of every range's size.
std::uint64_t bytesOf(const std::optional<vlm::MeshDrawInputs>& inputs) {
    if (!inputs) {
        std::fprintf(stderr, "the bench mesh was not planned\n");
        std::exit(1);
    }
    std::uint64_t bytes = 0;
    for (const vlm::MemoryRange& range : inputs->ranges) {
        bytes += range.size;
    }
    return bytes;
}

Figures staticMesh(std::int16_t z, std::uint32_t a1) {
    vlmtest::StubMachine m;
    meshtest::MeshWorld world(m.core());
    world.preparePools(kPolygons * 8);
    world.w32(0x800A12F8, meshtest::kDepthTable);
    world.w32(0x800A135C, 0x1000);
    world.w32(0x800A11CC, meshtest::kSlotIndexes);
    writeGrid(world, z);
    const psx::present::EmitMemory memory{m.core()};
    // Members not named here, such as a2, take their default initializers.
    const vlm::MeshDrawCall call{.routine = 0x800100E4, .a0 = meshtest::kMesh, .a1 = a1, .a3 = meshtest::kNearRecord};
    vlm::StaticMeshDrawer::run(memory, call);  // every polygon owns its slots from here on
    // The plan lambda returns the plan's byte count so that measure can keep it.
    return measure([&] { return bytesOf(vlm::StaticMeshDrawer::plan(memory, call)); },
                   [&] { vlm::StaticMeshDrawer::run(memory, call); });
}

Figures rigidMesh() {
    vlmtest::StubMachine m;
    meshtest::MeshWorld world(m.core());
    world.preparePools(kPolygons);
    world.w32(0x800A1108, meshtest::kDepthTable);
    world.w32(0x800A1184, 0x1000);
    world.w32(0x800A11CC, meshtest::kSlotIndexes);
    writeGrid(world, static_cast<std::int16_t>(meshtest::kProjection));
    const psx::present::EmitMemory memory{m.core()};
    // Here a1 is left at its default, while a2 carries the ordering table.
    const vlm::MeshDrawCall call{
        .routine = 0x80017FF8, .a0 = meshtest::kMesh, .a2 = meshtest::kOrderingTable, .a3 = meshtest::kNearRecord};
    // One untimed run before measuring, as for the static mesh.
    vlm::RigidMeshDrawer::run(memory, call);
    return measure([&] { return bytesOf(vlm::RigidMeshDrawer::plan(memory, call)); },
                   [&] { vlm::RigidMeshDrawer::run(memory, call); });
}

void print(const char* name, const Figures& f) {
    std::printf("  %-28s plan %6.3f us  run %6.3f us  together %6.3f us per polygon; plan copies %llu bytes\n", name,
                f.planUs, f.runUs, f.planUs + f.runUs, static_cast<unsigned long long>(f.planBytes));
}

}  // namespace

int main() {
    std::printf("native mesh drawers, %u polygons a call (goal: plan + run under 1 us per polygon)\n", kPolygons);
    // The whole case puts the grid at kProjection with a1 0; the split case puts it at depth 100
    // with a1 38.
    print("static, drawn whole", staticMesh(static_cast<std::int16_t>(meshtest::kProjection), 0));
    print("static, near polygons split", staticMesh(100, 38));
    print("rigid", rigidMesh());
    return 0;
}
