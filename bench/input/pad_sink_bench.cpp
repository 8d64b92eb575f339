// What recording costs per pad frame: the session's service with its sink
// writing every frame to a file (each write reaches the file before the
// call returns), for a held mask (the last run's count rewritten in place)
// and for a mask that changes every frame (a new run record appended), with
// and without a phase change. The goal is under 20 µs per frame.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <string>

#include "psx/input/PadRecordReplay.h"

namespace {

constexpr int kRounds = 5;
constexpr int kFrames = 20'000;

struct Pattern {
    const char* name;
    std::uint64_t (*phase)(int frame);
    std::uint16_t (*mask)(int frame);
};

constexpr Pattern kPatterns[] = {
    {"repeated mask", [](int) { return std::uint64_t{1}; }, [](int) { return std::uint16_t{0xBFFF}; }},
    {"changing mask", [](int) { return std::uint64_t{1}; },
     [](int frame) { return static_cast<std::uint16_t>(frame & 1 ? 0xBFFF : 0xFFFF); }},
    {"changing phase", [](int frame) { return static_cast<std::uint64_t>(frame & 1); },
     [](int) { return std::uint16_t{0xBFFF}; }},
};

// The best of several sessions of kFrames frames each, in µs per frame.
double bestMicrosecondsPerFrame(const Pattern& pattern, const std::filesystem::path& file) {
    double best = 1e18;
    for (int round = 0; round < kRounds; ++round) {
        psx::input::PadRecordReplay session;
        psx::input::PadSessionConfig config;
        config.recordPath = file.string();
        session.configure(config);
        const auto start = std::chrono::steady_clock::now();
        for (int frame = 0; frame < kFrames; ++frame) {
            const std::uint16_t delivered = session.service(pattern.phase(frame), pattern.mask(frame));
            asm volatile("" : : "r"(delivered));
        }
        const std::chrono::duration<double, std::micro> elapsed = std::chrono::steady_clock::now() - start;
        best = std::min(best, elapsed.count() / kFrames);
    }
    return best;
}

}  // namespace

int main() {
    const std::filesystem::path dir =
        std::filesystem::temp_directory_path() / ("pad_sink_bench." + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    const std::filesystem::path file = dir / "session.pad";
    for (const Pattern& pattern : kPatterns) {
        const double cost = bestMicrosecondsPerFrame(pattern, file);
        std::printf("pad sink, %-15s %6.2f µs per pad frame (goal < 20), %ju bytes after %d frames\n",
                    (std::string(pattern.name) + ":").c_str(), cost,
                    static_cast<std::uintmax_t>(std::filesystem::file_size(file)), kFrames);
    }
    std::filesystem::remove_all(dir);
    return 0;
}
