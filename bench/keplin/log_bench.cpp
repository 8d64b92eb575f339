// The cost of a debug message whose channel is off: the price every
// component pays for leaving its debug lines in hot paths.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "keplin/log.h"

namespace {

constexpr long kMessages = 50'000'000;
constexpr int kRounds = 5;

template <typename Body>
double nanosecondsPerMessage(Body body) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < kMessages; ++i) {
            body(i);
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / kMessages);
    }
    return best;
}

void measure(const char* situation) {
    static const keplin::Channel render{"render"};
    const std::string argument = "a string argument that is never formatted";
    const double handle = nanosecondsPerMessage(
        [&](long i) { keplin::debug(render, "frame {} {} {:08X}", i, argument, static_cast<unsigned>(i)); });
    const double name = nanosecondsPerMessage(
        [&](long i) { keplin::debug("render", "frame {} {} {:08X}", i, argument, static_cast<unsigned>(i)); });
    std::printf("disabled debug message, %s: %.2f ns with a Channel handle, %.2f ns by name (best of %d x %ld)\n",
                situation, handle, name, kRounds, kMessages);
}

}  // namespace

int main() {
    keplin::enable_channels("");
    measure("no channel enabled");
    keplin::enable_channels("pad,cdc,boot,session");
    measure("four other channels enabled");
    return 0;
}
