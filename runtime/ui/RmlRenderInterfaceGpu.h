#pragma once

#include <SDL3/SDL_gpu.h>

#include <cstdint>
#include <map>
#include <span>

#include "uidoc/RenderInterface.h"

namespace psx::render {
class RenderDevice;
}

namespace psx::ui {

// Draws the overlay's documents on the render device's GPU: geometry kept in
// GPU buffers, textures from image files or the layer's font atlases, one
// premultiplied-alpha pipeline, translation and scissoring. The overlay opens
// a frame with its command buffer and the screen pass, renders its context
// and closes the frame by clearing inFrame; outside a frame nothing draws.
// Every buffer is uploaded in a submission of its own at once, so it reaches
// the GPU before the frame that draws it. Main thread only.
class RmlRenderInterfaceGpu : public uidoc::RenderInterface {
public:
    struct Geometry {
        SDL_GPUBuffer* vertices = nullptr;
        SDL_GPUBuffer* indices = nullptr;
        std::uint32_t indexCount = 0;
    };

    explicit RmlRenderInterfaceGpu(psx::render::RenderDevice& device);
    ~RmlRenderInterfaceGpu() override;
    RmlRenderInterfaceGpu(const RmlRenderInterfaceGpu&) = delete;
    RmlRenderInterfaceGpu& operator=(const RmlRenderInterfaceGpu&) = delete;

    uidoc::CompiledGeometryHandle CompileGeometry(uidoc::Span<const uidoc::Vertex> vertices,
                                                  uidoc::Span<const int> indices) override;
    void RenderGeometry(uidoc::CompiledGeometryHandle geometry, uidoc::Vector2f translation,
                        uidoc::TextureHandle texture) override;
    void ReleaseGeometry(uidoc::CompiledGeometryHandle geometry) override;
    uidoc::TextureHandle LoadTexture(uidoc::Vector2i& dimensions, const std::string& source) override;
    uidoc::TextureHandle GenerateTexture(uidoc::Span<const uidoc::byte> source, uidoc::Vector2i dimensions) override;
    void ReleaseTexture(uidoc::TextureHandle texture) override;
    void EnableScissorRegion(bool enable) override;
    void SetScissorRegion(uidoc::Rectanglei region) override;

    // Opens a frame: draws go into the pass until inFrame is cleared.
    void BeginFrame(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width, std::int32_t height);
    // A GPU buffer of the usage holding the bytes; none for no bytes or when
    // the GPU refuses the buffer.
    SDL_GPUBuffer* UploadBuffer(std::span<const std::uint8_t> bytes, SDL_GPUBufferUsageFlags usage);

    // Buffers and textures uploaded so far, for the overlay's benchmark.
    std::uint64_t uploads() const { return uploads_; }

    bool inFrame = false;

private:
    SDL_GPUTexture* addTexture(uidoc::Vector2i dimensions, std::span<const std::uint8_t> bytes);
    SDL_Rect scissorInFrame() const;

    psx::render::RenderDevice& device_;
    SDL_GPUGraphicsPipeline* pipeline_ = nullptr;
    SDL_GPUCommandBuffer* commands_ = nullptr;
    SDL_GPURenderPass* pass_ = nullptr;
    std::int32_t width_ = 0;
    std::int32_t height_ = 0;
    bool scissorEnabled_ = false;
    std::int32_t scissorX_ = 0;
    std::int32_t scissorY_ = 0;
    std::int32_t scissorWidth_ = 0;
    std::int32_t scissorHeight_ = 0;
    std::map<std::uint64_t, Geometry> geometry_;
    std::map<std::uint64_t, SDL_GPUTexture*> textures_;
    std::uint64_t nextGeometry_ = 1;
    std::uint64_t nextTexture_ = 1;
    std::uint64_t uploads_ = 0;
};

}  // namespace psx::ui
