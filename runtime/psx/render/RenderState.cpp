/*
 * Turns the guest's display, a host RGBA picture or a set of panes into one offscreen present
 * image, then draws that image onto the window's swapchain with the overlay on top. Each build
 * method (buildDisplay, buildImage, buildPanes) clears and redraws the present image, submits its
 * own command buffer and calls finishBuild, which sets picturePending_. show consumes that flag
 * and ends the target rebuild that ensurePresentImage begins whenever it remakes the image. In
 * pane mode the pane host decides whether a picture is pending and shows it instead of the
 * swapchain path. The shot paths read back either the composed screen or the guest picture, and
 * preseqArm/preseqCapture write one shot per captured frame into a held directory.
 */
#include "psx/render/RenderState.h"

#include <algorithm>
#include <chrono>
#include <utility>
#include <vector>

#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/debug/GpuPerf.h"
#include "psx/debug/image_writer.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/display/log_channels.h"
#include "psx/present/projection/GuestProjection.h"
#include "psx/render/RecordRasterizer.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/RenderHost.h"
#include "psx/render/letterbox.h"
#include "psx/render/log_channels.h"

namespace psx::render {
namespace {

using psx::present::PixelSize;

// Log channels for pane builds, screen readbacks, guest-picture shots and frame-sequence capture,
// kept apart from the shared render channel so each can be turned on alone.
constinit const keplin::Channel kPaneChannel{"pane"};
constinit const keplin::Channel kPresentShotChannel{"present_shot"};
constinit const keplin::Channel kGpuShotChannel{"gpu_shot"};
constinit const keplin::Channel kPreseqChannel{"preseq"};

// The process's first picture on screen: the mark start-up is timed to
// (bench/title turns the channel on for it).
void noteFirstPicture() {
    // Process-wide, so only the first presented picture of the whole run logs, whichever
    // RenderState shows it.
    static bool shown = false;
    if (!std::exchange(shown, true)) {
        keplin::debug(channel::kRender, "first picture presented");
    }
}

// Format of both the present image and the host image; the host upload copies width*height*4
// bytes, one byte per channel.
constexpr SDL_GPUTextureFormat kImageFormat = SDL_GPU_TEXTUREFORMAT_R8G8B8A8_UNORM;
constexpr SDL_FColor kOpaqueBlack{0.0f, 0.0f, 0.0f, 1.0f};

// The image shader's uniform block.
struct ImageUniforms {
    // x holds the fade factor in [0, 1]; the other three lanes are padding.
    std::array<float, 4> fade{};
    // Normalised source rectangle as x, y, width, height in texture units; {0, 0, 1, 1} samples
    // the whole texture.
    std::array<float, 4> source{};
};

// The present shader's uniform block: the plan's arrays, in order.
struct PresentUniforms {
    std::array<std::int32_t, 4> disp{};
    std::array<std::int32_t, 4> fade{};
    std::array<std::int32_t, 4> fmt{};
    std::array<std::int32_t, 4> cols{};
};
// Four blocks of four 32-bit ints with no padding, so the block handed to the fragment shader is
// exactly 64 bytes.
static_assert(sizeof(PresentUniforms) == 64);

// Vertex uniforms for one pane: its pixel origin, the two edge vectors spanning it and the present
// image size the shader divides by.
struct PaneGeometry {
    std::array<float, 2> origin{};
    std::array<float, 2> axisU{};
    std::array<float, 2> axisV{};
    std::array<float, 2> viewport{};
};

// Fragment uniforms for one pane: the colour multiplied into its texture and the colour of its
// seam.
struct PaneColours {
    std::array<float, 4> tint{};
    std::array<float, 4> seam{};
};

// A size with a zero or negative side is treated as absent: no texture is made for it and no draw
// uses it.
bool positive(PixelSize size) { return size.width > 0 && size.height > 0; }

// Every pass here starts from opaque black, so anything outside the drawn viewport shows as black
// bars.
SDL_GPURenderPass* beginClearedPass(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target) {
    SDL_GPUColorTargetInfo colour{};
    colour.texture = target;
    colour.clear_color = kOpaqueBlack;
    colour.load_op = SDL_GPU_LOADOP_CLEAR;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    return SDL_BeginGPURenderPass(commands, &colour, 1, nullptr);
}

void setViewport(SDL_GPURenderPass* pass, SDL_Rect box) {
    const SDL_GPUViewport viewport{static_cast<float>(box.x),
                                   static_cast<float>(box.y),
                                   static_cast<float>(box.w),
                                   static_cast<float>(box.h),
                                   0.0f,
                                   1.0f};
    SDL_SetGPUViewport(pass, &viewport);
}

// Binds to fragment sampler slot 0, the only slot these shaders read.
void bindSampler(SDL_GPURenderPass* pass, SDL_GPUTexture* texture, SDL_GPUSampler* sampler) {
    const SDL_GPUTextureSamplerBinding binding{texture, sampler};
    SDL_BindGPUFragmentSamplers(pass, 0, &binding, 1);
}

}  // namespace

RenderState::RenderState(Core& core, RenderDevice& device, RenderHost& host)
    : core_(core), device_(device), host_(host), clip_(device) {
    // Whether the bug-report clip records is read from the configuration once, at construction.
    clip_.setEnabled(psx::config::bug_report_clip());
}

RenderState::~RenderState() {
    // Releasing needs a live device, so nothing is released when bringUp never ran; the rasterizer
    // goes first because it holds GPU objects of its own.
    if (device_.isUp()) {
        rasterizer_.reset();
        releaseTextures();
    }
}

void RenderState::releaseTextures() {
    device_.release(vramTexture_);
    device_.release(vramTransfer_);
    device_.release(hostImage_);
    device_.release(hostTransfer_);
    device_.release(presentImage_);
    device_.release(shotTexture_);
    device_.release(shotTransfer_);
    clip_.release();
}

// Both checks gate every build: a disabled presentation or a latched fault turns each build into a
// no-op.
bool RenderState::presenting() const { return device_.presentationEnabled() && !device_.faultLatched(); }

void RenderState::bringUp() {
    device_.bringUp();
    // The device's bringUp runs on every call; only the overlay setup is guarded so the host sees
    // initOverlay once.
    if (overlayInitialised_ || device_.overlayLibrary() == nullptr) {
        return;
    }
    const PixelSize sink = device_.sinkSize();
    // A sink not yet sized is clamped to at least 1x1, so a 0x0 sink reaches the overlay as 1x1.
    host_.initOverlay(*device_.overlayLibrary(), {std::max(sink.width, 1), std::max(sink.height, 1)});
    overlayInitialised_ = true;
}

void RenderState::ensureVramTexture() {
    if (vramTexture_ != nullptr) {
        return;
    }
    // The guest VRAM texture and its upload buffer are made together and kept for the life of the
    // state.
    vramTexture_ = device_.makeTexture(kVramSize, RecordRasterizer::kHalfwordFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    vramTransfer_ = device_.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, kVramBytes);
}

void RenderState::uploadDeviceVram(SDL_GPUCommandBuffer* commands, std::span<const std::uint16_t> vram) {
    ensureVramTexture();
    // The copy is clamped to kVramBytes so a larger span can never overrun the fixed transfer
    // buffer.
    const std::span<const std::uint8_t> bytes{reinterpret_cast<const std::uint8_t*>(vram.data()),
                                              std::min<std::size_t>(vram.size_bytes(), kVramBytes)};
    device_.upload(commands, vramTransfer_, bytes, vramTexture_, kVramSize);
}

void RenderState::ensurePresentImage(PixelSize size) {
    // A non-positive size keeps any existing image; an unchanged size reuses it.
    if (!positive(size) || (presentImage_ != nullptr && size == presentSize_)) {
        return;
    }
    // Remaking the present image starts a target rebuild that the next show ends.
    device_.targetRebuild().begin();
    device_.release(presentImage_);
    presentImage_ =
        device_.makeTexture(size, kImageFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
    presentSize_ = size;
    keplin::info(channel::kRender, "present image {}x{}", size.width, size.height);
}

void RenderState::ensureHostImage(PixelSize size) {
    if (!positive(size) || (hostImage_ != nullptr && size == hostSize_)) {
        return;
    }
    // The transfer buffer is sized to the image, so both are remade together whenever the host
    // picture's size changes.
    device_.release(hostImage_);
    device_.release(hostTransfer_);
    hostImage_ = device_.makeTexture(size, kImageFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    hostTransfer_ = device_.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD,
                                               static_cast<std::uint32_t>(size.width * size.height * 4));
    hostSize_ = size;
}

// Pane mode uses its own size only when positive; pane mode with a zero size falls back to the
// window's sink size.
PixelSize RenderState::presentImageSize() { return paneMode_ && positive(paneSize_) ? paneSize_ : device_.sinkSize(); }

void RenderState::presentToPane(PixelSize size) {
    paneMode_ = true;
    paneSize_ = size;
}

void RenderState::presentToWindow() {
    paneMode_ = false;
    paneSize_ = {};
}

void RenderState::setPaneHost(psx::present::PaneHost host) { paneHost_ = std::move(host); }

psx::present::PresentInputs RenderState::presentInputs(psx::gpu::VramRect rect, std::int32_t width,
                                                       psx::present::ScanoutWindow scanout) {
    Core& core = core_;
    const PixelSize target = presentImageSize();
    psx::present::PresentInputs inputs;
    inputs.targetWidth = target.width;
    inputs.targetHeight = target.height;
    inputs.sourceX = rect.x;
    inputs.sourceY = rect.y;
    inputs.sourceWidth = rect.width;
    inputs.sourceHeight = rect.height;
    inputs.nativeWidth = width;
    // A crop width of 0 means the title does not ask for the native width.
    inputs.cropWidth = host_.guestPictureIsNativeWidth() ? width : 0;
    inputs.display24Bit = core.gpu->displayArea().depth24;
    inputs.pane = paneMode_;
    inputs.scanoutRows = scanout.rows;
    inputs.firstRow = scanout.top;
    return inputs;
}

void RenderState::buildDisplay(psx::gpu::VramRect rect, psx::present::ScanoutWindow scanout,
                               const psx::present::DisplayRecords& records) {
    if (!presenting()) {
        return;
    }
    Core& core = core_;
    bringUp();
    latchDisplay(rect);
    // The widened display applies only when its width exceeds the latched rectangle; otherwise the
    // guest width stands.
    const bool wide = psx::present::widePresentation(core) && psx::present::widePresentationWidth(core) > rect.width;
    display_ = {rect.x, rect.y, wide ? psx::present::widePresentationWidth(core) : rect.width, rect.height};

    SDL_GPUCommandBuffer* commands = device_.acquire();
    psx::present::PresentInputs inputs = presentInputs(display_, rect.width, scanout);
    presentRecord(inputs, records);
    // When the record path did not draw the picture, the present shader samples the guest VRAM, so
    // it is uploaded in this same command buffer.
    if (!recordDrawn_) {
        uploadDeviceVram(commands, core.gpu->vram());
    }
    const psx::present::PresentPlan plan = psx::present::planPresent(inputs);
    viewport_ = {plan.viewportX, plan.viewportY, plan.viewportWidth, plan.viewportHeight};
    keplin::debug(psx::channel::kPresent,
                  "sink {}x{} pane={} src_ires={} rgb24={} disp={},{},{},{} viewport={},{},{},{}", inputs.targetWidth,
                  inputs.targetHeight, paneMode_ ? "yes" : "no", plan.scale, inputs.display24Bit ? 1 : 0, plan.disp[0],
                  plan.disp[1], plan.disp[2], plan.disp[3], viewport_.x, viewport_.y, viewport_.w, viewport_.h);
    // An invalid plan still submits the VRAM upload but leaves the present image untouched and, in
    // window mode, no picture pending.
    if (plan.valid) {
        buildPresentImage(commands, plan);
    }
    device_.submit(commands, "present build");
    finishBuild(plan.valid);
}

void RenderState::buildPresentImage(SDL_GPUCommandBuffer* commands, const psx::present::PresentPlan& plan) {
    ensureVramTexture();
    ensurePresentImage({plan.targetWidth, plan.targetHeight});
    SDL_GPUTexture* source = vramTexture_;
    // The rasterizer's presented texture replaces VRAM as the source only when the record path
    // drew and produced one.
    if (recordDrawn_ && rasterizer_ != nullptr && rasterizer_->presented().texture != nullptr) {
        source = rasterizer_->presented().texture;
    }
    SDL_GPURenderPass* pass = beginClearedPass(commands, presentImage_);
    SDL_BindGPUGraphicsPipeline(pass, device_.presentPipeline());
    // The viewport is the plan's box while the scissor covers the whole image, so the cleared
    // black frames the picture.
    setViewport(pass, {plan.viewportX, plan.viewportY, plan.viewportWidth, plan.viewportHeight});
    const SDL_Rect scissor{0, 0, presentSize_.width, presentSize_.height};
    SDL_SetGPUScissor(pass, &scissor);
    bindSampler(pass, source, device_.nearestSampler());
    const PresentUniforms uniforms{plan.disp, plan.fade, plan.fmt, plan.cols};
    SDL_PushGPUFragmentUniformData(commands, 0, &uniforms, sizeof(uniforms));
    // Three vertices and no vertex buffer: the shader makes the triangle's positions itself.
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    clipPresent(commands);
}

void RenderState::buildImage(const unsigned char* pixels, PixelSize size, float fade) {
    if (!presenting() || !positive(size) || pixels == nullptr) {
        return;
    }
    bringUp();
    // The host image is remade only when the picture's size changes; each call reuploads all
    // width*height*4 bytes.
    ensureHostImage(size);
    SDL_GPUCommandBuffer* commands = device_.acquire();
    const std::size_t bytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
    device_.upload(commands, hostTransfer_, {pixels, bytes}, hostImage_, size);
    // A fade that is not above 0 (or not a number) draws black.
    buildHostImage(commands, fade > 0.0f ? std::min(fade, 1.0f) : 0.0f);
    device_.submit(commands, "host image build");
    finishBuild(true);
}

void RenderState::buildHostImage(SDL_GPUCommandBuffer* commands, float fade) {
    ensurePresentImage(presentImageSize());
    const std::int64_t W = presentSize_.width;
    const std::int64_t H = presentSize_.height;
    const std::int64_t w = hostSize_.width;
    const std::int64_t h = hostSize_.height;
    // Compares W:H to 4:3 without division; for W=1280, H=720, 3840 >= 2880, so the present image
    // is wider than 4:3.
    const bool wider = 3 * W >= 4 * H;
    SDL_Rect box{0, 0, static_cast<int>(W), static_cast<int>(H)};
    std::array<std::int64_t, 4> source{0, 0, w, h};
    if (!paneMode_) {
        // Window mode pillarboxes or letterboxes a 4:3 box: for 1280x720 the box is 960x720 at
        // x=160, y=0.
        const std::int64_t boxWidth = wider ? H * 4 / 3 : W;
        const std::int64_t boxHeight = wider ? H : W * 3 / 4;
        box = {static_cast<int>((W - boxWidth) / 2), static_cast<int>((H - boxHeight) / 2), static_cast<int>(boxWidth),
               static_cast<int>(boxHeight)};
    } else if (wider) {
        // Pane mode instead crops the source to fill the pane: for a 1280x720 pane and a 640x480
        // picture, rows = 720*480*4/3840 = 360, starting at row 60.
        const std::int64_t rows = H * h * 4 / (3 * W);
        source = {0, (h - rows) / 2, w, rows};
    } else {
        // A pane narrower than 4:3 crops columns: for 600x800 and a 640-wide picture, columns =
        // 3*600*640/3200 = 360, starting at column 140.
        const std::int64_t columns = 3 * W * w / (4 * H);
        source = {(w - columns) / 2, 0, columns, h};
    }
    // The cropped rectangle is normalised by the picture's size; the 360-row crop above becomes
    // {0, 0.125, 1, 0.75}.
    const ImageUniforms uniforms{
        {fade, 0.0f, 0.0f, 0.0f},
        {static_cast<float>(source[0]) / static_cast<float>(w), static_cast<float>(source[1]) / static_cast<float>(h),
         static_cast<float>(source[2]) / static_cast<float>(w), static_cast<float>(source[3]) / static_cast<float>(h)}};
    SDL_GPURenderPass* pass = beginClearedPass(commands, presentImage_);
    SDL_BindGPUGraphicsPipeline(pass, device_.imagePipeline());
    setViewport(pass, box);
    const SDL_Rect scissor{0, 0, presentSize_.width, presentSize_.height};
    SDL_SetGPUScissor(pass, &scissor);
    bindSampler(pass, hostImage_, device_.linearSampler());
    SDL_PushGPUFragmentUniformData(commands, 0, &uniforms, sizeof(uniforms));
    SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    SDL_EndGPURenderPass(pass);
    clipPresent(commands);
    // The 4:3 box, or the whole image in pane mode, becomes the viewport later readers see for
    // this picture.
    viewport_ = box;
}

void RenderState::buildPanes(std::span<const Pane> panes) {
    if (!presenting()) {
        return;
    }
    bringUp();
    ensurePresentImage(presentImageSize());
    SDL_GPUCommandBuffer* commands = device_.acquire();
    SDL_GPURenderPass* pass = beginClearedPass(commands, presentImage_);
    const SDL_Rect whole{0, 0, presentSize_.width, presentSize_.height};
    setViewport(pass, whole);
    SDL_SetGPUScissor(pass, &whole);
    SDL_BindGPUGraphicsPipeline(pass, device_.panePipeline());
    std::size_t drawn = 0;
    for (const Pane& pane : panes) {
        // A pane marked useWhite samples the shared white texture so only its tint shows; a pane
        // with no texture is skipped and not counted.
        SDL_GPUTexture* texture = pane.useWhite ? device_.whiteTexture() : pane.texture;
        if (texture == nullptr) {
            continue;
        }
        const PaneGeometry geometry{{pane.x, pane.y},
                                    {pane.width, 0.0f},
                                    {0.0f, pane.height},
                                    {static_cast<float>(presentSize_.width), static_cast<float>(presentSize_.height)}};
        const PaneColours colours{pane.tint, pane.seam};
        SDL_PushGPUVertexUniformData(commands, 0, &geometry, sizeof(geometry));
        SDL_PushGPUFragmentUniformData(commands, 0, &colours, sizeof(colours));
        bindSampler(pass, texture, device_.nearestSampler());
        // Six vertices per pane: two triangles spanning the origin and the two edge vectors.
        SDL_DrawGPUPrimitives(pass, 6, 1, 0, 0);
        ++drawn;
    }
    SDL_EndGPURenderPass(pass);
    clipPresent(commands);
    device_.submit(commands, "panes build");
    viewport_ = whole;
    finishBuild(true);
    keplin::debug(kPaneChannel, "{} of {} pane(s) drawn into {}x{}", drawn, panes.size(), presentSize_.width,
                  presentSize_.height);
}

void RenderState::finishBuild(bool built) {
    ++builds_;
    if (paneMode_) {
        // In pane mode the pane host, not the build result, decides whether a picture is pending;
        // a complete host is rebuilt at once.
        picturePending_ = paneHost_.complete();
        if (picturePending_) {
            paneHost_.rebuild();
        }
        return;
    }
    picturePending_ = built;
}

void RenderState::show() {
    if (!picturePending_) {
        return;
    }
    // Cleared before showing, so a second show without a new build does nothing.
    picturePending_ = false;
    if (paneMode_) {
        if (paneHost_.complete()) {
            paneHost_.show();
        }
    } else {
        showPresentImage(device_.acquire());
    }
    // The target rebuild ends after every consumed picture, in either mode.
    device_.targetRebuild().end();
}

void RenderState::showPresentImage(SDL_GPUCommandBuffer* commands) {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
    // A null sink still submits the command buffer so it is not left open; only an acquired sink
    // counts as presented.
    SDL_GPUTexture* sink = acquireSink(sinkIdle_, commands, device_.window().window(), width, height);
    if (sink != nullptr) {
        recordScreen(commands, sink, {static_cast<std::int32_t>(width), static_cast<std::int32_t>(height)});
        device_.submit(commands, "show");
        core_.presentation.gpuPerf->presented(std::chrono::steady_clock::now(), device_.window().refreshPeriod());
        if (presentImage_ != nullptr) {
            noteFirstPicture();
        }
    } else {
        device_.submit(commands, "show");
    }
    // Host events are taken after each window show, including one with no sink; the pane path in
    // show skips this.
    takeHostEvents();
}

void RenderState::repaint() {
    // Redraws the last present image, if any, without a new build or touching picturePending_.
    if (presenting() && device_.isUp()) {
        showPresentImage(device_.acquire());
    }
}

void RenderState::recordScreen(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, PixelSize size) {
    SDL_GPURenderPass* pass = beginClearedPass(commands, target);
    if (presentImage_ != nullptr && positive(presentSize_) && positive(size)) {
        SDL_BindGPUGraphicsPipeline(pass, device_.imageToSinkPipeline());
        // The present image is letterboxed into the target with the nearest sampler and full fade
        // over the whole texture.
        setViewport(pass, letterbox(presentSize_, size));
        const SDL_Rect scissor{0, 0, size.width, size.height};
        SDL_SetGPUScissor(pass, &scissor);
        bindSampler(pass, presentImage_, device_.nearestSampler());
        const ImageUniforms uniforms{{1.0f, 0.0f, 0.0f, 0.0f}, {0.0f, 0.0f, 1.0f, 1.0f}};
        SDL_PushGPUFragmentUniformData(commands, 0, &uniforms, sizeof(uniforms));
        SDL_DrawGPUPrimitives(pass, 3, 1, 0, 0);
    }
    // The overlay draws in the same pass even when there is no present image, over the cleared
    // black.
    host_.drawOverlay(commands, pass, size.width, size.height);
    SDL_EndGPURenderPass(pass);
}

void RenderState::clipPresent(SDL_GPUCommandBuffer* commands) {
    // The bug-report clip records the present image only in window mode.
    if (!paneMode_) {
        clip_.record(commands, presentImage_, presentSize_);
    }
}

void RenderState::takeHostEvents() {
    host_.takeHostEvents();
    device_.window().followFullscreen();
}

bool RenderState::presentShot(const char* path, std::string& error) {
    if (!presenting() || !device_.isUp() || presentImage_ == nullptr) {
        error = fmt::format("no present image yet, nothing captured for {}", psx::platform::HeldPath::named(path));
        keplin::warn(kPresentShotChannel, "{}", error);
        return false;
    }
    const PixelSize size = device_.sinkSize();
    // The readback texture takes the sink's format and size; both it and its 4-bytes-per-pixel
    // download buffer are remade when the sink size changes.
    if (shotTexture_ == nullptr || size != shotSize_) {
        device_.release(shotTexture_);
        device_.release(shotTransfer_);
        shotTexture_ = device_.makeTexture(size, device_.sinkFormat(), SDL_GPU_TEXTUREUSAGE_COLOR_TARGET);
        shotTransfer_ = device_.makeTransferBuffer(SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                                                   static_cast<std::uint32_t>(size.width * size.height * 4));
        shotSize_ = size;
    }
    SDL_GPUCommandBuffer* commands = device_.acquire();
    // The screen is recomposed offscreen with the overlay, not read from the swapchain, and
    // submitted before the download.
    recordScreen(commands, shotTexture_, size);
    device_.submit(commands, "present shot");
    const MappedTransfer mapped =
        device_.download(shotTexture_, {0, 0, size.width, size.height}, shotTransfer_, "present shot");
    if (!mapped) {
        error =
            fmt::format("the GPU refused the readback, nothing captured for {}", psx::platform::HeldPath::named(path));
        keplin::error(kPresentShotChannel, "{}", error);
        return false;
    }
    const std::size_t bytes = static_cast<std::size_t>(size.width) * static_cast<std::size_t>(size.height) * 4;
    return writePresentShot(kPresentShotChannel.name(), path, {mapped.data(), bytes}, size,
                            device_.sinkFormat() == SDL_GPU_TEXTUREFORMAT_B8G8R8A8_UNORM, error);
}

bool RenderState::shot(const char* path, std::string& error) {
    // A picture drawn by the record path is captured from there; otherwise the guest GPU's own
    // display area is read.
    return recordDrawn_ ? recordShot(path, error) : deviceShot(path, error);
}

bool RenderState::deviceShot(const char* path, std::string& error) {
    psx::gpu::GpuDevice& gpu = *core_.gpu;
    // Reads the latched display rectangle, which buildDisplay may have widened, at the display's
    // current colour depth.
    const psx::gpu::Rgb24Picture picture = gpu.picture(display_, gpu.displayArea().depth24);
    const std::string named = psx::platform::HeldPath::named(path);
    // An empty picture sets the message here; a failed write leaves the writer's own message in
    // error.
    if (picture.rgb.empty()) {
        error = fmt::format("the display holds no pixels for {}", named);
    }
    if (picture.rgb.empty() ||
        !psx::debug::writeImageRgb24(path, picture.rgb.data(), picture.width, picture.height, error)) {
        keplin::error(kGpuShotChannel, "nothing captured for {}", named);
        return false;
    }
    keplin::info(kGpuShotChannel, "wrote {} ({}x{} @ {},{})", named, display_.width, display_.height, display_.x,
                 display_.y);
    return true;
}

bool RenderState::preseqArm(std::int32_t frames, const std::string& directory, std::string& error) {
    // Held open, so that the shots of later fields land in the directory
    // armed, whatever is renamed along its path meanwhile.
    std::string cause;
    // On failure the count is zeroed, so any earlier armed sequence stops too.
    preseqHeld_ = psx::platform::HeldPath::directory(directory, cause);
    if (!preseqHeld_) {
        preseqLeft_ = 0;
        error = psx::platform::HeldPath::named(
            fmt::format("cannot use the directory {}, capture not armed: {}", directory, cause));
        keplin::error(kPreseqChannel, "{}", error);
        return false;
    }
    // The whole name is kept: a cut one would name another directory.
    preseqDirectory_ = preseqHeld_->name();
    // A negative frame count arms nothing; counters restart so file numbering begins at p0000.
    preseqLeft_ = std::max(frames, 0);
    preseqNext_ = 0;
    preseqWritten_ = 0;
    preseqFailure_.clear();
    return true;
}

void RenderState::preseqCapture() {
    if (preseqLeft_ <= 0) {
        return;
    }
    // Each captured frame goes to p<four-digit index>.ppm under the held path; only the first
    // failure's message is kept for the summary.
    if (std::string error; shot(fmt::format("{}/p{:04d}.ppm", preseqHeld_->path(), preseqNext_).c_str(), error)) {
        ++preseqWritten_;
    } else if (preseqFailure_.empty()) {
        preseqFailure_ = std::move(error);
    }
    ++preseqNext_;
    // The summary is logged once, after the last armed frame; with 3 frames, files p0000 to p0002
    // and preseqNext_ ends at 3.
    if (--preseqLeft_ > 0) {
        return;
    }
    if (preseqWritten_ == preseqNext_) {
        keplin::info(kPreseqChannel, "done: {} frames -> {}", preseqNext_, preseqDirectory_);
    } else {
        keplin::error(kPreseqChannel, "done: only {} of {} frames written -> {}; the first failure: {}", preseqWritten_,
                      preseqNext_, preseqDirectory_, preseqFailure_);
    }
}

}  // namespace psx::render
