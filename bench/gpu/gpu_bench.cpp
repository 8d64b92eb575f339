// Fill rate of the GPU model's rasterizer (flat, Gouraud and 4-bit textured
// triangles) and the GP0 words per second the GPU device takes in a frame
// of small primitives, as a title's frame sends them. The model draws on its
// own thread (inline when the process may run on one CPU only, as under
// `taskset -c 0`): every timed round ends by waiting for the drawing it
// caused.
// The frame's CPU time over all the process's threads is printed beside its
// clock time: unlike the clock, a loaded machine changes it little, and on
// one CPU it shows what handing work to the drawing thread costs.
#include <time.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "kit/gpu/gpu.h"
#include "psx/gpu/device/GpuDevice.h"

namespace {

constexpr int kRounds = 5;
constexpr int kWarmFrames = 8;
// A right triangle with legs of 256: rows 0-255 hold 256 - y pixels each.
constexpr double kTrianglePixels = 256.0 * 257.0 / 2.0;

std::uint32_t xy(int x, int y) { return static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x); }

double processCpuSeconds() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) * 1e-9;
}

struct Round {
    double seconds = 1e9;
    double cpuSeconds = 1e9;
};

// The best of several rounds of `body`: clock and CPU time apart.
template <class Body>
Round bestRound(Body&& body) {
    Round best;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const double cpuStart = processCpuSeconds();
        body();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best.seconds = std::min(best.seconds, elapsed.count());
        best.cpuSeconds = std::min(best.cpuSeconds, processCpuSeconds() - cpuStart);
    }
    return best;
}

// The best of several rounds of `body`, in seconds.
template <class Body>
double bestSeconds(Body&& body) {
    return bestRound(body).seconds;
}

double megapixelsPerSecond(psx::gpu::GpuDevice& device, const std::vector<std::uint32_t>& triangle) {
    constexpr int kTriangles = 400;
    const double seconds = bestSeconds([&] {
        for (int i = 0; i < kTriangles; ++i) {
            for (std::uint32_t word : triangle) {
                device.gp0(word, {});
            }
        }
        device.vram();
    });
    return kTriangles * kTrianglePixels / seconds / 1e6;
}

// 100,000 words of small primitives, about what a title's busy frame sends:
// a draw mode, a Gouraud textured triangle, a flat quad and a 4x4 textured
// sprite per group of 19 words, some 60 pixels a group (about four 320x240
// screens a frame).
std::vector<std::uint32_t> frameOfSmallPrimitives() {
    std::vector<std::uint32_t> words;
    for (int n = 0; words.size() < 100'000; ++n) {
        const int x = (n * 37) % 600;
        const int y = (n * 53) % 460;
        const std::vector<std::uint32_t> group = {
            0xE1000208,        0x34808080,   xy(x, y),      0x7FC00000, 0x00406080,    xy(x + 8, y),  0x00080010,
            0x00208040,        xy(x, y + 6), 0x00001000,    0x28203040, xy(x + 20, y), xy(x + 25, y), xy(x + 20, y + 4),
            xy(x + 25, y + 4), 0x64808080,   xy(x + 40, y), 0x7FC00000, 0x00040004,
        };
        words.insert(words.end(), group.begin(), group.end());
    }
    words.resize(100'000);
    return words;
}

// A 4-bit texture of varied texels at page (512, 0) and a CLUT with no
// transparent entry at (0, 511), so every pixel is written.
void loadTexture(psx::gpu::GpuDevice& device) {
    std::vector<std::uint16_t> texels(64 * 256);
    for (std::size_t i = 0; i < texels.size(); ++i) {
        texels[i] = static_cast<std::uint16_t>(0x9ABC + i * 0x1111);
    }
    device.loadImage({512, 0, 64, 256}, texels, 0);
    std::vector<std::uint16_t> clut(16);
    for (std::size_t i = 0; i < clut.size(); ++i) {
        clut[i] = static_cast<std::uint16_t>(0x0421 * (i + 1));
    }
    device.loadImage({0, 511, 16, 1}, clut, 0);
}

}  // namespace

int main() {
    psx::gpu::GpuDevice device;
    for (std::uint32_t word : {0xE3000000u, 0xE4000000u | 511 << 10 | 1023, 0xE5000000u, 0xE1000208u}) {
        device.gp0(word, {});
    }
    loadTexture(device);
    const double flat = megapixelsPerSecond(device, {0x20406080, xy(0, 0), xy(256, 0), xy(0, 256)});
    const double gouraud =
        megapixelsPerSecond(device, {0x30FF0000, xy(0, 0), 0x0000FF00, xy(256, 0), 0x00FF0000, xy(0, 256)});
    const double textured =
        megapixelsPerSecond(device, {0x24808080, xy(0, 0), 0x7FC00000, xy(256, 0), 0x000800FF, xy(0, 256), 0x0000FF00});

    // Each frame is sealed as the presenter seals it, so rounds do not pile
    // their entries into one ever-growing record; frames as a running title
    // sends them, after the first few have settled the record's storage.
    const std::vector<std::uint32_t> frame = frameOfSmallPrimitives();
    psx::present::FrameRecord sealed;
    const auto drawFrame = [&] {
        for (std::uint32_t word : frame) {
            device.gp0(word, {});
        }
        device.sealRecord(sealed);
        device.vram();
    };
    for (int warm = 0; warm < kWarmFrames; ++warm) {
        drawFrame();
    }
    const Round frameRound = bestRound(drawFrame);
    const double frameSeconds = frameRound.seconds;

    constexpr int kRegisterWords = 1'000'000;
    const double registerSeconds = bestSeconds([&] {
        for (int i = 0; i < kRegisterWords; ++i) {
            device.gp0(0xE5000000, {});
        }
    });

    std::printf("gpu fill rate, flat triangles:           %7.1f M pixels/s\n", flat);
    std::printf("gpu fill rate, Gouraud triangles:        %7.1f M pixels/s\n", gouraud);
    std::printf("gpu fill rate, 4-bit textured triangles: %7.1f M pixels/s (goal 30)\n", textured);
    std::printf(
        "gpu device, 100k-word frame:             %7.1f M GP0 words/s (goal 30, 15 on one CPU), %.2f ms a frame\n",
        frame.size() / frameSeconds / 1e6, frameSeconds * 1e3);
    std::printf("gpu device, 100k-word frame's CPU time:  %7.2f ms over all threads\n", frameRound.cpuSeconds * 1e3);
    std::printf("gpu device, register words alone:        %7.1f M GP0 words/s\n",
                kRegisterWords / registerSeconds / 1e6);
    return 0;
}
