/*
 * Asks SDL for the window's swapchain texture each field and counts the fields that got one and
 * those that did not. The idle flag in the caller's SinkIdleState turns a run of misses into one
 * log line at its start and one at its end, whatever the run's length.
 */
#include "psx/render/SinkIdleState.h"

#include <SDL3/SDL_error.h>

#include "keplin/log.h"

namespace psx::render {
namespace {

constinit const keplin::Channel kChannel{"sinkidle"};

}  // namespace

SDL_GPUTexture* acquireSink(SinkIdleState& state, SDL_GPUCommandBuffer* commands, SDL_Window* window,
                            std::uint32_t& width, std::uint32_t& height) {
    SDL_GPUTexture* texture = nullptr;
    const bool acquired = commands != nullptr && window != nullptr &&
                          SDL_AcquireGPUSwapchainTexture(commands, window, &texture, &width, &height);
    // SDL can report success yet hand back no texture, so a failed call and an empty texture both
    // count as a skipped field.
    if (!acquired || texture == nullptr) {
        ++state.skipped;
        if (!state.idle) {
            state.idle = true;
            keplin::info(kChannel,
                         "sink idle, no swapchain image (skipped {}, presented {}); the guest keeps running; SDL: {}",
                         state.skipped, state.presented, SDL_GetError());
        }
        return nullptr;
    }
    ++state.presented;
    if (state.idle) {
        state.idle = false;
        keplin::info(kChannel, "sink resumed (skipped {} field(s), presented {})", state.skipped, state.presented);
    }
    return texture;
}

}  // namespace psx::render
