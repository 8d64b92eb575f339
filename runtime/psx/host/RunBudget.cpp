/*
 * Decides the process's step cap from the launch settings and logs it; decide holds the precedence
 * and fromConfig feeds it the values.
 */
#include "psx/host/RunBudget.h"

#include "keplin/log.h"
#include "psx/config/config.h"

namespace psx::host {

RunBudget RunBudget::decide(const RunBudgetInputs& inputs) {
    // Only a positive frame count sets the cap; zero or a negative count falls through.
    if (inputs.frames > 0) {
        return {.limit = static_cast<std::uint64_t>(inputs.frames)};
    }
    if (inputs.replay || inputs.repl || inputs.debugServer || inputs.window) {
        return {};
    }
    // For example, a headless run with no replay, REPL, debug port or window stops after
    // kHeadlessSteps (120) steps.
    return {.limit = kHeadlessSteps};
}

RunBudget RunBudget::fromConfig(const psx::config::Config& config) {
    const std::string replayPath = psx::config::pad_replay_path();
    const RunBudget budget = decide({
        .frames = psx::config::native_frames(),
        .replay = !replayPath.empty() || !psx::config::pad_resume_path().empty(),
        .repl = config.repl,
        .debugServer = psx::config::debug_server_port() != 0,
        .window = psx::config::show_window(),
    });
    // A limit of 0 means uncapped; a positive frame count never yields 0.
    if (budget.limit == 0) {
        keplin::info("run", "run budget: uncapped");
    } else {
        keplin::info("run", "run budget: {} fence step(s)", budget.limit);
    }
    return budget;
}

}  // namespace psx::host
