/*
 * Replaces the game's movie routine with a native override that plays one picture per call. The
 * first call opens the path named by a0, and later calls step the framework's movie. While the
 * movie is unfinished, the override asks for a cooperative yield at the routine's own address, so
 * the outer loop resumes the same call next frame.
 */
#include "game/fmv/GuestMoviePlayer.h"

#include <string>

#include "cpu/execution.h"
#include "cpu/native_dispatch.h"
#include "game/execution/guest_calls.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/hle/gpr.h"

namespace vlm::fmv {
namespace {

constexpr std::uint32_t kMoviePlayer = 0x800D7088;

void answer(Core& core, std::uint32_t v0) { core.gpr(psx::hle::gpr::kV0) = v0; }

void playMovieFrame(Core* machine) {
    Core& core = *machine;
    const std::uint32_t name = core.gpr(psx::hle::gpr::kA0);
    const std::string path = guestPath(core, name);
    if (path.empty()) {
        keplin::error(channel::kFmv, "movie player refused: empty path at 0x{:08X}", name);
        answer(core, 0);
        return;
    }
    psx::movie::Fmv& movie = core.game->fmv;
    // When done() holds, no movie is in progress, so this call starts the named one; otherwise it
    // advances the one already running.
    if (movie.done()) {
        if (!movie.beginPath(path.c_str())) {
            answer(core, 0);
            return;
        }
    } else {
        movie.step();
    }
    if (movie.done()) {
        // A skipped movie answers with the guest word that finishColdFrontEnd sets to 1, and a
        // movie played through answers 0. stepIntroMovies treats a nonzero answer as a skip.
        answer(core, movie.skipped() ? core.mem_r32(guest::kColdFrontEndDone) : 0);
        return;
    }
    psx::cpu::requestExecutionExit(core, psx::cpu::ExecutionResult{psx::cpu::ExecutionExitReason::cooperative_yield,
                                                                   kMoviePlayer, 0, "movie frame"});
}

}  // namespace

void GuestMoviePlayer::install(Core& core) {
    psx::cpu::installNativeOverride(core, kMoviePlayer, "guest-movie-player", playMovieFrame,
                                    psx::cpu::NativeReturn::Value);
}

}  // namespace vlm::fmv
