/*
 * Logs the end-of-run summary of a main-window game: step and fence counts, executor counters,
 * call census, GPU, presentation, owner journal and audio queue. It writes a RAM dump when a path
 * is configured, and the runtime's own report comes last.
 */
#include "psx/host/RunEndReport.h"

#include "cpu/GuestCallCensus.h"
#include "cpu/MipsrecExecutor.h"
#include "cpu/executor_ledger.h"
#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"

namespace psx {

void RunEndReport::emit(std::uint64_t steps) const {
    keplin::info("runtime", "run complete: product_steps={} presentation_fences={}", steps,
                 game.framePresenter.fence());
    psx::cpu::logLedger(game.core.mipsrecExecutor().counters(), "run-end", keplin::Level::info);
    game.core.callCensus.log("product loop ended");
    game.gpuPerf.report();
    game.framePresenter.reportStability();
    game.ownerJournal.flush(game.core);
    game.spuAudio.reportQueue();
    // The dump is written only when a ramdump path is set; the error text filled in by writeRam is
    // not logged here.
    if (const std::string path = psx::config::ramdump_path(); !path.empty()) {
        std::string error;
        psx::debug::Snapshotter::writeRam(game.core, path, error);
    }
    // The title runtime's own report runs after all the machine-wide lines.
    game.runtime.reportRun(game.core);
}

}  // namespace psx
