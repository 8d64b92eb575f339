#pragma once

#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_rect.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "psx/present/PixelSize.h"
#include "psx/render/FaultCause.h"
#include "psx/render/MappedTransfer.h"
#include "psx/render/RenderWindow.h"
#include "psx/render/ShaderCode.h"
#include "psx/render/TargetRebuild.h"

namespace psx::ui {
class RmlUiLibrary;
}

namespace psx::render {

// The system's layer over the host GPU: the window, the GPU device, the
// samplers, pipelines and white texture every pass shares, and the creation,
// upload, download and release of GPU objects. It is inert until `bringUp`;
// every creation SDL refuses ends the process with status 2.
//
// It also holds the fault latch: once the host GPU fails or a guest draw list
// can never end, the renderer stays off for the rest of the process, the
// session ends and the player is told. A GPU fault also leaves a marker file
// in the per-user directory that the next run reports.
class RenderDevice {
public:
    // The depth-stencil target of a pipeline that tests depth.
    struct DepthTarget {
        SDL_GPUTextureFormat format = SDL_GPU_TEXTUREFORMAT_INVALID;
        SDL_GPUDepthStencilState state{};
    };

    RenderDevice();
    ~RenderDevice();
    RenderDevice(const RenderDevice&) = delete;
    RenderDevice& operator=(const RenderDevice&) = delete;

    // Brings the window, device, shared objects and overlay library up once.
    void bringUp();
    bool isUp() const { return device_ != nullptr; }
    // Names the window and error boxes; the text stays the caller's.
    void setWindowTitle(const char* title) { windowTitle_ = title; }
    // Presentation is on and the configuration asks for a visible window.
    bool shown() const;
    // The window's pixel size once it exists; before that 960x720 or the
    // configured sink size, read once.
    psx::present::PixelSize sinkSize();
    SDL_GPUTextureFormat sinkFormat() const { return window_.swapchainFormat(); }
    RenderWindow& window() { return window_; }
    SDL_GPUDevice* gpu() const { return device_; }
    SDL_GPUSampler* nearestSampler() const { return nearestSampler_; }
    SDL_GPUSampler* linearSampler() const { return linearSampler_; }
    SDL_GPUGraphicsPipeline* presentPipeline() const { return presentPipeline_; }
    SDL_GPUGraphicsPipeline* imagePipeline() const { return imagePipeline_; }
    SDL_GPUGraphicsPipeline* imageToSinkPipeline() const { return imageToSinkPipeline_; }
    SDL_GPUGraphicsPipeline* panePipeline() const { return panePipeline_; }
    SDL_GPUTexture* whiteTexture() const { return whiteTexture_; }
    psx::ui::RmlUiLibrary* overlayLibrary() const { return overlayLibrary_.get(); }
    // Every maker of the picture's render targets begins it; the show ends it.
    TargetRebuild& targetRebuild() { return targetRebuild_; }

    SDL_GPUSampler* makeSampler(SDL_GPUFilter filter);
    // Triangle lists, filled, no culling, one sample, one colour target.
    SDL_GPUGraphicsPipeline* makePipeline(const ShaderCode& vertex, const ShaderCode& fragment,
                                          SDL_GPUTextureFormat colourFormat,
                                          const std::optional<SDL_GPUColorTargetBlendState>& blend = std::nullopt,
                                          const std::optional<SDL_GPUVertexInputState>& vertexInput = std::nullopt,
                                          const std::optional<DepthTarget>& depth = std::nullopt);
    SDL_GPUTexture* makeTexture(psx::present::PixelSize size, SDL_GPUTextureFormat format,
                                SDL_GPUTextureUsageFlags usage);
    // A sampled R8G8B8A8 texture holding the pixels, uploaded without waiting.
    SDL_GPUTexture* makeFilledTexture(psx::present::PixelSize size, std::span<const std::uint8_t> bytes);
    SDL_GPUTransferBuffer* makeTransferBuffer(SDL_GPUTransferBufferUsage usage, std::uint32_t bytes);
    SDL_GPUCommandBuffer* acquire();
    // Fills the transfer buffer with the pixels, then uploads the whole texture.
    void upload(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* transfer, std::span<const std::uint8_t> bytes,
                SDL_GPUTexture* texture, psx::present::PixelSize size);
    // Uploads the whole texture from a transfer buffer that holds its pixels.
    void upload(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* transfer, SDL_GPUTexture* texture,
                psx::present::PixelSize size);
    // The rectangle's pixels, rows packed; empty when the GPU did not finish.
    MappedTransfer download(SDL_GPUTexture* texture, const SDL_Rect& rect, SDL_GPUTransferBuffer* transfer,
                            std::string_view label);

    // Each releases a non-null handle and clears it.
    void release(SDL_GPUGraphicsPipeline*& pipeline);
    void release(SDL_GPUTexture*& texture);
    void release(SDL_GPUTransferBuffer*& transfer);
    void release(SDL_GPUBuffer*& buffer);

    // False for no buffer; a refused submission latches a GPU fault.
    bool submit(SDL_GPUCommandBuffer* commands, std::string_view label);
    // As submit, then waits for the GPU at most the wall-clock fence budget
    // (FenceBudget.h); a fence that is missing or late latches a GPU fault.
    bool submitAndWait(SDL_GPUCommandBuffer* commands, std::string_view label);
    // The latched fault in an error box titled as the window.
    void reportFaultToPlayer() const;

    bool presentationEnabled() const { return presentationEnabled_; }
    void disablePresentation() { presentationEnabled_ = false; }

    // Latches once: the first fault wins, later ones change nothing and log
    // nothing.
    void latchFault(FaultCause cause, std::string_view where, std::string_view detail);
    // A GPU fault of an operation outside the submit path: latched and
    // persisted in the marker.
    void failDevice(std::string_view where, std::string_view detail);
    // Writes the marker file; a marker that cannot be written only logs.
    static void persistFault(std::string_view where, std::string_view detail);
    // Logs a marker an earlier run left behind; the file stays.
    static void reportRecordedFault();

    bool faultLatched() const { return faultLatched_; }
    FaultCause faultCause() const { return faultCause_; }
    // "<cause name> at <where>: <detail>"; empty while nothing is latched.
    const std::string& faultText() const { return faultText_; }

private:
    void releaseSharedObjects();

    bool presentationEnabled_ = true;
    bool faultLatched_ = false;
    FaultCause faultCause_ = FaultCause::gpuFault;
    std::string faultText_;
    const char* windowTitle_ = nullptr;
    psx::present::PixelSize sinkSize_;
    bool sinkConfigured_ = false;
    RenderWindow window_;
    SDL_GPUDevice* device_ = nullptr;
    SDL_GPUSampler* nearestSampler_ = nullptr;
    SDL_GPUSampler* linearSampler_ = nullptr;
    SDL_GPUGraphicsPipeline* presentPipeline_ = nullptr;
    SDL_GPUGraphicsPipeline* imagePipeline_ = nullptr;
    SDL_GPUGraphicsPipeline* imageToSinkPipeline_ = nullptr;
    SDL_GPUGraphicsPipeline* panePipeline_ = nullptr;
    SDL_GPUTexture* whiteTexture_ = nullptr;
    std::unique_ptr<psx::ui::RmlUiLibrary> overlayLibrary_;
    TargetRebuild targetRebuild_;
};

}  // namespace psx::render
