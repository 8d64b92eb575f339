// The cost of a debug message whose channel is off: the price every
// component pays for leaving its debug lines in hot paths. Then the cost of a
// line that is written, up to the sink, and what it allocates once warm.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>

#include "frame/allocation_count.h"
#include "keplin/log.h"

namespace {

constexpr long kMessages = 50'000'000;
constexpr long kWrittenLines = 2'000'000;
constexpr int kRounds = 5;

template <typename Body>
double nanosecondsPerMessage(long messages, Body body) {
    double best = 1e9;
    for (int round = 0; round < kRounds; ++round) {
        const auto start = std::chrono::steady_clock::now();
        for (long i = 0; i < messages; ++i) {
            body(i);
        }
        const std::chrono::duration<double, std::nano> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / messages);
    }
    return best;
}

void measureDisabled(const char* situation) {
    static const keplin::Channel render{"render"};
    const std::string argument = "a string argument that is never formatted";
    const double handle = nanosecondsPerMessage(
        kMessages, [&](long i) { keplin::debug(render, "frame {} {} {:08X}", i, argument, static_cast<unsigned>(i)); });
    const double name = nanosecondsPerMessage(kMessages, [&](long i) {
        keplin::debug("render", "frame {} {} {:08X}", i, argument, static_cast<unsigned>(i));
    });
    std::printf("disabled debug message, %s: %.2f ns with a Channel handle, %.2f ns by name (best of %d x %ld)\n",
                situation, handle, name, kRounds, kMessages);
}

// A line as the owner journal writes one.
void writeLine(long i) {
    keplin::info("owners", "new row: screen {} reason {} writer 0x{:08X} ({} primitives)", i & 7, "moved",
                 static_cast<unsigned>(i * 2654435761u), i & 1023);
}

void measureWritten(const char* destination) {
    writeLine(0);
    const std::uint64_t before = bench::allocationCount();
    const double cost = nanosecondsPerMessage(kWrittenLines, writeLine);
    const double allocations = static_cast<double>(bench::allocationCount() - before) / (kRounds * kWrittenLines);
    std::printf("written info line, %s: %.1f ns, %.2f allocations a line (best of %d x %ld)\n", destination, cost,
                allocations, kRounds, kWrittenLines);
}

}  // namespace

int main() {
    keplin::enable_channels("");
    measureDisabled("no channel enabled");
    keplin::enable_channels("pad,cdc,boot,session");
    measureDisabled("four other channels enabled");
    // A sink that keeps nothing: the logger's own work, without a stream's.
    keplin::set_sink([](keplin::Level, std::string_view) {});
    measureWritten("to a sink");
    keplin::set_sink({});
    keplin::set_log_outputs({.path = "/dev/null", .mirror_to_stderr = false});
    measureWritten("to a log file on /dev/null");
    return 0;
}
