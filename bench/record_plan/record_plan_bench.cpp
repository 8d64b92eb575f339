// Milliseconds the record planner takes per frame record of 1k, 5k and 20k
// primitives at scale 1 and 4, with a title's mix: small Gouraud and
// textured triangles and quads, sprites, a few lines, fills and uploads.
// Times are the planning thread's CPU time, so a loaded machine's waits do
// not count.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <random>
#include <vector>

#include "psx/gpu/RecordPlanner.h"
#include "psx/present/FrameRecord.h"

namespace {

double threadMilliseconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

constexpr int kRounds = 7;

psx::present::FrameRecord makeRecord(int primitives) {
    psx::present::FrameRecord record;
    record.number = 1;
    std::mt19937 random(7);
    const auto pick = [&](int low, int high) { return std::uniform_int_distribution<int>(low, high)(random); };
    record.cluts.assign(256, 0x1234);
    record.uploads.assign(64 * 64, 0x4321);
    psx::present::RecordDrawState state;
    state.drawAreaX1 = 319;
    state.drawAreaY1 = 239;
    state.texPageX = 640;
    for (int i = 0; i < primitives; ++i) {
        if (i % 500 == 0) {
            psx::present::VramUpload upload;
            upload.x = 640 + 64 * ((i / 500) % 4);
            upload.width = 64;
            upload.height = 64;
            record.entries.push_back(upload);
            psx::present::VramFill fill;
            fill.width = 320;
            fill.height = 240;
            record.entries.push_back(fill);
        }
        psx::present::DrawPrimitive primitive;
        primitive.state = state;
        primitive.state.textureDepth = pick(0, 2);
        const int kind = pick(0, 9);
        const int x = pick(0, 300);
        const int y = pick(0, 220);
        primitive.textured = kind % 2 == 0;
        primitive.gouraud = kind % 3 == 0;
        primitive.semiTransparent = kind == 4;
        primitive.modulate = primitive.textured;
        primitive.clut = primitive.textured && primitive.state.textureDepth < 2 ? 0 : 0xFFFFFFFF;
        for (psx::present::RecordVertex& vertex : primitive.vertices) {
            vertex = {x + pick(0, 24),
                      y + pick(0, 24),
                      128,
                      90,
                      200,
                      static_cast<std::uint8_t>(pick(0, 63)),
                      static_cast<std::uint8_t>(pick(0, 63))};
            vertex.subX = static_cast<float>(pick(-4, 4)) / 8.0f;
            vertex.subY = static_cast<float>(pick(-4, 4)) / 8.0f;
        }
        if (kind < 6) {
            primitive.kind = 0;
            primitive.vertexCount = kind < 3 ? 3 : 4;
        } else if (kind < 9) {
            primitive.kind = 2;
            primitive.vertexCount = 1;
            primitive.width = pick(4, 32);
            primitive.height = pick(4, 32);
        } else {
            primitive.kind = 1;
            primitive.vertexCount = 2;
        }
        record.entries.push_back(primitive);
    }
    return record;
}

double bestMilliseconds(psx::gpu::RecordPlanner& planner, const psx::present::FrameRecord& record, int scale) {
    double best = 1e9;
    std::size_t quads = 0;
    for (int round = 0; round < kRounds; ++round) {
        const double start = threadMilliseconds();
        const psx::gpu::RecordRasterPlan& plan = planner.plan(record, scale, {}, std::nullopt, false, nullptr);
        best = std::min(best, threadMilliseconds() - start);
        quads = plan.quads[0].size();
    }
    std::printf("  %6zu quads", quads);
    return best;
}

}  // namespace

int main() {
    std::printf("record planner, best of %d (goal: 5k primitives under 4 ms at either scale)\n", kRounds);
    psx::gpu::RecordPlanner planner;
    for (const int primitives : {1000, 5000, 20000}) {
        const psx::present::FrameRecord record = makeRecord(primitives);
        for (const int scale : {1, 4}) {
            std::printf("%6d primitives at scale %d:", primitives, scale);
            const double ms = bestMilliseconds(planner, record, scale);
            std::printf("  %.3f ms per record\n", ms);
        }
    }
    return 0;
}
