#include "psx/render/SetupFailure.h"

#include <SDL3/SDL_error.h>

#include <cstdlib>

#include "keplin/log.h"

namespace psx::render {

namespace {
constexpr int kSetupExitStatus = 2;
}

void failSetup(std::string_view call) {
    keplin::error("render", "{} failed: {}", call, SDL_GetError());
    std::exit(kSetupExitStatus);
}

}  // namespace psx::render
