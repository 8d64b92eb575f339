/*
 * Brings up and tears down the SDL GPU device with its window, the shared samplers, the present,
 * image and pane pipelines and a white texture, and wraps the SDL calls for making textures,
 * transfer buffers and command buffers and for uploading, downloading and submitting. Failures
 * while making objects go through failSetup; a failed submit or a fence that never signals goes
 * through failDevice, which latches the renderer off and writes a marker file to the user data
 * directory. bringUp reads that marker back, so a fault from an earlier run shows up in the next
 * run's log. The destructor waits for the GPU to go idle before it releases the shared objects,
 * the window's claim and the device, in that order.
 */
#include "psx/render/RenderDevice.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_init.h>
#include <SDL3/SDL_timer.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "keplin/log.h"
#include "keplin/number_text.h"
#include "keplin/platform.h"
#include "psx/config/config.h"
#include "psx/config/diagnostic_config.h"
#include "psx/render/FenceBudget.h"
#include "psx/render/SetupFailure.h"
#include "psx/render/log_channels.h"
#include "ui/RmlUiLibrary.h"

namespace psx::render {
namespace {

using psx::channel::kRender;
constexpr std::string_view kUserDirectoryName = "orvanta";
constexpr std::string_view kMarkerName = "gpu_fault";
// The most of an earlier marker a report shows.
constexpr std::size_t kReportedMarkerBytes = 511;
// Used only while no window exists and the sink-size setting is empty or not a valid WxH.
constexpr psx::present::PixelSize kDefaultSinkSize{960, 720};
// Upper bound on each side, checked by parseSinkSize.
constexpr std::uint32_t kLargestSinkSide = 16384;
constexpr const char* kUntitledWindow = "orvanta (untitled game)";
constexpr std::string_view kUntitledBox = "orvanta";
constexpr std::array<std::uint8_t, 4> kWhitePixel{255, 255, 255, 255};
constexpr SDL_GPUTextureFormat kImageFormat = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;

// Source over destination for colour; alpha accumulates coverage.
SDL_GPUColorTargetBlendState paneBlend() {
    SDL_GPUColorTargetBlendState blend{};
    blend.src_color_blendfactor = SDL_GPU_BLENDFACTOR_SRC_ALPHA;
    blend.dst_color_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    blend.color_blend_op = SDL_GPU_BLENDOP_ADD;
    blend.src_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE;
    // Alpha keeps src + dst * (1 - src): a 0.5 pane over 0.5 coverage gives 0.75, so coverage only
    // grows.
    blend.dst_alpha_blendfactor = SDL_GPU_BLENDFACTOR_ONE_MINUS_SRC_ALPHA;
    blend.alpha_blend_op = SDL_GPU_BLENDOP_ADD;
    blend.enable_blend = true;
    return blend;
}

// ORVANTA_PRESENT_SINK as WxH with both sides in 1..16384.
std::optional<psx::present::PixelSize> parseSinkSize(std::string_view text) {
    // "1280x720" gives {1280, 720}; "0x720" or "20000x10" fails the range check and yields
    // nullopt, leaving the caller on its default.
    const auto pair = keplin::text::parsePair(text, {.separator = 'x', .base = 10});
    const auto inRange = [](std::uint32_t side) { return side >= 1 && side <= kLargestSinkSide; };
    if (!pair || !inRange(pair->first) || !inRange(pair->second)) {
        return std::nullopt;
    }
    // Both sides are at most 16384, so the casts to int32 cannot overflow.
    return psx::present::PixelSize{static_cast<std::int32_t>(pair->first), static_cast<std::int32_t>(pair->second)};
}

// The rectangle's fields are cast straight to Uint32, so it needs non-negative coordinates and
// sizes; d is 1 for a single 2D layer.
SDL_GPUTextureRegion textureRegion(SDL_GPUTexture* texture, const SDL_Rect& rect) {
    SDL_GPUTextureRegion region{};
    region.texture = texture;
    region.x = static_cast<Uint32>(rect.x);
    region.y = static_cast<Uint32>(rect.y);
    region.w = static_cast<Uint32>(rect.w);
    region.h = static_cast<Uint32>(rect.h);
    region.d = 1;
    return region;
}

// Rows packed at the rectangle's width.
SDL_GPUTextureTransferInfo packedTransfer(SDL_GPUTransferBuffer* transfer, const SDL_Rect& rect) {
    SDL_GPUTextureTransferInfo info{};
    info.transfer_buffer = transfer;
    // Rows are as wide as the rectangle with no padding: a 64x32 rectangle of a 4-byte format
    // takes 64 * 32 * 4 = 8192 bytes in the buffer.
    info.pixels_per_row = static_cast<Uint32>(rect.w);
    info.rows_per_layer = static_cast<Uint32>(rect.h);
    return info;
}

// The marker's path, its directory made; empty (after a warning where one
// is due) when there is none.
std::optional<std::filesystem::path> markerPath(bool warnWithoutDirectory) {
    const std::optional<std::filesystem::path> directory = keplin::platform::user_data_directory(kUserDirectoryName);
    if (!directory) {
        // reportRecordedFault passes false, so a start-up with no data directory stays quiet;
        // persisting a fault passes true because that fault would otherwise be lost.
        if (warnWithoutDirectory) {
            keplin::warn(kRender, "cannot record the GPU fault: no user data directory");
        }
        return std::nullopt;
    }
    std::string error;
    // Creates the directory when absent so the marker can be written on the first fault.
    if (!keplin::platform::ensure_user_data_directory(*directory, error)) {
        keplin::warn(kRender, "cannot create {}: {}", directory->string(), error);
        return std::nullopt;
    }
    return *directory / kMarkerName;
}

}  // namespace

// Only the first fault is kept: later calls return here, so faultCause_ and faultText_ describe
// what went wrong first.
void RenderDevice::latchFault(FaultCause cause, std::string_view where, std::string_view detail) {
    if (faultLatched_) {
        return;
    }
    faultLatched_ = true;
    faultCause_ = cause;
    faultText_ = fmt::format("{} at {}: {}", faultCauseName(cause), where, detail);
    // Also turns shown() false, since it reads this flag.
    presentationEnabled_ = false;
    keplin::error(kRender,
                  "{}; the renderer is latched off for the rest of this process and no later capture is a picture of "
                  "the game",
                  faultText_);
}

void RenderDevice::failDevice(std::string_view where, std::string_view detail) {
    // Latches before persisting, so presentation is off even when the marker cannot be written.
    latchFault(FaultCause::gpuFault, where, detail);
    persistFault(where, detail);
}

void RenderDevice::persistFault(std::string_view where, std::string_view detail) {
    const std::optional<std::filesystem::path> path = markerPath(true);
    if (!path) {
        return;
    }
    // Truncates, so the marker holds only the latest fault.
    std::ofstream out(*path, std::ios::binary | std::ios::trunc);
    if (!out) {
        keplin::warn(kRender, "could not write the GPU-fault marker {}", path->string());
        return;
    }
    out << fmt::format("orvanta GPU fault\nwhere: {}\ndetail: {}\n", where, detail);
    out.close();
    keplin::error(kRender, "GPU fault recorded in {}", path->string());
}

void RenderDevice::reportRecordedFault() {
    const std::optional<std::filesystem::path> path = markerPath(false);
    if (!path) {
        return;
    }
    std::ifstream in(*path, std::ios::binary);
    if (!in) {
        return;
    }
    // Reads at most kReportedMarkerBytes; gcount then trims the string to what was read, so a
    // 60-byte marker leaves 60 characters and no trailing zeros.
    std::string text(kReportedMarkerBytes, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    // Newlines become spaces so the whole marker fits on one log line.
    std::replace(text.begin(), text.end(), '\n', ' ');
    keplin::warn(kRender, "an earlier run recorded a GPU fault in {}: {}; the kernel log names the process it hit",
                 path->string(), text);
}

}  // namespace psx::render

namespace psx::render {

RenderDevice::RenderDevice() = default;

RenderDevice::~RenderDevice() {
    // Without a device only the overlay library exists to release; the window and video subsystem
    // were not brought up by a finished bringUp.
    if (device_ == nullptr) {
        overlayLibrary_.reset();
        return;
    }
    // Waits until no submitted command buffer can still use the objects released below.
    SDL_WaitForGPUIdle(device_);
    // The overlay library, built with this device, goes before the shared objects and while the
    // device still exists.
    overlayLibrary_.reset();
    releaseSharedObjects();
    // The window gives up its claim on the device before the device is destroyed.
    window_.releaseDevice(device_);
    SDL_DestroyGPUDevice(device_);
    device_ = nullptr;
    window_.destroy();
    // Balances the SDL_InitSubSystem in bringUp.
    SDL_QuitSubSystem(SDL_INIT_VIDEO);
    keplin::info(kRender, "device and window released");
}

void RenderDevice::releaseSharedObjects() {
    // Each release helper nulls its pointer, so a second call does nothing.
    release(presentPipeline_);
    release(imagePipeline_);
    release(imageToSinkPipeline_);
    release(panePipeline_);
    release(whiteTexture_);
    // Samplers have no release overload, so they are released and nulled here.
    for (SDL_GPUSampler** sampler : {&nearestSampler_, &linearSampler_}) {
        if (*sampler != nullptr) {
            SDL_ReleaseGPUSampler(device_, *sampler);
            *sampler = nullptr;
        }
    }
}

void RenderDevice::bringUp() {
    // A device already made means bringUp has run; calling it again does nothing.
    if (device_ != nullptr) {
        return;
    }
    if (!SDL_InitSubSystem(SDL_INIT_VIDEO)) {
        failSetup("SDL_Init(VIDEO)");
    }
    const psx::present::PixelSize size = sinkSize();
    // The window is created before the device; with no window yet, sinkSize reads the size from
    // the setting.
    window_.create(shown(), windowTitle_ != nullptr ? windowTitle_ : kUntitledWindow, size, sinkConfigured_);
    // Runs before any device work, so an earlier run's fault is logged even when this run's device
    // creation fails.
    reportRecordedFault();

    // Only SPIR-V shaders are offered; validation follows the configuration.
    device_ = SDL_CreateGPUDevice(SDL_GPU_SHADERFORMAT_SPIRV, psx::config::gpu_validation(), nullptr);
    if (device_ == nullptr) {
        failSetup("SDL_CreateGPUDevice");
    }
    const char* driver = SDL_GetGPUDeviceDriver(device_);
    keplin::info(kRender, "SDL_GPU device up (driver: {})", driver != nullptr ? driver : "(null)");
    // The window claims the device and returns the swapchain format: imageToSinkPipeline_ draws to
    // that format, while the other pipelines draw to kImageFormat textures.
    const SDL_GPUTextureFormat swapchain = window_.claim(device_);

    nearestSampler_ = makeSampler(SDL_GPU_FILTER_NEAREST);
    linearSampler_ = makeSampler(SDL_GPU_FILTER_LINEAR);
    presentPipeline_ = makePipeline(kFullscreenVertex, kPresentFragment, kImageFormat);
    imagePipeline_ = makePipeline(kFullscreenVertex, kImageFragment, kImageFormat);
    imageToSinkPipeline_ = makePipeline(kFullscreenVertex, kImageFragment, swapchain);
    panePipeline_ = makePipeline(kPaneVertex, kPaneFragment, kImageFormat, paneBlend());
    // makeFilledTexture acquires and submits its own command buffer, so it needs the device made
    // above.
    whiteTexture_ = makeFilledTexture({1, 1}, kWhitePixel);

    // Made last, once the device and shared objects it may use exist.
    overlayLibrary_ = std::make_unique<psx::ui::RmlUiLibrary>(*this);
    keplin::info(kRender, "renderer up");
}

// Decided by the setting alone, not by the device: the window is created as
// shown() says, before the device exists, and the pad and audio ask before
// the first picture brings the device up.
bool RenderDevice::shown() const { return presentationEnabled_ && psx::config::show_window(); }

// Once the window exists its pixel size wins; before that the setting is read once and cached in
// sinkSize_.
psx::present::PixelSize RenderDevice::sinkSize() {
    if (window_.window() != nullptr) {
        return window_.pixelSize();
    }
    // A zero width marks the setting as not yet read; "abc" warns and keeps 960x720, an empty
    // setting keeps it silently, and a valid one also sets sinkConfigured_.
    if (sinkSize_.width == 0) {
        sinkSize_ = kDefaultSinkSize;
        const std::string text = psx::config::present_sink();
        if (const auto configured = parseSinkSize(text)) {
            sinkSize_ = *configured;
            sinkConfigured_ = true;
        } else if (!text.empty()) {
            keplin::warn(kRender, "ORVANTA_PRESENT_SINK=\"{}\" is not WxH, using {}x{}", text, kDefaultSinkSize.width,
                         kDefaultSinkSize.height);
        }
    }
    return sinkSize_;
}

SDL_GPUSampler* RenderDevice::makeSampler(SDL_GPUFilter filter) {
    SDL_GPUSamplerCreateInfo info{};
    info.min_filter = filter;
    info.mag_filter = filter;
    info.mipmap_mode = SDL_GPU_SAMPLERMIPMAPMODE_NEAREST;
    // Clamping keeps samples at the edges from wrapping to the opposite side.
    info.address_mode_u = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_v = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    info.address_mode_w = SDL_GPU_SAMPLERADDRESSMODE_CLAMP_TO_EDGE;
    SDL_GPUSampler* sampler = SDL_CreateGPUSampler(device_, &info);
    if (sampler == nullptr) {
        failSetup("SDL_CreateGPUSampler");
    }
    return sampler;
}

SDL_GPUGraphicsPipeline* RenderDevice::makePipeline(const ShaderCode& vertex, const ShaderCode& fragment,
                                                    SDL_GPUTextureFormat colourFormat,
                                                    const std::optional<SDL_GPUColorTargetBlendState>& blend,
                                                    const std::optional<SDL_GPUVertexInputState>& vertexInput,
                                                    const std::optional<DepthTarget>& depth) {
    // Both shaders are released right after the pipeline is created, whether or not creation
    // succeeded; the pipeline does not need them afterwards.
    SDL_GPUShader* vertexShader = makeShader(device_, vertex, SDL_GPU_SHADERSTAGE_VERTEX);
    SDL_GPUShader* fragmentShader = makeShader(device_, fragment, SDL_GPU_SHADERSTAGE_FRAGMENT);
    SDL_GPUColorTargetDescription colourTarget{};
    colourTarget.format = colourFormat;
    // Without a blend state the colour target stays zero-initialised, which leaves blending off.
    if (blend) {
        colourTarget.blend_state = *blend;
    }
    SDL_GPUGraphicsPipelineCreateInfo info{};
    info.vertex_shader = vertexShader;
    info.fragment_shader = fragmentShader;
    // Without a vertex input state no vertex buffers are declared.
    if (vertexInput) {
        info.vertex_input_state = *vertexInput;
    }
    info.primitive_type = SDL_GPU_PRIMITIVETYPE_TRIANGLELIST;
    info.rasterizer_state.fill_mode = SDL_GPU_FILLMODE_FILL;
    info.rasterizer_state.cull_mode = SDL_GPU_CULLMODE_NONE;
    info.multisample_state.sample_count = SDL_GPU_SAMPLECOUNT_1;
    info.target_info.color_target_descriptions = &colourTarget;
    info.target_info.num_color_targets = 1;
    // Depth and stencil testing are set only when a depth target is given; the colour target stays
    // the only one.
    if (depth) {
        info.depth_stencil_state = depth->state;
        info.target_info.depth_stencil_format = depth->format;
        info.target_info.has_depth_stencil_target = true;
    }
    SDL_GPUGraphicsPipeline* pipeline = SDL_CreateGPUGraphicsPipeline(device_, &info);
    SDL_ReleaseGPUShader(device_, vertexShader);
    SDL_ReleaseGPUShader(device_, fragmentShader);
    if (pipeline == nullptr) {
        failSetup("SDL_CreateGPUGraphicsPipeline");
    }
    return pipeline;
}

SDL_GPUTexture* RenderDevice::makeTexture(psx::present::PixelSize size, SDL_GPUTextureFormat format,
                                          SDL_GPUTextureUsageFlags usage) {
    SDL_GPUTextureCreateInfo info{};
    info.type = SDL_GPU_TEXTURETYPE_2D;
    info.format = format;
    info.usage = usage;
    info.width = static_cast<Uint32>(size.width);
    info.height = static_cast<Uint32>(size.height);
    info.layer_count_or_depth = 1;
    // One mip level and one layer: every texture made here is a plain 2D image.
    info.num_levels = 1;
    info.sample_count = SDL_GPU_SAMPLECOUNT_1;
    SDL_GPUTexture* texture = SDL_CreateGPUTexture(device_, &info);
    if (texture == nullptr) {
        failSetup("SDL_CreateGPUTexture");
    }
    return texture;
}

SDL_GPUTexture* RenderDevice::makeFilledTexture(psx::present::PixelSize size, std::span<const std::uint8_t> bytes) {
    // bytes must hold width * height * 4 bytes for this RGBA8 format, since upload copies
    // bytes.size() into the buffer and the GPU reads the whole rectangle.
    SDL_GPUTexture* texture = makeTexture(size, kImageFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    SDL_GPUTransferBuffer* transfer =
        makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, static_cast<std::uint32_t>(bytes.size()));
    SDL_GPUCommandBuffer* commands = acquire();
    upload(commands, transfer, bytes, texture, size);
    // Submits without waiting; the upload runs later on the GPU.
    submit(commands, "texture upload");
    // SDL keeps the buffer alive until the upload has run.
    release(transfer);
    return texture;
}

SDL_GPUTransferBuffer* RenderDevice::makeTransferBuffer(SDL_GPUTransferBufferUsage usage, std::uint32_t bytes) {
    SDL_GPUTransferBufferCreateInfo info{};
    info.usage = usage;
    info.size = bytes;
    SDL_GPUTransferBuffer* transfer = SDL_CreateGPUTransferBuffer(device_, &info);
    if (transfer == nullptr) {
        failSetup("SDL_CreateGPUTransferBuffer");
    }
    return transfer;
}

SDL_GPUCommandBuffer* RenderDevice::acquire() {
    SDL_GPUCommandBuffer* commands = SDL_AcquireGPUCommandBuffer(device_);
    if (commands == nullptr) {
        failSetup("SDL_AcquireGPUCommandBuffer");
    }
    return commands;
}

void RenderDevice::upload(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* transfer,
                          std::span<const std::uint8_t> bytes, SDL_GPUTexture* texture, psx::present::PixelSize size) {
    // Mapping with cycle true lets SDL hand out fresh memory when the buffer is still in use by an
    // earlier upload, rather than overwriting data the GPU has yet to read.
    void* mapped = SDL_MapGPUTransferBuffer(device_, transfer, true);
    if (mapped == nullptr) {
        failSetup("SDL_MapGPUTransferBuffer");
    }
    std::memcpy(mapped, bytes.data(), bytes.size());
    SDL_UnmapGPUTransferBuffer(device_, transfer);
    upload(commands, transfer, texture, size);
}

void RenderDevice::upload(SDL_GPUCommandBuffer* commands, SDL_GPUTransferBuffer* transfer, SDL_GPUTexture* texture,
                          psx::present::PixelSize size) {
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    const SDL_Rect whole{0, 0, size.width, size.height};
    const SDL_GPUTextureTransferInfo source = packedTransfer(transfer, whole);
    const SDL_GPUTextureRegion destination = textureRegion(texture, whole);
    // cycle false: the texture's contents are written in place.
    SDL_UploadToGPUTexture(pass, &source, &destination, false);
    SDL_EndGPUCopyPass(pass);
}

// The transfer buffer must hold the rectangle with rows packed at its width.
MappedTransfer RenderDevice::download(SDL_GPUTexture* texture, const SDL_Rect& rect, SDL_GPUTransferBuffer* transfer,
                                      std::string_view label) {
    SDL_GPUCommandBuffer* commands = acquire();
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    const SDL_GPUTextureRegion source = textureRegion(texture, rect);
    const SDL_GPUTextureTransferInfo destination = packedTransfer(transfer, rect);
    SDL_DownloadFromGPUTexture(pass, &source, &destination);
    SDL_EndGPUCopyPass(pass);
    // Waits so the mapped buffer holds finished data; a failed wait returns an empty transfer and
    // the device is latched off.
    if (!submitAndWait(commands, label)) {
        return {};
    }
    return MappedTransfer(device_, transfer);
}

void RenderDevice::release(SDL_GPUGraphicsPipeline*& pipeline) {
    // The null check and reset make a repeated release harmless.
    if (pipeline != nullptr) {
        SDL_ReleaseGPUGraphicsPipeline(device_, pipeline);
        pipeline = nullptr;
    }
}

void RenderDevice::release(SDL_GPUTexture*& texture) {
    if (texture != nullptr) {
        SDL_ReleaseGPUTexture(device_, texture);
        texture = nullptr;
    }
}

void RenderDevice::release(SDL_GPUTransferBuffer*& transfer) {
    if (transfer != nullptr) {
        SDL_ReleaseGPUTransferBuffer(device_, transfer);
        transfer = nullptr;
    }
}

void RenderDevice::release(SDL_GPUBuffer*& buffer) {
    if (buffer != nullptr) {
        SDL_ReleaseGPUBuffer(device_, buffer);
        buffer = nullptr;
    }
}

bool RenderDevice::submit(SDL_GPUCommandBuffer* commands, std::string_view label) {
    // A null command buffer returns false without latching a fault.
    if (commands == nullptr) {
        return false;
    }
    // A failed submit latches the device off and records the SDL error as the detail.
    if (!SDL_SubmitGPUCommandBuffer(commands)) {
        failDevice(label, SDL_GetError());
        return false;
    }
    return true;
}

bool RenderDevice::submitAndWait(SDL_GPUCommandBuffer* commands, std::string_view label) {
    if (commands == nullptr) {
        return false;
    }
    SDL_GPUFence* fence = SDL_SubmitGPUCommandBufferAndAcquireFence(commands);
    if (fence == nullptr) {
        failDevice(label, SDL_GetError());
        return false;
    }
    // Polls every millisecond until the fence signals or the budget passes: with a 2000 ms budget,
    // about 2000 polls before the device is failed.
    const Uint64 start = SDL_GetTicks();
    const auto budgetMs = static_cast<Uint64>(fenceBudget().count());
    while (!SDL_QueryGPUFence(device_, fence)) {
        if (SDL_GetTicks() - start >= budgetMs) {
            // The fence is released on both the timeout and the success path.
            SDL_ReleaseGPUFence(device_, fence);
            failDevice(label, "fence did not signal within the wall-clock budget");
            return false;
        }
        SDL_Delay(1);
    }
    SDL_ReleaseGPUFence(device_, fence);
    return true;
}

void RenderDevice::reportFaultToPlayer() const {
    // Falls back to a fixed box title when no game title was set; the body is the cause's player
    // message followed by the latched fault text.
    const std::string_view title = windowTitle_ != nullptr ? std::string_view(windowTitle_) : kUntitledBox;
    window_.showError(title, fmt::format("{}\n{}", faultPlayerMessage(faultCause_), faultText_));
}

}  // namespace psx::render
