// The stub title's whole machine in resident play saved to a state file and
// loaded back from it, as the player's save and load do (the file written
// beside its place and renamed, then read whole and checked), a field apart
// each round. Prints the file's size and the best and median milliseconds
// of each. Goal: each under 25 ms.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "psx/state/state_files.h"
#include "resident_play.h"
#include "vlm/stub_machine.h"

namespace {

constexpr int kRounds = 20;

struct Figures {
    double best = 0;
    double median = 0;
};

Figures figuresOf(std::vector<double> milliseconds) {
    std::sort(milliseconds.begin(), milliseconds.end());
    return {milliseconds.front(), milliseconds[milliseconds.size() / 2]};
}

// Runs `body`, which says whether it succeeded; its milliseconds, or exits
// naming `what` failed.
template <class Body>
double millisecondsOf(const char* what, const std::string& error, Body&& body) {
    const auto start = std::chrono::steady_clock::now();
    if (!body()) {
        std::fprintf(stderr, "the state could not be %s: %s\n", what, error.c_str());
        std::exit(1);
    }
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

int main() {
    vlmtest::StubMachine m;
    benchtitle::enterResidentPlay(m);

    const std::filesystem::path directory =
        std::filesystem::temp_directory_path() / ("orvanta-state-bench-" + std::to_string(getpid()));
    const std::string path = (directory / "stub.state").string();
    std::string error;
    std::vector<double> saves;
    std::vector<double> loads;
    for (int round = 0; round < kRounds; ++round) {
        m.step();
        saves.push_back(millisecondsOf("saved", error, [&] { return psx::state::saveToFile(m.core(), path, error); }));
        loads.push_back(millisecondsOf("loaded", error,
                                       [&] { return psx::state::loadFromFile(m.core(), path, error).has_value(); }));
    }
    const std::uintmax_t bytes = std::filesystem::file_size(path);
    std::filesystem::remove_all(directory);

    const Figures save = figuresOf(saves);
    const Figures load = figuresOf(loads);
    std::printf("stub title's state in resident play: %ju bytes (%.2f MiB)\n", bytes,
                static_cast<double>(bytes) / (1 << 20));
    std::printf("  save to file:   best %6.2f ms, median %6.2f ms (goal under 25)\n", save.best, save.median);
    std::printf("  load from file: best %6.2f ms, median %6.2f ms (goal under 25)\n", load.best, load.median);
    return 0;
}
