#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_rect.h>

#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "psx/present/PixelSize.h"

namespace psx::render {

class RenderDevice;

// The last presented frames, small, on the GPU: a bug report writes them as
// a short animation of what the player saw before reporting.
class PresentClip {
public:
    static constexpr std::int32_t kFrames = 60;
    static constexpr psx::present::PixelSize kFrameSize{640, 360};
    static constexpr std::uint32_t kFrameBytes = 640 * 360 * 4;
    static constexpr std::uint16_t kShortestDelayMs = 1;
    static constexpr std::uint16_t kLongestDelayMs = 1000;
    static constexpr std::uint16_t kLastDelayMs = 17;

    explicit PresentClip(RenderDevice& device);
    ~PresentClip();
    PresentClip(const PresentClip&) = delete;
    PresentClip& operator=(const PresentClip&) = delete;

    bool enabled() const { return enabled_; }
    void setEnabled(bool enabled) { enabled_ = enabled; }
    std::int32_t heldFrames() const { return held_; }
    // The layer the next frame goes to.
    std::int32_t nextLayer() const { return next_; }

    // Fits the whole texture into the current layer and notes the time.
    void record(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture, psx::present::PixelSize size);
    // The held frames, oldest first, as an animation; false without any.
    bool write(const char* path);
    // Releases the clip texture; the held frames go with it.
    void release();

    // Each frame's delay from its timestamp (nanoseconds, oldest first) to
    // the next one's; the last frame gets kLastDelayMs.
    static std::vector<std::uint16_t> frameDelays(std::span<const std::int64_t> stampsNs);
    // Where a w x h picture lands in a clip frame: fitted at its aspect, centred.
    static SDL_Rect fittedRect(psx::present::PixelSize size);

private:
    bool ensureTexture();

    RenderDevice& device_;
    bool enabled_ = false;
    SDL_GPUTexture* texture_ = nullptr;
    std::int32_t next_ = 0;
    std::int32_t held_ = 0;
    std::array<std::int64_t, kFrames> stampsNs_{};
};

}  // namespace psx::render
