// Milliseconds the record renderer takes per frame on this machine's GPU
// driver, at internal scales 1, 2 and 3, for a frame record of 5k primitives
// of a title's mix over a seeded image: planning, recording and the GPU's
// run up to its fence. With the work one frame asks of the GPU and the
// memory of the main plane per scale.

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

#include "psx/gpu/plan/RecordPlanner.h"
#include "psx/render/RecordRasterizer.h"
#include "psx/render/RenderDevice.h"
#include "record_plan/TitleMixRecord.h"
#include "support/display.h"

namespace {

constexpr int kPrimitives = 5000;
constexpr int kRounds = 5;
constexpr int kVramHalfwords = 1024 * 512;
constexpr double kGoalMs = 500.0;

double nowMs() {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// Colour textures (A, read copy, B, D) at 2 bytes per texel, and the
// depth-stencil texture at 4 when the plane has one.
double planeMegabytes(const psx::render::RecordRasterizer::Plane& plane) {
    const double texels = static_cast<double>(plane.textureSize().width) * plane.textureSize().height;
    const double bytes = texels * (4 * 2 + (plane.depthStencil != nullptr ? 4 : 0));
    return bytes / (1024.0 * 1024.0);
}

psx::render::GpuWork minus(const psx::render::GpuWork& after, const psx::render::GpuWork& before) {
    return {after.draws - before.draws,           after.binds - before.binds,
            after.passes - before.passes,         after.copies - before.copies,
            after.triangles - before.triangles,   after.pixels - before.pixels,
            after.copyPixels - before.copyPixels, after.uploadBytes - before.uploadBytes};
}

}  // namespace

int main(int argc, char** argv) {
    testsupport::needDisplay("record_raster_bench", argv);
    (void)argc;
    psx::render::RenderDevice device;
    device.bringUp();
    psx::render::RecordRasterizer rasterizer(device);
    rasterizer.setCountPixels(true);
    psx::gpu::RecordPlanner planner;
    psx::gpu::RecordPlanner seeder;
    const psx::present::FrameRecord record = record_bench::makeRecord(kPrimitives);
    const std::vector<std::uint16_t> vram(kVramHalfwords, 0x4210);

    std::printf("record renderer, %dk primitives, median of %d frames (goal: scale 2 under %.0f ms)\n",
                kPrimitives / 1000, kRounds, kGoalMs);
    for (const int scale : {1, 2, 3}) {
        rasterizer.ensureImage(scale);
        SDL_GPUCommandBuffer* commands = device.acquire();
        rasterizer.execute(commands, seeder.planVramUpload(vram, scale, {}), false);
        device.submitAndWait(commands, "bench seed");
        std::vector<double> frames;
        psx::render::GpuWork work{};
        for (int round = 0; round <= kRounds; ++round) {
            const psx::render::GpuWork before = rasterizer.work();
            const double start = nowMs();
            commands = device.acquire();
            rasterizer.execute(commands, planner.plan(record, scale, {}, std::nullopt, false, nullptr), false);
            if (!device.submitAndWait(commands, "bench frame")) {
                std::printf("scale %d: the GPU did not finish the frame\n", scale);
                return 1;
            }
            // The first frame grows the buffers and is left out.
            if (round > 0) {
                frames.push_back(nowMs() - start);
            }
            work = minus(rasterizer.work(), before);
        }
        std::sort(frames.begin(), frames.end());
        std::printf("scale %d: %8.1f ms per frame (best %.1f)  plane %.0f MB\n", scale, frames[frames.size() / 2],
                    frames.front(), planeMegabytes(rasterizer.plane(0)));
        std::printf(
            "  draws %llu binds %llu passes %llu copies %llu triangles %llu pixels %llu copy-pixels %llu "
            "upload-bytes %llu\n",
            static_cast<unsigned long long>(work.draws), static_cast<unsigned long long>(work.binds),
            static_cast<unsigned long long>(work.passes), static_cast<unsigned long long>(work.copies),
            static_cast<unsigned long long>(work.triangles), static_cast<unsigned long long>(work.pixels),
            static_cast<unsigned long long>(work.copyPixels), static_cast<unsigned long long>(work.uploadBytes));
    }
    return 0;
}
