#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <cstdint>

namespace psx::render {

// Whether the window gave a swapchain image lately: a minimised window gives
// none, and the guest keeps running without presenting.
struct SinkIdleState {
    std::uint64_t skipped = 0;
    std::uint64_t presented = 0;
    bool idle = false;
};

// The window's swapchain texture, or null while it has none; one log line
// marks the start and the end of each idle stretch.
SDL_GPUTexture* acquireSink(SinkIdleState& state, SDL_GPUCommandBuffer* commands, SDL_Window* window,
                            std::uint32_t& width, std::uint32_t& height);

}  // namespace psx::render
