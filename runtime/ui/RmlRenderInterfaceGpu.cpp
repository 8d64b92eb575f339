/*
 * Implements the document layer's render interface on the SDL GPU API. Geometry and textures live
 * in maps keyed by counters that start at 1, which leaves handle 0 to mean none or failure. Each
 * geometry is uploaded to GPU buffers through its own copy pass, submitted at once; image files
 * are converted to premultiplied RGBA before they become textures. BeginFrame stores the command
 * buffer, the pass and the frame size and resets the scissor. Each RenderGeometry then pushes
 * uniforms and binds the single pipeline, a clipped scissor, both buffers and a texture before it
 * draws. The destructor releases whatever the layer left unreleased, then the pipeline.
 */
#include "ui/RmlRenderInterfaceGpu.h"

#include <SDL3/SDL_error.h>
#include <SDL3_image/SDL_image.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "keplin/log.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/ShaderCode.h"

namespace psx::ui {

namespace {

constexpr const char* kChannel = "rmlui";
constexpr std::uint32_t kVertexPitch = sizeof(uidoc::Vertex);
static_assert(kVertexPitch == 20);
// These asserts tie the pipeline's attribute offsets to uidoc::Vertex: a float2 position at 0, 4
// colour bytes at 8 and a float2 texture coordinate at 12, 20 bytes in all; any layout change
// fails the build.
static_assert(offsetof(uidoc::Vertex, colour) == 8 && offsetof(uidoc::Vertex, tex_coord) == 12);

// The vertex uniform block: translation, then the frame's size, in pixels.
struct Uniforms {
    // RenderGeometry pushes this as one 16-byte block to vertex uniform slot 0 on every draw.
    float translateX;
    float translateY;
    float viewportWidth;
    float viewportHeight;
};
static_assert(sizeof(Uniforms) == 16);

// Colours arrive premultiplied: source × 1 + destination × (1 − source alpha).
SDL_GPUColorTargetBlendState premultipliedBlend() {
    // A premultiplied (0.5, 0, 0, 0.5) over white (1, 1, 1, 1) gives (0.5+0.5, 0+0.5, 0+0.5,
    // 0.5+0.5), which is (1, 0.5, 0.5, 1).
    SDL_GPUColorTargetBlendState blend{};
    blend.src_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    blend.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    blend.color_blend_op = SDL_GPU_BLENDOP_ADD;
    blend.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    blend.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    blend.enable_blend = true;
    return blend;
}

SDL_GPUGraphicsPipeline* makeOverlayPipeline(psx::render::RenderDevice& device) {
    // The pipeline has one vertex buffer in slot 0 with three attributes at locations 0 to 2; it
    // targets the sink's format so it can draw in the screen pass.
    const SDL_GPUVertexBufferDescription buffer{
        .slot = 0, .pitch = kVertexPitch, .input_rate = SDL_GPU_VERTEXINPUTRATE_VERTEX, .instance_step_rate = 0};
    const SDL_GPUVertexAttribute attributes[] = {
        {.location = 0, .buffer_slot = 0, .format = SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, .offset = 0},
        {.location = 1, .buffer_slot = 0, .format = SDL_GPU_VERTEXELEMENTFORMAT_UBYTE4_NORM, .offset = 8},
        {.location = 2, .buffer_slot = 0, .format = SDL_GPU_VERTEXELEMENTFORMAT_FLOAT2, .offset = 12},
    };
    const SDL_GPUVertexInputState input{.vertex_buffer_descriptions = &buffer,
                                        .num_vertex_buffers = 1,
                                        .vertex_attributes = attributes,
                                        .num_vertex_attributes = 3};
    return device.makePipeline(psx::render::kRmlVertex, psx::render::kRmlFragment, device.sinkFormat(),
                               premultipliedBlend(), input);
}

std::span<const std::uint8_t> bytesOf(const void* data, std::size_t size) {
    return {static_cast<const std::uint8_t*>(data), size};
}

// RGBA rows of a surface packed tightly, red, green and blue multiplied by
// alpha (integer, remainder dropped).
std::vector<std::uint8_t> premultipliedPixels(const SDL_Surface& surface) {
    // For a pixel (200, 100, 50, 128) the result is (200*128/255, 100*128/255, 50*128/255, 128),
    // which is (100, 50, 25, 128).
    const auto width = static_cast<std::size_t>(surface.w);
    std::vector<std::uint8_t> pixels(width * static_cast<std::size_t>(surface.h) * 4);
    for (int y = 0; y < surface.h; ++y) {
        const auto* row =
            static_cast<const std::uint8_t*>(surface.pixels) + static_cast<std::ptrdiff_t>(y) * surface.pitch;
        std::uint8_t* out = pixels.data() + static_cast<std::size_t>(y) * width * 4;
        for (std::size_t x = 0; x < width; ++x) {
            const std::uint8_t alpha = row[x * 4 + 3];
            for (std::size_t channel = 0; channel < 3; ++channel) {
                out[x * 4 + channel] = static_cast<std::uint8_t>(row[x * 4 + channel] * alpha / 255);
            }
            out[x * 4 + 3] = alpha;
        }
    }
    return pixels;
}

}  // namespace

RmlRenderInterfaceGpu::RmlRenderInterfaceGpu(psx::render::RenderDevice& device)
    : device_(device), pipeline_(makeOverlayPipeline(device)) {}

RmlRenderInterfaceGpu::~RmlRenderInterfaceGpu() {
    // Geometry and textures the layer never released are freed here, before the pipeline.
    for (auto& [handle, geometry] : geometry_) {
        device_.release(geometry.vertices);
        device_.release(geometry.indices);
    }
    for (auto& [handle, texture] : textures_) {
        device_.release(texture);
    }
    device_.release(pipeline_);
}

SDL_GPUBuffer* RmlRenderInterfaceGpu::UploadBuffer(std::span<const std::uint8_t> bytes, SDL_GPUBufferUsageFlags usage) {
    // No bytes means no buffer, and the GPU is not touched.
    if (bytes.empty()) {
        return nullptr;
    }
    const auto size = static_cast<std::uint32_t>(bytes.size());
    const SDL_GPUBufferCreateInfo info{.usage = usage, .size = size, .props = 0};
    SDL_GPUBuffer* buffer = SDL_CreateGPUBuffer(device_.gpu(), &info);
    if (buffer == nullptr) {
        return nullptr;
    }
    // The bytes are staged in a mapped transfer buffer and then copied into the GPU buffer.
    SDL_GPUTransferBuffer* transfer = device_.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, size);
    void* mapped = SDL_MapGPUTransferBuffer(device_.gpu(), transfer, false);
    if (mapped == nullptr) {
        device_.release(transfer);
        device_.release(buffer);
        return nullptr;
    }
    std::memcpy(mapped, bytes.data(), bytes.size());
    SDL_UnmapGPUTransferBuffer(device_.gpu(), transfer);

    // The copy runs on a command buffer of its own that is submitted at once, ahead of any frame
    // that draws the buffer.
    SDL_GPUCommandBuffer* commands = device_.acquire();
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    const SDL_GPUTransferBufferLocation source{.transfer_buffer = transfer, .offset = 0};
    const SDL_GPUBufferRegion destination{.buffer = buffer, .offset = 0, .size = size};
    SDL_UploadToGPUBuffer(pass, &source, &destination, false);
    SDL_EndGPUCopyPass(pass);
    device_.submit(commands, "rmlui buffer upload");
    // SDL keeps the transfer buffer alive until the upload has run.
    device_.release(transfer);
    // Each successful buffer upload adds one to uploads_; CompileGeometry makes two, one for
    // vertices and one for indices.
    ++uploads_;
    return buffer;
}

uidoc::CompiledGeometryHandle RmlRenderInterfaceGpu::CompileGeometry(uidoc::Span<const uidoc::Vertex> vertices,
                                                                     uidoc::Span<const int> indices) {
    // Empty geometry gets handle 0, and nothing is uploaded for it.
    if (vertices.empty() || indices.empty()) {
        return 0;
    }
    Geometry geometry{
        .vertices = UploadBuffer(bytesOf(vertices.data(), vertices.size_bytes()), SDL_GPU_BUFFERUSAGE_VERTEX),
        .indices = UploadBuffer(bytesOf(indices.data(), indices.size_bytes()), SDL_GPU_BUFFERUSAGE_INDEX),
        .indexCount = static_cast<std::uint32_t>(indices.size())};
    // If either upload failed, both buffers are handed back to the device and the layer gets 0.
    if (geometry.vertices == nullptr || geometry.indices == nullptr) {
        device_.release(geometry.vertices);
        device_.release(geometry.indices);
        return 0;
    }
    const std::uint64_t handle = nextGeometry_++;
    geometry_.emplace(handle, geometry);
    return handle;
}

void RmlRenderInterfaceGpu::BeginFrame(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::int32_t width,
                                       std::int32_t height) {
    commands_ = commands;
    pass_ = pass;
    width_ = width;
    height_ = height;
    // The scissor is reset to the whole frame and disabled, so no clip carries over from the
    // previous frame.
    scissorX_ = 0;
    scissorY_ = 0;
    scissorWidth_ = width;
    scissorHeight_ = height;
    inFrame = true;
    scissorEnabled_ = false;
}

SDL_Rect RmlRenderInterfaceGpu::scissorInFrame() const {
    if (!scissorEnabled_) {
        return {0, 0, width_, height_};
    }
    // A scissor reaching past the frame (a negative origin above all) is
    // invalid on some GPU APIs: only the part inside the frame is kept.
    const std::int32_t left = std::clamp(scissorX_, 0, width_);
    const std::int32_t top = std::clamp(scissorY_, 0, height_);
    // In a 640x480 frame, a region at (-10, 20) sized 100x500 gives left 0, top 20, right 90 and
    // bottom 480, so the result is {0, 20, 90, 460}.
    const std::int32_t right = std::clamp(scissorX_ + std::max(scissorWidth_, 0), 0, width_);
    const std::int32_t bottom = std::clamp(scissorY_ + std::max(scissorHeight_, 0), 0, height_);
    return {left, top, std::max(right - left, 0), std::max(bottom - top, 0)};
}

void RmlRenderInterfaceGpu::RenderGeometry(uidoc::CompiledGeometryHandle handle, uidoc::Vector2f translation,
                                           uidoc::TextureHandle texture) {
    const auto found = geometry_.find(handle);
    // A draw outside a frame, for an unknown handle or with no indices is dropped.
    if (!inFrame || pass_ == nullptr || found == geometry_.end() || found->second.indexCount == 0) {
        return;
    }
    const SDL_Rect scissor = scissorInFrame();
    // A scissor clipped to nothing means nothing of the geometry would be visible, so no commands
    // are recorded.
    if (scissor.w == 0 || scissor.h == 0) {
        return;
    }
    const Geometry& geometry = found->second;
    // Translation and frame size are pushed on every draw, because each geometry has its own
    // translation.
    const Uniforms uniforms{translation.x, translation.y, static_cast<float>(width_), static_cast<float>(height_)};
    SDL_PushGPUVertexUniformData(commands_, 0, &uniforms, sizeof(uniforms));

    const auto image = textures_.find(texture);
    // A texture handle of 0, or one not in the map, samples the device's white texture, so every
    // draw binds a sampler.
    SDL_GPUTexture* sampled = image != textures_.end() ? image->second : device_.whiteTexture();
    // The viewport always covers the whole frame; clipping is done only by the scissor.
    const SDL_GPUViewport viewport{0, 0, static_cast<float>(width_), static_cast<float>(height_), 0, 1};
    const SDL_GPUBufferBinding vertexBinding{.buffer = geometry.vertices, .offset = 0};
    const SDL_GPUBufferBinding indexBinding{.buffer = geometry.indices, .offset = 0};
    const SDL_GPUTextureSamplerBinding samplerBinding{.texture = sampled, .sampler = device_.linearSampler()};

    SDL_BindGPUGraphicsPipeline(pass_, pipeline_);
    SDL_SetGPUViewport(pass_, &viewport);
    SDL_SetGPUScissor(pass_, &scissor);
    SDL_BindGPUVertexBuffers(pass_, 0, &vertexBinding, 1);
    // The layer's indices are int, so the index buffer is read as 32-bit.
    SDL_BindGPUIndexBuffer(pass_, &indexBinding, SDL_GPU_INDEXELEMENTSIZE_32BIT);
    SDL_BindGPUFragmentSamplers(pass_, 0, &samplerBinding, 1);
    // All indexCount indices are drawn as one instance from the start of both buffers.
    SDL_DrawGPUIndexedPrimitives(pass_, geometry.indexCount, 1, 0, 0, 0);
}

void RmlRenderInterfaceGpu::ReleaseGeometry(uidoc::CompiledGeometryHandle handle) {
    const auto found = geometry_.find(handle);
    // Unknown handles, including 0, are ignored.
    if (found == geometry_.end()) {
        return;
    }
    device_.release(found->second.vertices);
    device_.release(found->second.indices);
    geometry_.erase(found);
}

SDL_GPUTexture* RmlRenderInterfaceGpu::addTexture(uidoc::Vector2i dimensions, std::span<const std::uint8_t> bytes) {
    // Textures count toward uploads_ just as buffers do.
    ++uploads_;
    return device_.makeFilledTexture({dimensions.x, dimensions.y}, bytes);
}

uidoc::TextureHandle RmlRenderInterfaceGpu::LoadTexture(uidoc::Vector2i& dimensions, const std::string& source) {
    // Dimensions are zeroed first, so every failure path reports 0x0 alongside handle 0.
    dimensions = {0, 0};
    SDL_Surface* loaded = IMG_Load(source.c_str());
    if (loaded == nullptr) {
        keplin::error(kChannel, "cannot load image {}: {}", source, SDL_GetError());
        return 0;
    }
    // RGBA32 puts the bytes in R, G, B, A order in memory, which is the order premultipliedPixels
    // reads.
    SDL_Surface* rgba = SDL_ConvertSurface(loaded, SDL_PIXELFORMAT_RGBA32);
    SDL_DestroySurface(loaded);
    if (rgba == nullptr) {
        keplin::error(kChannel, "cannot convert image {} to RGBA: {}", source, SDL_GetError());
        return 0;
    }
    // The pixels are copied out before the surface is destroyed; the dimensions are taken from it
    // too.
    const std::vector<std::uint8_t> pixels = premultipliedPixels(*rgba);
    dimensions = {rgba->w, rgba->h};
    SDL_DestroySurface(rgba);
    // An image with no pixels gets no texture and handle 0.
    if (dimensions.x <= 0 || dimensions.y <= 0) {
        return 0;
    }
    const std::uint64_t handle = nextTexture_++;
    textures_.emplace(handle, addTexture(dimensions, pixels));
    return handle;
}

uidoc::TextureHandle RmlRenderInterfaceGpu::GenerateTexture(uidoc::Span<const uidoc::byte> source,
                                                            uidoc::Vector2i dimensions) {
    // The byte count uses dimensions clamped at 0; a 256x128 texture needs 131072 bytes.
    const std::size_t bytes =
        static_cast<std::size_t>(std::max(dimensions.x, 0)) * static_cast<std::size_t>(std::max(dimensions.y, 0)) * 4;
    // A source that is too short yields 0; extra bytes beyond the count are ignored, and the bytes
    // are not premultiplied here.
    if (dimensions.x < 1 || dimensions.y < 1 || source.size() < bytes) {
        return 0;
    }
    const std::uint64_t handle = nextTexture_++;
    textures_.emplace(handle, addTexture(dimensions, bytesOf(source.data(), bytes)));
    return handle;
}

void RmlRenderInterfaceGpu::ReleaseTexture(uidoc::TextureHandle handle) {
    const auto found = textures_.find(handle);
    if (found == textures_.end()) {
        return;
    }
    device_.release(found->second);
    textures_.erase(found);
}

// Only the flag changes; the last region set is kept for when clipping is enabled again.
void RmlRenderInterfaceGpu::EnableScissorRegion(bool enable) { scissorEnabled_ = enable; }

void RmlRenderInterfaceGpu::SetScissorRegion(uidoc::Rectanglei region) {
    scissorX_ = region.Left();
    scissorY_ = region.Top();
    // A negative width or height becomes 0, and scissorInFrame then makes an empty rectangle that
    // skips the draw.
    scissorWidth_ = std::max(region.Width(), 0);
    scissorHeight_ = std::max(region.Height(), 0);
}

}  // namespace psx::ui
