/*
 * Keeps the last kFrames presented pictures as a ring of layers in one 2D-array texture that is
 * made on first use. record blits each picture letterboxed into layer next_ and stamps the
 * steady-clock time; held_ counts filled layers, up to kFrames. write downloads the held layers
 * oldest first into one transfer buffer, waits for the GPU, turns the stamps into per-frame delays
 * and passes pixels and delays to the animation writer. release drops the texture and empties the
 * ring.
 */
#include "psx/render/PresentClip.h"

#include <SDL3/SDL_error.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "keplin/log.h"
#include "psx/debug/image_writer.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/letterbox.h"

namespace psx::render {
namespace {

constinit const keplin::Channel kChannel{"present_clip"};

std::int64_t steadyNowNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

}  // namespace

PresentClip::PresentClip(RenderDevice& device) : device_(device) {}

PresentClip::~PresentClip() { release(); }

// The texture goes back only while the device is up, but the counters reset either way, so the
// next record starts an empty ring on a new texture.
void PresentClip::release() {
    if (device_.isUp()) {
        device_.release(texture_);
    }
    texture_ = nullptr;
    next_ = 0;
    held_ = 0;
}

bool PresentClip::ensureTexture() {
    if (texture_ != nullptr) {
        return true;
    }
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D_ARRAY;
    info.format = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
    info.usage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
    info.width = static_cast<Uint32>(kFrameSize.width);
    info.height = static_cast<Uint32>(kFrameSize.height);
    info.layer_count_or_depth = kFrames;
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    texture_ = SDL_CreateGPUTexture(device_.gpu(), &info);
    if (texture_ == nullptr) {
        keplin::error(kChannel, "no {}-frame clip texture: {}", kFrames, SDL_GetError());
        return false;
    }
    return true;
}

void PresentClip::record(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture, psx::present::PixelSize size) {
    // Returns without a stamp when disabled, given no command buffer or texture, given an empty
    // size, or when no clip texture can be made; the ring is then unchanged.
    if (!enabled_ || commands == nullptr || texture == nullptr || size.width <= 0 || size.height <= 0 ||
        !ensureTexture()) {
        return;
    }
    const SDL_Rect box = letterbox(size, kFrameSize);
    SDL_GPUBlitInfo blit{};
    blit.source.texture = texture;
    blit.source.w = static_cast<Uint32>(size.width);
    blit.source.h = static_cast<Uint32>(size.height);
    blit.destination.texture = texture_;
    blit.destination.layer_or_depth_plane = static_cast<Uint32>(next_);
    blit.destination.x = static_cast<Uint32>(box.x);
    blit.destination.y = static_cast<Uint32>(box.y);
    blit.destination.w = static_cast<Uint32>(box.w);
    blit.destination.h = static_cast<Uint32>(box.h);
    // The clear blanks the layer, so the bars beside a letterboxed picture hold transparent black
    // rather than an older frame.
    blit.load_op = SDL_GPU_LOADOP_CLEAR;
    blit.clear_color = {0.0f, 0.0f, 0.0f, 0.0f};
    blit.filter = SDL_GPU_FILTER_LINEAR;
    SDL_BlitGPUTexture(commands, &blit);
    // Stamps share their index with the layer. Example: with next_ = 59 the frame goes to layer
    // 59, next_ wraps to 0, and held_ stays at 60 once full.
    stampsNs_[static_cast<std::size_t>(next_)] = steadyNowNs();
    next_ = (next_ + 1) % kFrames;
    held_ = std::min(held_ + 1, kFrames);
}

// Example: stamps 0 and 16,700,000 ns give 16.7 ms, rounded to 17; gaps are clamped to 1..1000 ms.
// The last frame has no successor and gets kLastDelayMs, and an empty span gives no delays.
std::vector<std::uint16_t> PresentClip::frameDelays(std::span<const std::int64_t> stampsNs) {
    std::vector<std::uint16_t> delays;
    delays.reserve(stampsNs.size());
    for (std::size_t i = 0; i + 1 < stampsNs.size(); ++i) {
        const double ms = static_cast<double>(stampsNs[i + 1] - stampsNs[i]) / 1e6;
        const double clamped = std::clamp(std::round(ms), double{kShortestDelayMs}, double{kLongestDelayMs});
        delays.push_back(static_cast<std::uint16_t>(clamped));
    }
    if (!stampsNs.empty()) {
        delays.push_back(kLastDelayMs);
    }
    return delays;
}

bool PresentClip::write(const char* path) {
    if (texture_ == nullptr || held_ == 0) {
        return false;
    }
    SDL_GPUTransferBuffer* transfer = device_.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                                                                 static_cast<std::uint32_t>(held_) * kFrameBytes);
    SDL_GPUCommandBuffer* commands = device_.acquire();
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    std::vector<std::int64_t> stamps;
    stamps.reserve(static_cast<std::size_t>(held_));
    // The oldest layer lies held_ behind next_, wrapped. Example: next_ = 5 and held_ = 60 give (5
    // - 60 + 60) % 60 = 5; next_ = 5 and held_ = 5 give 0.
    const std::int32_t oldest = (next_ - held_ + kFrames) % kFrames;
    for (std::int32_t i = 0; i < held_; ++i) {
        const std::int32_t layer = (oldest + i) % kFrames;
        SDL_GPUTextureRegion region{};
        region.texture = texture_;
        region.layer = static_cast<Uint32>(layer);
        region.w = static_cast<Uint32>(kFrameSize.width);
        region.h = static_cast<Uint32>(kFrameSize.height);
        region.d = 1;
        SDL_GPUTextureTransferInfo destination{};
        destination.transfer_buffer = transfer;
        destination.offset = static_cast<Uint32>(i) * kFrameBytes;
        SDL_DownloadFromGPUTexture(pass, &region, &destination);
        stamps.push_back(stampsNs_[static_cast<std::size_t>(layer)]);
    }
    SDL_EndGPUCopyPass(pass);
    bool written = false;
    // Pixels are read only after the download has finished; if the wait fails nothing is written,
    // but the transfer buffer is still released.
    if (device_.submitAndWait(commands, "present clip")) {
        const MappedTransfer mapped(device_.gpu(), transfer);
        const std::vector<std::uint16_t> delays = frameDelays(stamps);
        written = psx::debug::writeAnimationRgba(path, {mapped.data(), static_cast<std::size_t>(held_) * kFrameBytes},
                                                 kFrameSize.width, kFrameSize.height, delays);
    }
    device_.release(transfer);
    return written;
}

}  // namespace psx::render
