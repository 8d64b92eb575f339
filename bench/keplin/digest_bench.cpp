// SHA-256 throughput over a 2 MiB buffer, the size of guest RAM: the cost of
// identifying a code image or a memory card.
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "keplin/content.h"

int main() {
    constexpr std::size_t kBytes = 2 * 1024 * 1024;
    std::vector<std::uint8_t> buffer(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) buffer[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);

    constexpr int kRounds = 32;
    std::uint8_t sink = 0;
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        sink ^= keplin::content::sha256(buffer)[0];
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count());
    }
    std::printf("sha256 over 2 MiB: %.3f ms, %.1f MiB/s (best of %d, digest byte %02x)\n", best * 1e3, 2.0 / best,
                kRounds, sink);
    return 0;
}
