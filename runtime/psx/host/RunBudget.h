#pragma once

#include <cstdint>

namespace psx::config {
struct Config;
}

namespace psx::host {

// What decides a run's step cap.
struct RunBudgetInputs {
    std::int64_t frames = 0;   // ORVANTA_NATIVE_FRAMES
    bool replay = false;       // a pad replay or resume path is configured
    bool repl = false;         // the REPL is on
    bool debugServer = false;  // a debug server port is configured
    bool window = false;       // the window is shown
};

// How many main-window steps the process may take, counted across all its
// sessions: a headless run with no interactive way in stops by itself.
class RunBudget {
public:
    static constexpr std::uint64_t kHeadlessSteps = 120;

    // Set frames win; any interactive way in or a window leaves it uncapped;
    // otherwise the headless cap.
    static RunBudget decide(const RunBudgetInputs& inputs);
    // Decides from the knobs and the launch configuration and logs the result.
    static RunBudget fromConfig(const psx::config::Config& config);

    void step() { ++steps; }
    bool exhausted() const { return limit != 0 && steps >= limit; }

    std::uint64_t limit = 0;  // 0: uncapped
    std::uint64_t steps = 0;
};

}  // namespace psx::host
