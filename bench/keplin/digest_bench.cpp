// SHA-256 throughput over a 2 MiB buffer, the size of guest RAM: the cost of
// identifying a code image or a memory card. Shown for the code the
// processor gets (its SHA extensions when it has them) and for the portable
// code.
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <vector>

#include "keplin/content.h"

namespace {

template <class Digest>
double best_seconds(const std::vector<std::uint8_t>& buffer, Digest digest) {
    double best = 1e9;
    for (int round = 0; round < 32; ++round) {
        const auto start = std::chrono::steady_clock::now();
        const auto result = digest(buffer);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
        asm volatile("" : : "r"(result.data()) : "memory");
        best = std::min(best, elapsed.count());
    }
    return best;
}

void report(const char* name, double seconds) {
    std::printf("sha256 over 2 MiB, %s: %.3f ms, %.0f MiB/s (best of 32)\n", name, seconds * 1e3, 2.0 / seconds);
}

}  // namespace

int main() {
    constexpr std::size_t kBytes = 2 * 1024 * 1024;
    std::vector<std::uint8_t> buffer(kBytes);
    for (std::size_t i = 0; i < kBytes; ++i) {
        buffer[i] = static_cast<std::uint8_t>(i * 2654435761u >> 24);
    }

    report("as dispatched", best_seconds(buffer, [](const auto& b) { return keplin::content::sha256(b); }));
    report("portable", best_seconds(buffer, [](const auto& b) { return keplin::content::detail::sha256_portable(b); }));
    return 0;
}
