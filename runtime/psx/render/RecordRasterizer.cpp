/*
 * Draws record raster plans on the GPU into halfword textures at a chosen scale, on plane 0 (the
 * whole of VRAM) plus any canvases. A plan's quads, ops, palettes and pixels are packed into one
 * upload and copied into four storage buffers. Each batch then draws its quad range on every
 * target plane, and the box it wrote is copied into that plane's readCopy so later batches sample
 * earlier results. Planes whose quads use depth get a depth-stencil texture when first needed, and
 * drawQuads picks among the pipelines built once in the constructor by each run's depth mode. A
 * capture copies part of a plane into captureTexture_ at a batch boundary, download reads a
 * picture back, and execute stops fatally unless the record image exists.
 */
#include "psx/render/RecordRasterizer.h"

#include <SDL3/SDL_gpu.h>

#include <algorithm>
#include <cstring>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "kit/gpu/hardware.h"
#include "psx/present/record/RecordGeometry.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/SetupFailure.h"
#include "psx/render/ShaderCode.h"
#include "psx/render/log_channels.h"

namespace psx::render {
namespace {

using psx::gpu::RecordQuad;
using psx::gpu::RecordRasterPlan;
using psx::gpu::RecordRect;
namespace op_bits = psx::gpu::op_bits;

using psx::channel::kRender;
// Drawn textures are render targets for the draws and are also sampled, or copied from, later.
constexpr SDL_GPUTextureUsageFlags kDrawnUsage = SDL_GPU_TEXTUREUSAGE_SAMPLER | SDL_GPU_TEXTUREUSAGE_COLOR_TARGET;
// One halfword per texel; this sets pool sizes and download sizes.
constexpr std::uint32_t kBytesPerTexel = 2;
constexpr std::uint32_t kQuadBytes = sizeof(RecordQuad);
constexpr std::uint32_t kOpBytes = sizeof(psx::gpu::RecordOp);
// The least storage a binding gets, so that an empty pool still binds.
constexpr std::uint32_t kLeastStorageBytes = 16;
// Quads are drawn as two triangles of three vertices each, without an index buffer, so quad i's
// vertices start at 6*i.
constexpr int kVerticesPerQuad = 6;
constexpr int kTrianglesPerQuad = 2;
// The stencil byte is split: the top bit marks the group a draw just covered, and the low seven
// bits hold a model stamp for the by-model depth mode.
constexpr std::uint32_t kStencilGroupBit = 0x80;
constexpr std::uint32_t kStencilStampBits = 0x7f;

// The fragment shader's uniform block.
struct Params {
    std::array<std::int32_t, 4> plane{};    // S, origin x, origin y, Sv
    std::array<std::int32_t, 4> ui{};       // S, origin x, origin y of a crop canvas's UI plane
    std::array<std::int32_t, 4> outline{};  // field texels per glyph texel, CLUT and upload halfwords
    std::array<std::int32_t, 4> faces{};
    std::array<std::array<std::int32_t, 4>, psx::present::kMaxOutlineFonts> fontPlaces{};
    std::array<std::array<std::int32_t, 4>, psx::present::kMaxOutlineFonts> fontSizes{};
};
// Four rows of 16 bytes plus two font arrays must total 192 bytes, which holds only with four font
// rows, matching the four-entry faces row.
static_assert(sizeof(Params) == 192);

// Pushed as the vertex uniform; it is the target plane's size in texels, not native pixels.
struct TargetSize {
    float width = 0;
    float height = 0;
};

// Bytes of a pool of halfwords as bound: whole words, never below the least.
std::uint32_t poolBytes(std::size_t halfwords) {
    // The size rounds up to whole 4-byte words, with a floor of 16. For example, 5 halfwords is 10
    // bytes, which becomes 12; 0 halfwords becomes 16.
    return std::max<std::uint32_t>(static_cast<std::uint32_t>(halfwords * kBytesPerTexel + 3) & ~3u,
                                   kLeastStorageBytes);
}

// A failing stencil or depth test keeps the stored value, so only passing samples change the
// stencil.
SDL_GPUStencilOpState stencilOps(SDL_GPUCompareOp compare, SDL_GPUStencilOp pass) {
    return SDL_GPUStencilOpState{.fail_op = SDL_GPU_STENCILOP_KEEP,
                                 .pass_op = pass,
                                 .depth_fail_op = SDL_GPU_STENCILOP_KEEP,
                                 .compare_op = compare};
}

// The depth half of a pipeline: depth test and write, stencil test with its
// masks and what a passing sample does to the stencil.
struct DepthRow {
    SDL_GPUCompareOp depthCompare = SDL_GPU_COMPAREOP_ALWAYS;
    bool depthWrite = false;
    bool stencil = false;
    SDL_GPUCompareOp stencilCompare = SDL_GPU_COMPAREOP_ALWAYS;
    SDL_GPUStencilOp stencilPass = SDL_GPU_STENCILOP_KEEP;
    std::uint8_t compareMask = 0xff;
    std::uint8_t writeMask = 0xff;
};

// The depth test is always enabled, and the ALWAYS compare makes it pass everything. Front and
// back faces share one stencil setup, so triangle winding does not change the result.
SDL_GPUDepthStencilState depthState(const DepthRow& row) {
    SDL_GPUDepthStencilState state{};
    state.compare_op = row.depthCompare;
    state.enable_depth_test = true;
    state.enable_depth_write = row.depthWrite;
    state.enable_stencil_test = row.stencil;
    state.front_stencil_state = stencilOps(row.stencilCompare, row.stencilPass);
    state.back_stencil_state = state.front_stencil_state;
    state.compare_mask = row.compareMask;
    state.write_mask = row.writeMask;
    return state;
}

// A zero write mask leaves the colour target untouched, for passes that only change depth and
// stencil.
SDL_GPUColorTargetBlendState noColourWrites() {
    SDL_GPUColorTargetBlendState blend{};
    blend.color_write_mask = 0;
    blend.enable_color_write_mask = true;
    return blend;
}

// Negative extents count as zero. The result is the quad's rect area, which the pixel meter adds
// up, not the count of covered pixels.
std::uint64_t quadArea(const RecordQuad& quad) {
    return static_cast<std::uint64_t>(std::max(quad.rect.width(), 0)) *
           static_cast<std::uint64_t>(std::max(quad.rect.height(), 0));
}

// The depth bits of an op's word 0 and, for the stencil-by-model mode, the
// model stamp of the depth record that follows it.
struct DepthKey {
    std::uint32_t bits = 0;
    std::uint32_t stamp = 0;

    friend bool operator==(const DepthKey&, const DepthKey&) = default;
};

// The model stamp is read from the next op only in mode 2 and only when such an op exists;
// otherwise it is 0. As a result, runs of mode-2 quads also break when the model changes.
DepthKey depthKey(const RecordRasterPlan& plan, std::uint32_t op) {
    const std::uint32_t bits = plan.ops[op][0] & op_bits::kDepthBits;
    const bool byModel = (bits & op_bits::kDepthMode2) != 0 && op + 1 < plan.ops.size();
    return DepthKey{bits, byModel ? plan.ops[op + 1][psx::gpu::depth_words::kModel] : 0};
}

// A pipeline's place in the pipeline array.
template <class Pipeline>
constexpr std::size_t index(Pipeline pipeline) {
    return static_cast<std::size_t>(pipeline);
}

SDL_GPUTextureSamplerBinding samplerBinding(SDL_GPUTexture* texture, SDL_GPUTexture* standIn, SDL_GPUSampler* sampler) {
    return SDL_GPUTextureSamplerBinding{.texture = texture != nullptr ? texture : standIn, .sampler = sampler};
}

}  // namespace

// The order is the index into pipelines_, and makePipelines asserts that the last entry ends the
// array.
enum class RecordRasterizer::Pipeline : std::uint8_t {
    plain,            // a plane without depth
    depthIgnored,     // an op without depth bits in a plane with depth
    testedDraw,       // depth-tested: draws where nearer, marking the group in the stencil
    testedDepth,      // depth-tested: writes the back depth where the group was marked
    writesDepth,      // draws and writes its depth everywhere
    modelOthers,      // by model: draws where nearer than other models' pixels
    modelOwn,         // by model: draws over the model's own pixels
    modelClaim,       // by model: writes the back depth and stamps the model
    modelClearGroup,  // by model: clears the group bit
};

// The packed 24-bit depth with 8-bit stencil format is used when the GPU supports it as a
// depth-stencil target, else 32-bit float depth with 8-bit stencil. The format is chosen before
// makePipelines because every depth pipeline declares it.
RecordRasterizer::RecordRasterizer(RenderDevice& device) : device_(&device) {
    constexpr SDL_GPUTextureFormat kPacked = SDL_GPU_TEXTUREFORMAT_D24_UNORM_S8_UINT;
    depthStencilFormat_ = SDL_GPUTextureSupportsFormat(device.gpu(), kPacked, SDL_GPU_TEXTURETYPE_2D,
                                                       SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET)
                              ? kPacked
                              : SDL_GPU_TEXTUREFORMAT_D32_FLOAT_S8_UINT;
    makePipelines();
    canvases_.reserve(kMaxCanvases);
    shapes_.reserve(kMaxCanvases);
}

RecordRasterizer::~RecordRasterizer() {
    // releaseImage first frees every plane and the field and capture textures, then the outline
    // textures, storage buffers, transfer buffers and pipelines are released.
    releaseImage();
    device_->release(outlineFields_);
    device_->release(outlineIndices_);
    for (Buffer* buffer : {&quads_, &ops_, &cluts_, &pixels_}) {
        device_->release(buffer->buffer);
    }
    device_->release(uploadTransfer_);
    device_->release(downloadTransfer_);
    for (SDL_GPUGraphicsPipeline*& pipeline : pipelines_) {
        device_->release(pipeline);
    }
}

void RecordRasterizer::makePipelines() {
    static_assert(index(Pipeline::modelClearGroup) + 1 == kPipelineCount);
    constexpr SDL_GPUCompareOp kLessOrEqual = SDL_GPU_COMPAREOP_LESS_OR_EQUAL;
    constexpr SDL_GPUCompareOp kEqual = SDL_GPU_COMPAREOP_EQUAL;
    constexpr SDL_GPUStencilOp kReplace = SDL_GPU_STENCILOP_REPLACE;
    constexpr SDL_GPUStencilOp kZero = SDL_GPU_STENCILOP_ZERO;
    struct Row {
        Pipeline pipeline;
        const ShaderCode* fragment;
        bool colour;
        DepthRow depth;
    };
    // The plain pipeline has no depth target; these declare the depth-stencil format.
    const std::array<Row, kPipelineCount - 1> rows{{
        {.pipeline = Pipeline::depthIgnored, .fragment = &kRecordFragment, .colour = true, .depth = {}},
        {.pipeline = Pipeline::testedDraw,
         .fragment = &kRecordDepthFragment,
         .colour = true,
         .depth = {.depthCompare = kLessOrEqual, .stencil = true, .stencilPass = kReplace}},
        {.pipeline = Pipeline::testedDepth,
         .fragment = &kRecordDepthBackFragment,
         .colour = false,
         .depth = {.depthWrite = true, .stencil = true, .stencilCompare = kEqual, .stencilPass = kZero}},
        {.pipeline = Pipeline::writesDepth,
         .fragment = &kRecordDepthFragment,
         .colour = true,
         .depth = {.depthWrite = true, .stencil = true, .stencilPass = kZero}},
        {.pipeline = Pipeline::modelOthers,
         .fragment = &kRecordDepthFragment,
         .colour = true,
         .depth = {.depthCompare = kLessOrEqual,
                   .stencil = true,
                   .stencilCompare = SDL_GPU_COMPAREOP_NOT_EQUAL,
                   .stencilPass = kReplace,
                   .compareMask = kStencilStampBits,
                   .writeMask = kStencilGroupBit}},
        {.pipeline = Pipeline::modelOwn,
         .fragment = &kRecordDepthFragment,
         .colour = true,
         .depth = {.stencil = true,
                   .stencilCompare = kEqual,
                   .stencilPass = kReplace,
                   .compareMask = kStencilStampBits,
                   .writeMask = kStencilGroupBit}},
        {.pipeline = Pipeline::modelClaim,
         .fragment = &kRecordDepthBackFragment,
         .colour = false,
         .depth = {.depthCompare = kLessOrEqual,
                   .depthWrite = true,
                   .stencil = true,
                   .stencilCompare = kEqual,
                   .stencilPass = kReplace,
                   .compareMask = kStencilGroupBit,
                   .writeMask = kStencilStampBits}},
        {.pipeline = Pipeline::modelClearGroup,
         .fragment = &kRecordDepthFragment,
         .colour = false,
         .depth = {.stencil = true, .stencilPass = kZero, .compareMask = 0, .writeMask = kStencilGroupBit}},
    }};
    // The plain pipeline has neither a depth target nor a blend override. Every row instead
    // declares the depth-stencil format, and rows without colour get a zero write mask, so their
    // passes change only depth and stencil.
    pipelines_[index(Pipeline::plain)] = device_->makePipeline(kRecordVertex, kRecordFragment, kHalfwordFormat);
    for (const Row& row : rows) {
        const auto blend = row.colour ? std::nullopt : std::optional(noColourWrites());
        pipelines_[index(row.pipeline)] =
            device_->makePipeline(kRecordVertex, *row.fragment, kHalfwordFormat, blend, std::nullopt,
                                  RenderDevice::DepthTarget{depthStencilFormat_, depthState(row.depth)});
    }
}

// The image is rebuilt only when the scale changes or no image exists. Rebuilding also drops every
// canvas, because releaseImage frees them.
void RecordRasterizer::ensureImage(int scale) {
    if (scale == scale_ && hasImage()) {
        return;
    }
    releaseImage();
    scale_ = scale;
    // The main plane covers all of VRAM with no margin.
    main_ = makePlane(psx::gpu::RecordCanvas{.area = {0, 0, kit::gpu::kVramWidth, kit::gpu::kVramHeight}}, scale);
    continuing_ = false;
    lastApplyPending_ = false;
}

void RecordRasterizer::releaseImage() {
    // presented_ and shown_ are also cleared, so no picture keeps pointing at a released texture;
    // the field, capture and pending readback go too.
    releasePlane(main_);
    for (Canvas& canvas : canvases_) {
        releasePlane(canvas.plane);
    }
    canvases_.clear();
    shapes_.clear();
    presented_ = {};
    shown_ = {};
    device_->release(fieldTexture_);
    fieldSize_ = {};
    device_->release(captureTexture_);
    captureSize_ = {};
    readBack_.reset();
}

// The plane widens by the margin on both sides, and its origin moves left by one margin. For
// example, area x0 0, width 320 and margin 8 give width 336 and originX -8. The depth-stencil
// texture is not made here; execute makes it when a plane first needs depth.
RecordRasterizer::Plane RecordRasterizer::makePlane(const psx::gpu::RecordCanvas& shape, int scale) {
    device_->targetRebuild().begin();
    Plane plane{.width = shape.area.width() + 2 * shape.margin,
                .height = shape.area.height(),
                .scale = scale,
                .originX = shape.area.x0 - shape.margin,
                .originY = shape.area.y0};
    const psx::present::PixelSize size = plane.textureSize();
    plane.drawn = device_->makeTexture(size, kHalfwordFormat, kDrawnUsage);
    plane.readCopy = device_->makeTexture(size, kHalfwordFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER);
    plane.between = device_->makeTexture(size, kHalfwordFormat, kDrawnUsage);
    plane.base = device_->makeTexture(size, kHalfwordFormat, kDrawnUsage);
    return plane;
}

void RecordRasterizer::releasePlane(Plane& plane) {
    for (SDL_GPUTexture** texture : {&plane.drawn, &plane.readCopy, &plane.between, &plane.base, &plane.depthStencil}) {
        device_->release(*texture);
    }
    // Resetting the plane nulls its texture pointers, so a second release finds nothing to free.
    plane = {};
}

RecordRasterizer::Plane& RecordRasterizer::plane(std::size_t index) {
    // Index 0 is the main plane and index n is canvases_[n-1].
    return index == 0 ? main_ : canvases_[index - 1].plane;
}

void RecordRasterizer::useOutline(const psx::present::OutlineAtlas* atlas, const std::array<std::uint16_t, 4>& faces) {
    // The faces are stored on every call. The atlas textures are rebuilt only when the atlas
    // generation changes.
    faces_ = faces;
    if (atlas == nullptr || atlas->generation == outlineGeneration_) {
        return;
    }
    device_->release(outlineFields_);
    device_->release(outlineIndices_);
    outlineGeneration_ = atlas->generation;
    outlineFieldSize_ = {atlas->fieldWidth, atlas->fieldHeight};
    // The index texture is twice the atlas's index width.
    const psx::present::PixelSize indexSize{2 * atlas->indexWidth, atlas->indexHeight};
    if (outlineFieldSize_.width > 0 && outlineFieldSize_.height > 0 && indexSize.width > 0 && indexSize.height > 0) {
        outlineFields_ = device_->makeFilledTexture(outlineFieldSize_, atlas->fieldPixels);
        outlineIndices_ = device_->makeFilledTexture(indexSize, atlas->indexPixels);
    }
    outlineScale_ = atlas->scale;
    for (std::size_t font = 0; font < outlineFonts_.size(); ++font) {
        const psx::present::OutlineAtlas::Place& place = atlas->places[font];
        outlineFonts_[font] = {place.x, place.y, place.width, place.height, place.rowOffset};
    }
}

psx::gpu::RecordCanvas RecordRasterizer::viewShape(const RecordView& view) const {
    if (view.cropped()) {
        // The crop factor is scale_ divided by the crop numerator, rounded up. For example, scale
        // 4 with numerator 3 gives (4+2)/3 = 2, and scale 1 gives 1.
        const int factor = (scale_ + view.cropNumerator - 1) / view.cropNumerator;
        return psx::gpu::cropCanvas(view.area, view.cropNumerator, view.cropDenominator, factor);
    }
    return psx::gpu::RecordCanvas{.area = view.area, .margin = view.margin};
}

RecordRasterizer::Canvas* RecordRasterizer::canvasFor(const RecordView& view) {
    if (!view.needsCanvas()) {
        return nullptr;
    }
    const psx::gpu::RecordCanvas shape = viewShape(view);
    // A crop shape must match a canvas's whole shape. A plain shape matches a non-crop canvas with
    // the same area and margin.
    const auto serves = [&](const Canvas& canvas) {
        if (shape.isCrop()) {
            return canvas.shape == shape;
        }
        return !canvas.shape.isCrop() && canvas.shape.area == shape.area && canvas.shape.margin == shape.margin;
    };
    const auto found = std::find_if(canvases_.begin(), canvases_.end(), serves);
    // The pointer is into canvases_ and stays valid only until canvases_ changes, as in
    // releaseCanvas.
    return found != canvases_.end() ? &*found : nullptr;
}

void RecordRasterizer::copyTexture(SDL_GPUCommandBuffer* commands, const TextureCopy& copy) {
    // The copy rect and destination are in native pixels and are multiplied by the scale into
    // texels. Each call opens its own copy pass and is counted in work_.
    if (copy.sourceRect.empty()) {
        return;
    }
    const auto s = static_cast<Uint32>(copy.scale);
    const SDL_GPUTextureLocation source{.texture = copy.source,
                                        .mip_level = 0,
                                        .layer = 0,
                                        .x = static_cast<Uint32>(copy.sourceRect.x0) * s,
                                        .y = static_cast<Uint32>(copy.sourceRect.y0) * s,
                                        .z = 0};
    const SDL_GPUTextureLocation destination{.texture = copy.destination,
                                             .mip_level = 0,
                                             .layer = 0,
                                             .x = static_cast<Uint32>(copy.x) * s,
                                             .y = static_cast<Uint32>(copy.y) * s,
                                             .z = 0};
    const Uint32 width = static_cast<Uint32>(copy.sourceRect.width()) * s;
    const Uint32 height = static_cast<Uint32>(copy.sourceRect.height()) * s;
    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    SDL_CopyGPUTextureToTexture(pass, &source, &destination, width, height, 1, false);
    SDL_EndGPUCopyPass(pass);
    ++work_.copies;
    work_.copyPixels += std::uint64_t{width} * height;
}

bool RecordRasterizer::planeUsesDepth(const RecordRasterPlan& plan, std::size_t target) const {
    // A plane uses depth when any of its quads' ops has depth bits set.
    return std::any_of(plan.quads[target].begin(), plan.quads[target].end(),
                       [&](const RecordQuad& quad) { return (plan.ops[quad.op][0] & op_bits::kDepthBits) != 0; });
}

void RecordRasterizer::execute(SDL_GPUCommandBuffer* commands, const RecordRasterPlan& plan, bool intoB) {
    // A plan with no batches still takes its capture when that capture is placed at batch 0.
    if (plan.batches.empty()) {
        if (plan.capture && plan.capture->batch == 0) {
            capture(commands, *plan.capture);
        }
        return;
    }
    if (!hasImage()) {
        keplin::fatal(kRender, "a record plan was executed before the record image was made");
    }
    upload(commands, plan);
    // Planes beyond the plan's target count are neither drawn nor copied.
    const std::size_t planes = std::min<std::size_t>(1 + canvases_.size(), psx::gpu::kRecordTargets);
    std::array<bool, psx::gpu::kRecordTargets> usesDepth{};
    for (std::size_t target = 0; target < planes; ++target) {
        usesDepth[target] = planeUsesDepth(plan, target);
        Plane& drawn = plane(target);
        // The depth-stencil texture is made at the plane's texture size the first time a plan
        // draws depth on the plane, and is kept afterwards.
        if (usesDepth[target] && drawn.depthStencil == nullptr) {
            device_->targetRebuild().begin();
            drawn.depthStencil = device_->makeTexture(drawn.textureSize(), depthStencilFormat_,
                                                      SDL_GPU_TEXTUREUSAGE_DEPTH_STENCIL_TARGET);
        }
    }
    // The first depth pass on each plane in this execute clears depth to 1 and the stencil to 0;
    // later batches load the result, so depth carries across batches only within one plan.
    std::array<bool, psx::gpu::kRecordTargets> depthCleared{};
    for (std::size_t index = 0; index < plan.batches.size(); ++index) {
        // A capture at batch index i copies the plane as it stands before batch i draws.
        if (plan.capture && plan.capture->batch == index) {
            capture(commands, *plan.capture);
        }
        const psx::gpu::RecordBatch& batch = plan.batches[index];
        std::uint32_t first = 0;
        for (std::size_t target = 0; target < planes; ++target) {
            const psx::gpu::RecordBatchTarget& range = batch.targets[target];
            if (range.quadEnd > range.quadBegin) {
                drawPlane(commands, plan, target, range, first, intoB, usesDepth[target], depthCleared[target]);
            }
            // Upload packs every target's quads back to back in target order, so first is the
            // count of earlier targets' quads. For example, with 10 quads on target 0, target 1's
            // quad 2 is buffer quad 12 and starts at vertex 72.
            first += static_cast<std::uint32_t>(plan.quads[target].size());
        }
        for (std::size_t target = 0; target < planes; ++target) {
            Plane& drawn = plane(target);
            const RecordRect& box = batch.targets[target].writtenBox;
            // Copying the written box into readCopy lets the next batch sample what this batch
            // drew, from whichever texture it drew into.
            copyTexture(commands, TextureCopy{.source = intoB ? drawn.between : drawn.drawn,
                                              .sourceRect = box,
                                              .destination = drawn.readCopy,
                                              .x = box.x0,
                                              .y = box.y0,
                                              .scale = drawn.scale});
        }
    }
    // A capture placed after the last batch sees the finished planes.
    if (plan.capture && plan.capture->batch == plan.batches.size()) {
        capture(commands, *plan.capture);
    }
}

void RecordRasterizer::drawPlane(SDL_GPUCommandBuffer* commands, const RecordRasterPlan& plan, std::size_t target,
                                 const psx::gpu::RecordBatchTarget& range, std::uint32_t first, bool intoB, bool depth,
                                 bool& depthCleared) {
    Plane& drawn = plane(target);
    SDL_GPUColorTargetInfo colour{};
    // intoB redirects drawing to the between texture. The colour load keeps what is already there,
    // so batches add to the plane.
    colour.texture = intoB ? drawn.between : drawn.drawn;
    colour.load_op = SDL_GPU_LOADOP_LOAD;
    colour.store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPUDepthStencilTargetInfo depthStencil{};
    depthStencil.texture = drawn.depthStencil;
    depthStencil.clear_depth = 1.0f;
    depthStencil.clear_stencil = 0;
    // The stencil follows the depth load op; both are stored, so the next batch can load them.
    depthStencil.load_op = depthCleared ? SDL_GPU_LOADOP_LOAD : SDL_GPU_LOADOP_CLEAR;
    depthStencil.stencil_load_op = depthStencil.load_op;
    depthStencil.store_op = SDL_GPU_STOREOP_STORE;
    depthStencil.stencil_store_op = SDL_GPU_STOREOP_STORE;
    SDL_GPURenderPass* pass = SDL_BeginGPURenderPass(commands, &colour, 1, depth ? &depthStencil : nullptr);
    depthCleared = depthCleared || depth;
    ++work_.passes;
    SDL_BindGPUGraphicsPipeline(pass, pipelines_[index(depth ? Pipeline::depthIgnored : Pipeline::plain)]);
    ++work_.binds;
    bindResources(commands, pass, target, plan);
    const std::span<const RecordQuad> quads(plan.quads[target].data() + range.quadBegin,
                                            range.quadEnd - range.quadBegin);
    drawQuads(pass, plan, quads, first + range.quadBegin, depth);
    SDL_EndGPURenderPass(pass);
}

void RecordRasterizer::bindResources(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::size_t target,
                                     const RecordRasterPlan& plan) {
    const Plane& drawn = plane(target);
    const TargetSize size{static_cast<float>(drawn.width * drawn.scale),
                          static_cast<float>(drawn.height * drawn.scale)};
    // The target size is pushed in texels.
    SDL_PushGPUVertexUniformData(commands, 0, &size, sizeof(size));

    Params params;
    // The plane row holds the plane's scale and origin and the plan's scale. The ui row stays zero
    // unless the target is a crop canvas.
    params.plane = {drawn.scale, drawn.originX, drawn.originY, plan.scale};
    if (target > 0 && canvases_[target - 1].shape.isCrop()) {
        const psx::gpu::RecordCanvas& shape = canvases_[target - 1].shape;
        params.ui = {shape.uiScale, shape.uiOriginX, shape.uiOriginY, 0};
    }
    // The pools' lengths bound the shader's reads: a palette index past the
    // pool reads 0 instead of whatever the buffer held before.
    params.outline = {0, static_cast<std::int32_t>(plan.cluts.size()), static_cast<std::int32_t>(plan.pixels.size()),
                      0};
    // The outline scale, font places and faces are filled only when the outline field texture
    // exists.
    if (outlineFields_ != nullptr) {
        params.outline[0] = outlineScale_;
        for (std::size_t font = 0; font < outlineFonts_.size(); ++font) {
            const OutlineFont& place = outlineFonts_[font];
            params.fontPlaces[font] = {place.x, place.y, place.rowOffset, 0};
            params.fontSizes[font] = {place.width, place.height, 0, 0};
            params.faces[font] = faces_[font];
        }
    }
    SDL_PushGPUFragmentUniformData(commands, 0, &params, sizeof(params));

    SDL_BindGPUVertexStorageBuffers(pass, 0, &quads_.buffer, 1);
    SDL_GPUSampler* nearest = device_->nearestSampler();
    SDL_GPUTexture* standIn = main_.readCopy;
    // The slot order is fixed: this plane's readCopy, the main plane's readCopy, the capture
    // texture, the outline field (linear filtering) and the outline indices (nearest).
    const std::array<SDL_GPUTextureSamplerBinding, 5> samplers{
        samplerBinding(drawn.readCopy, standIn, nearest), samplerBinding(main_.readCopy, standIn, nearest),
        samplerBinding(captureTexture_, standIn, nearest),
        samplerBinding(outlineFields_, standIn, device_->linearSampler()),
        samplerBinding(outlineIndices_, standIn, nearest)};
    SDL_BindGPUFragmentSamplers(pass, 0, samplers.data(), static_cast<Uint32>(samplers.size()));
    const std::array<SDL_GPUBuffer*, 3> storage{ops_.buffer, cluts_.buffer, pixels_.buffer};
    SDL_BindGPUFragmentStorageBuffers(pass, 0, storage.data(), static_cast<Uint32>(storage.size()));
}

void RecordRasterizer::drawQuads(SDL_GPURenderPass* pass, const RecordRasterPlan& plan,
                                 std::span<const RecordQuad> quads, std::uint32_t first, bool depth) {
    if (!depth) {
        draw(pass, Pipeline::plain, quads, first);
        return;
    }
    // Runs of quads whose ops share a depth mode (and, by model, a model)
    // draw with the same pipelines.
    std::size_t begin = 0;
    while (begin < quads.size()) {
        const DepthKey key = depthKey(plan, quads[begin].op);
        std::size_t end = begin + 1;
        while (end < quads.size() && depthKey(plan, quads[end].op) == key) {
            ++end;
        }
        const std::span<const RecordQuad> run = quads.subspan(begin, end - begin);
        const std::uint32_t runFirst = first + static_cast<std::uint32_t>(begin);
        if ((key.bits & op_bits::kDepthMode2) != 0) {
            // The stencil reference is the model stamp with the group bit. In order, the passes:
            // draw where nearer than other models' pixels, draw over the model's own stamped
            // pixels, claim the group-marked pixels with depth and stamp, then clear the group
            // bit.
            SDL_SetGPUStencilReference(pass, static_cast<Uint8>((key.stamp | kStencilGroupBit) & 0xff));
            for (const Pipeline pipeline :
                 {Pipeline::modelOthers, Pipeline::modelOwn, Pipeline::modelClaim, Pipeline::modelClearGroup}) {
                draw(pass, pipeline, run, runFirst);
            }
        } else if ((key.bits & op_bits::kDepthMode1) != 0) {
            draw(pass, Pipeline::writesDepth, run, runFirst);
        } else if ((key.bits & op_bits::kDepthTested) != 0) {
            // With the reference set to the group bit, the first pass draws where nearer or equal
            // and marks those pixels. The second writes the back depth only where marked and
            // clears the mark for the next run.
            SDL_SetGPUStencilReference(pass, static_cast<Uint8>(kStencilGroupBit));
            draw(pass, Pipeline::testedDraw, run, runFirst);
            draw(pass, Pipeline::testedDepth, run, runFirst);
        } else {
            draw(pass, Pipeline::depthIgnored, run, runFirst);
        }
        begin = end;
    }
}

void RecordRasterizer::draw(SDL_GPURenderPass* pass, Pipeline pipeline, std::span<const RecordQuad> quads,
                            std::uint32_t first) {
    SDL_BindGPUGraphicsPipeline(pass, pipelines_[index(pipeline)]);
    // Vertices are drawn from first*6, matching the quad's index in the packed quad buffer.
    SDL_DrawGPUPrimitives(pass, static_cast<Uint32>(quads.size() * kVerticesPerQuad), 1, first * kVerticesPerQuad, 0);
    ++work_.draws;
    ++work_.binds;
    work_.triangles += quads.size() * kTrianglesPerQuad;
    // The pixel meter adds each quad's rect area once per draw, so a run drawn by several
    // pipelines is counted several times.
    if (countPixels_) {
        for (const RecordQuad& quad : quads) {
            work_.pixels += quadArea(quad);
        }
    }
}

void RecordRasterizer::upload(SDL_GPUCommandBuffer* commands, const RecordRasterPlan& plan) {
    std::size_t quadCount = 0;
    for (const std::vector<RecordQuad>& quads : plan.quads) {
        quadCount += quads.size();
    }
    // The sizes are also the offsets into the one upload: quads of all targets, ops rounded to
    // whole words, palettes, then pixels. An empty part still takes 16 bytes.
    const std::array<std::uint32_t, 4> sizes{
        std::max(static_cast<std::uint32_t>(quadCount * kQuadBytes), kLeastStorageBytes),
        std::max(static_cast<std::uint32_t>(plan.ops.size() * kOpBytes + 3) & ~3u, kLeastStorageBytes),
        poolBytes(plan.cluts.size()), poolBytes(plan.pixels.size())};
    const std::array<Buffer*, 4> buffers{&quads_, &ops_, &cluts_, &pixels_};
    std::uint32_t total = 0;
    for (std::size_t part = 0; part < buffers.size(); ++part) {
        ensureBuffer(*buffers[part], sizes[part]);
        total += sizes[part];
    }
    ensureTransfer(uploadTransfer_, uploadCapacity_, SDL_GPU_TRANSFERBUFFERUSAGE_UPLOAD, total);

    // The map and upload cycle the buffers, so data still used by earlier submitted commands is
    // not overwritten.
    auto* mapped = static_cast<std::uint8_t*>(SDL_MapGPUTransferBuffer(device_->gpu(), uploadTransfer_, true));
    if (mapped == nullptr) {
        // A failed map ends through failSetup.
        failSetup("record upload map");
    }
    std::uint8_t* quadBytes = mapped;
    for (const std::vector<RecordQuad>& quads : plan.quads) {
        std::memcpy(quadBytes, quads.data(), quads.size() * kQuadBytes);
        quadBytes += quads.size() * kQuadBytes;
    }
    std::uint32_t offset = sizes[0];
    std::memcpy(mapped + offset, plan.ops.data(), plan.ops.size() * kOpBytes);
    offset += sizes[1];
    std::memcpy(mapped + offset, plan.cluts.data(), plan.cluts.size_bytes());
    offset += sizes[2];
    std::memcpy(mapped + offset, plan.pixels.data(), plan.pixels.size_bytes());
    SDL_UnmapGPUTransferBuffer(device_->gpu(), uploadTransfer_);

    SDL_GPUCopyPass* pass = SDL_BeginGPUCopyPass(commands);
    offset = 0;
    for (std::size_t part = 0; part < buffers.size(); ++part) {
        const SDL_GPUTransferBufferLocation source{.transfer_buffer = uploadTransfer_, .offset = offset};
        const SDL_GPUBufferRegion destination{.buffer = buffers[part]->buffer, .offset = 0, .size = sizes[part]};
        SDL_UploadToGPUBuffer(pass, &source, &destination, true);
        offset += sizes[part];
    }
    SDL_EndGPUCopyPass(pass);
    work_.uploadBytes += total;
}

void RecordRasterizer::capture(SDL_GPUCommandBuffer* commands, const psx::gpu::RecordCapture& capture) {
    const Plane& source = plane(capture.target);
    const RecordRect& rect = capture.rect;
    if (rect.empty()) {
        return;
    }
    // The capture texture is remade only when the capture size changes.
    const psx::present::PixelSize size{rect.width() * source.scale, rect.height() * source.scale};
    if (captureTexture_ == nullptr || size != captureSize_) {
        device_->release(captureTexture_);
        captureTexture_ = device_->makeTexture(size, kHalfwordFormat, SDL_GPU_TEXTUREUSAGE_SAMPLER);
        captureSize_ = size;
    }
    // Only the part that lies on the plane can be copied.
    const RecordRect onPlane{std::max(rect.x0 - source.originX, 0), std::max(rect.y0 - source.originY, 0),
                             std::min(rect.x1 - source.originX, source.width),
                             std::min(rect.y1 - source.originY, source.height)};
    copyTexture(commands, TextureCopy{.source = source.drawn,
                                      .sourceRect = onPlane,
                                      .destination = captureTexture_,
                                      .x = onPlane.x0 - (rect.x0 - source.originX),
                                      .y = onPlane.y0 - (rect.y0 - source.originY),
                                      .scale = source.scale});
}

// A buffer grows to at least double its old capacity. For example, needing 1200 bytes with 1000
// gives 2000. The old buffer is released, so its contents are not kept.
void RecordRasterizer::ensureBuffer(Buffer& buffer, std::uint32_t bytes) {
    if (buffer.buffer != nullptr && buffer.capacity >= bytes) {
        return;
    }
    const std::uint32_t capacity = std::max(bytes, 2 * buffer.capacity);
    device_->release(buffer.buffer);
    const SDL_GPUBufferCreateInfo info{
        .usage = SDL_GPU_BUFFERUSAGE_GRAPHICS_STORAGE_READ, .size = capacity, .props = 0};
    buffer.buffer = SDL_CreateGPUBuffer(device_->gpu(), &info);
    if (buffer.buffer == nullptr) {
        failSetup("record storage buffer");
    }
    buffer.capacity = capacity;
}

// Grows the same way as ensureBuffer, to the larger of the request and double the old capacity.
void RecordRasterizer::ensureTransfer(SDL_GPUTransferBuffer*& transfer, std::uint32_t& capacity,
                                      SDL_GPUTransferBufferUsage usage, std::uint32_t bytes) {
    if (transfer != nullptr && capacity >= bytes) {
        return;
    }
    const std::uint32_t grown = std::max(bytes, 2 * capacity);
    device_->release(transfer);
    transfer = device_->makeTransferBuffer(usage, grown);
    capacity = grown;
}

// An empty picture returns an empty transfer. Otherwise the picture's rect is read in texels, at 2
// bytes each.
MappedTransfer RecordRasterizer::download(const RecordPicture& picture) {
    if (picture.empty()) {
        return {};
    }
    const int s = picture.scale;
    const SDL_Rect rect{picture.rect.x0 * s, picture.rect.y0 * s, picture.rect.width() * s, picture.rect.height() * s};
    ensureTransfer(downloadTransfer_, downloadCapacity_, SDL_GPU_TRANSFERBUFFERUSAGE_DOWNLOAD,
                   static_cast<std::uint32_t>(rect.w) * static_cast<std::uint32_t>(rect.h) * kBytesPerTexel);
    return device_->download(picture.texture, rect, downloadTransfer_, "record download");
}

// Erasing moves every later canvas down one index, which also shifts their plane indices.
void RecordRasterizer::releaseCanvas(std::size_t index) {
    releasePlane(canvases_[index].plane);
    canvases_.erase(canvases_.begin() + static_cast<std::ptrdiff_t>(index));
}

}  // namespace psx::render
