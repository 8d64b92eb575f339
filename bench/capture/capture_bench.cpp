// GP0 words per second through the GPU device and its record tap for a
// frame of 100,000 words of small primitives as a title sends them, each
// frame sealed into a record as the presenter does, and its drawing (which
// the GPU model does on its own thread) waited for.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "psx/gpu/device/GpuDevice.h"

namespace {

constexpr int kRounds = 7;
constexpr std::size_t kFrameWords = 100'000;
constexpr std::uint32_t kFrameAddress = 0x80100000;

std::uint32_t xy(int x, int y) { return static_cast<std::uint32_t>(y) << 16 | static_cast<std::uint32_t>(x); }

// Groups of 19 words: a draw mode, a Gouraud textured triangle, a flat quad
// and a 4x4 textured sprite, spread over a 320x240 buffer; the texture
// page (640, 256) and the CLUT (0, 480) lie outside it, so no primitive
// samples what the frame drew.
std::vector<std::uint32_t> frameOfSmallPrimitives() {
    constexpr std::uint32_t kClut = (480u << 6) << 16;
    constexpr std::uint32_t kPage = 0x1Au << 16;
    std::vector<std::uint32_t> words;
    for (int n = 0; words.size() < kFrameWords; ++n) {
        const int x = (n * 37) % 280;
        const int y = (n * 53) % 220;
        const std::vector<std::uint32_t> group = {
            0xE100001A,        0x34808080,   xy(x, y),      kClut,      0x00406080,    xy(x + 8, y),  kPage | 0x0010,
            0x00208040,        xy(x, y + 6), 0x00001000,    0x28203040, xy(x + 20, y), xy(x + 25, y), xy(x + 20, y + 4),
            xy(x + 25, y + 4), 0x64808080,   xy(x + 10, y), kClut,      0x00040004,
        };
        words.insert(words.end(), group.begin(), group.end());
    }
    words.resize(kFrameWords);
    return words;
}

}  // namespace

int main() {
    psx::gpu::GpuDevice device;
    for (std::uint32_t word : {0xE3000000u, 0xE4000000u | 239 << 10 | 319, 0xE5000000u}) {
        device.gp0(word, {});
    }
    const std::vector<std::uint32_t> frame = frameOfSmallPrimitives();
    psx::present::FrameRecord sealed;
    std::size_t entries = 0;
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        std::uint32_t address = kFrameAddress;
        for (std::uint32_t word : frame) {
            device.gp0(word, {address, 0, 0, std::nullopt});
            address += 4;
        }
        device.sealRecord(sealed);
        device.vram();
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
        entries = sealed.entries.size();
    }
    std::printf(
        "gpu device and record tap, 100k-word frame: %6.1f M GP0 words/s (goal 15), %.2f ms a frame, %zu "
        "entries, record %s\n",
        frame.size() / best / 1e6, best * 1e3, entries, sealed.complete ? "complete" : "incomplete");
    return 0;
}
