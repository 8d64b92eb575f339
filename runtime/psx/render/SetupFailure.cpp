/*
 * Logs the refused SDL call with SDL's error text, then ends the process with status 2.
 */
#include "psx/render/SetupFailure.h"

#include <SDL3/SDL_error.h>

#include <cstdlib>

#include "keplin/log.h"
#include "psx/render/log_channels.h"

namespace psx::render {

namespace {
constexpr int kSetupExitStatus = 2;
}

void failSetup(std::string_view call) {
    keplin::error(psx::channel::kRender, "{} failed: {}", call, SDL_GetError());
    // std::exit runs atexit handlers and static destructors but does not unwind the caller's
    // stack.
    std::exit(kSetupExitStatus);
}

}  // namespace psx::render
