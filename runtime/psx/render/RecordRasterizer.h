#pragma once

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "psx/gpu/RecordCanvas.h"
#include "psx/gpu/plan/RecordPlanner.h"
#include "psx/gpu/plan/RecordRasterPlan.h"
#include "psx/present/OutlineAtlas.h"
#include "psx/present/PixelSize.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/record/RecordWindows.h"
#include "psx/render/CanvasWindows.h"
#include "psx/render/GpuWork.h"
#include "psx/render/MappedTransfer.h"
#include "psx/render/RecordPicture.h"
#include "psx/render/RecordView.h"

namespace psx::present {
struct DepthTest;
}

namespace psx::render {

class RenderDevice;

// Redraws frame records on the host GPU at an integer internal scale S: it
// owns the scaled VRAM image (the main plane), at most two canvases for
// widescreen margins and crop views, the record shaders' pipelines and the
// buffers that carry a plan to the GPU. The image carries over from record to
// record like the console's VRAM and is seeded again from the emulated VRAM
// only when the chain of records breaks. Main thread only.
class RecordRasterizer {
public:
    // Every texture that holds VRAM keeps one halfword per texel, red the low byte.
    static constexpr SDL_GPUTextureFormat kHalfwordFormat = SDL_GPU_TEXTUREFORMAT_R8G8_UNORM;

    // One scaled image of a VRAM region with the copies drawing needs.
    struct Plane {
        SDL_GPUTexture* drawn = nullptr;         // A: what records draw into
        SDL_GPUTexture* readCopy = nullptr;      // A as it was before the batch being drawn
        SDL_GPUTexture* between = nullptr;       // B: the in-between picture
        SDL_GPUTexture* base = nullptr;          // D: the picture before the last applied record
        SDL_GPUTexture* depthStencil = nullptr;  // made on first need
        std::int32_t width = 0;                  // native pixels
        std::int32_t height = 0;
        std::int32_t scale = 1;
        std::int32_t originX = 0;  // native VRAM pixels
        std::int32_t originY = 0;

        psx::present::PixelSize textureSize() const { return {width * scale, height * scale}; }
    };

    // An extra plane beside the main one, for a widened or cropped view.
    struct Canvas {
        psx::gpu::RecordCanvas shape{};
        psx::present::HorizontalMargins firstMargins{};  // of the windows it was made under
        Plane plane{};
        std::uint64_t lastUse = 0;
    };

    // A rectangle of one plane's texture onto another, in native pixels.
    struct TextureCopy {
        SDL_GPUTexture* source = nullptr;
        psx::gpu::RecordRect sourceRect{};
        SDL_GPUTexture* destination = nullptr;
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t scale = 1;
    };

    // Grow-only GPU storage.
    struct Buffer {
        SDL_GPUBuffer* buffer = nullptr;
        std::uint32_t capacity = 0;  // bytes
    };

    static constexpr int kPipelineCount = 9;
    static constexpr std::size_t kMaxCanvases = 2;

    // Chooses the depth-stencil format and makes the pipelines.
    explicit RecordRasterizer(RenderDevice& device);
    ~RecordRasterizer();
    RecordRasterizer(const RecordRasterizer&) = delete;
    RecordRasterizer& operator=(const RecordRasterizer&) = delete;

    // --- Planes, plans and pictures ---

    // Makes the main plane at the scale unless it exists at that scale.
    void ensureImage(int scale);
    // Drops the image, the canvases, the pictures and the carried read-back.
    void releaseImage();
    // 0 is the main plane, i the plane of canvas i - 1.
    Plane& plane(std::size_t index);
    // Keeps the face colours; makes the outline textures again when the atlas
    // changed.
    void useOutline(const psx::present::OutlineAtlas* atlas, const std::array<std::uint16_t, 4>& faces);
    // Runs a plan batch by batch into every plane's A, or B when `intoB`.
    void execute(SDL_GPUCommandBuffer* commands, const psx::gpu::RecordRasterPlan& plan, bool intoB);
    // Copies a read-back region to the capture texture.
    void capture(SDL_GPUCommandBuffer* commands, const psx::gpu::RecordCapture& capture);
    // The picture's rectangle at its scale, 2 bytes per texel, rows packed;
    // empty for an empty picture or a failed download.
    MappedTransfer download(const RecordPicture& picture);

    // --- Canvas contents ---

    // The region of plane `index` that carries content, in its native pixels.
    psx::gpu::RecordRect copiedRect(std::size_t index, const psx::present::HorizontalMargins& margins) const;

    // --- Sequencing ---

    // Shows a record (and an in-between one when given); true when an
    // in-between picture was composed.
    bool show(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& record,
              const psx::present::FrameRecord* between, bool advanceToo, bool unsealed,
              std::span<const std::uint16_t> vram, int scale, const RecordView& view,
              const psx::present::DepthTest* depthTest);
    void advance(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& record, bool unsealed,
                 std::span<const std::uint16_t> vram);
    void apply(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& record);
    // Hands over what a save state kept; the next show redraws from it.
    void restore(std::vector<CanvasWindows> windows, std::vector<psx::present::FrameRecord> records);
    // One entry per plain canvas.
    std::vector<CanvasWindows> canvasWindows() const;

    // --- Readings ---

    int scale() const { return scale_; }
    std::size_t canvasCount() const { return canvases_.size(); }
    const RecordPicture& presented() const { return presented_; }
    const RecordPicture& shown() const { return shown_; }
    const GpuWork& work() const { return work_; }
    // Pixel counting costs a walk over the quads; on while a meter reads it.
    void setCountPixels(bool on) { countPixels_ = on; }
    std::uint64_t appliedCount() const { return appliedCount_; }
    std::uint64_t resyncCount() const { return resyncCount_; }

private:
    // --- Planes and plans ---

    bool hasImage() const { return main_.drawn != nullptr; }
    Plane makePlane(const psx::gpu::RecordCanvas& shape, int scale);
    void releasePlane(Plane& plane);
    psx::gpu::RecordCanvas viewShape(const RecordView& view) const;
    // The canvas that draws the view, or null.
    Canvas* canvasFor(const RecordView& view);
    void copyTexture(SDL_GPUCommandBuffer* commands, const TextureCopy& copy);
    // The draws of one plane's quads of one batch; `first` is the first
    // quad's index in the quad buffer.
    void drawQuads(SDL_GPURenderPass* pass, const psx::gpu::RecordRasterPlan& plan,
                   std::span<const psx::gpu::RecordQuad> quads, std::uint32_t first, bool depth);
    void ensureBuffer(Buffer& buffer, std::uint32_t bytes);
    void ensureTransfer(SDL_GPUTransferBuffer*& transfer, std::uint32_t& capacity, SDL_GPUTransferBufferUsage usage,
                        std::uint32_t bytes);

    // --- Canvas management ---

    void showCanvas(SDL_GPUCommandBuffer* commands, const RecordView& view, const psx::present::RecordWindows& windows);
    Canvas& addCanvas(SDL_GPUCommandBuffer* commands, const psx::gpu::RecordCanvas& shape,
                      const psx::present::RecordWindows& windows);
    void seedCanvas(SDL_GPUCommandBuffer* commands, Canvas& canvas, bool clear);
    void seedCrop(SDL_GPUCommandBuffer* commands, Canvas& canvas);
    // The canvas descriptors with margins narrowed to `margins`, for the planner.
    std::span<const psx::gpu::RecordCanvas> canvasShapes(const psx::present::HorizontalMargins& margins);
    void adoptWindows(const psx::gpu::RecordRasterPlan& plan, const psx::present::RecordWindows& windows);

    // --- Sequencing steps ---

    void update(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& record, bool unsealed,
                std::span<const std::uint16_t> vram, int scale, const RecordView& view);
    bool drawInBetween(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& between, int scale,
                       const RecordView& view);
    void present(const RecordView& view, bool fromB, const psx::present::RecordWindows* windows);
    void selectField(SDL_GPUCommandBuffer* commands, const psx::present::FrameRecord& record);
    void redrawRestored(SDL_GPUCommandBuffer* commands, std::span<const std::uint16_t> vram, const RecordView& view);

    // The record shader pipelines by the depth work they do; defined with their table.
    enum class Pipeline : std::uint8_t;

    struct OutlineFont {
        std::int32_t x = 0;
        std::int32_t y = 0;
        std::int32_t width = 0;
        std::int32_t height = 0;
        std::int32_t rowOffset = 0;
    };

    void makePipelines();
    void upload(SDL_GPUCommandBuffer* commands, const psx::gpu::RecordRasterPlan& plan);
    bool planeUsesDepth(const psx::gpu::RecordRasterPlan& plan, std::size_t target) const;
    // One render pass of one plane's quads of a batch; the depth-stencil
    // target is cleared at the plane's first pass of an execute.
    void drawPlane(SDL_GPUCommandBuffer* commands, const psx::gpu::RecordRasterPlan& plan, std::size_t target,
                   const psx::gpu::RecordBatchTarget& range, std::uint32_t first, bool intoB, bool depth,
                   bool& depthCleared);
    void bindResources(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, std::size_t target,
                       const psx::gpu::RecordRasterPlan& plan);
    void draw(SDL_GPURenderPass* pass, Pipeline pipeline, std::span<const psx::gpu::RecordQuad> quads,
              std::uint32_t first);
    // Releases canvas `index`'s textures and takes it out of the list.
    void releaseCanvas(std::size_t index);
    // Clears the texture to zero with an empty render pass.
    void clearTexture(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* texture);
    // Copies one texture of every plane onto another of the same plane: the
    // main plane whole, each canvas over its content under `margins`.
    void copyContent(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* Plane::*from, SDL_GPUTexture* Plane::*to,
                     const psx::present::HorizontalMargins& margins);

    RenderDevice* device_;
    std::array<SDL_GPUGraphicsPipeline*, kPipelineCount> pipelines_{};
    psx::gpu::RecordPlanner planner_;
    Plane main_{};
    std::vector<Canvas> canvases_;
    std::vector<psx::gpu::RecordCanvas> shapes_;
    std::uint64_t useStamp_ = 0;
    std::vector<CanvasWindows> keptWindows_;
    std::vector<psx::present::FrameRecord> keptRecords_;
    RecordPicture presented_{};
    RecordPicture shown_{};
    SDL_GPUTexture* fieldTexture_ = nullptr;
    psx::present::PixelSize fieldSize_{};
    int scale_ = 1;
    std::int32_t presentedTopLine_ = 0;
    std::optional<psx::gpu::RecordReadBack> readBack_;
    SDL_GPUTexture* captureTexture_ = nullptr;
    psx::present::PixelSize captureSize_{};
    SDL_GPUTexture* outlineFields_ = nullptr;
    SDL_GPUTexture* outlineIndices_ = nullptr;
    std::uint64_t outlineGeneration_ = 0;
    psx::present::PixelSize outlineFieldSize_{};
    std::int32_t outlineScale_ = 0;  // field texels per glyph texel
    std::array<OutlineFont, psx::present::kMaxOutlineFonts> outlineFonts_{};
    std::array<std::uint16_t, 4> faces_{};
    Buffer quads_{};
    Buffer ops_{};
    Buffer cluts_{};
    Buffer pixels_{};
    SDL_GPUTransferBuffer* uploadTransfer_ = nullptr;
    std::uint32_t uploadCapacity_ = 0;
    SDL_GPUTransferBuffer* downloadTransfer_ = nullptr;
    std::uint32_t downloadCapacity_ = 0;
    std::uint64_t lastAdvanced_ = 0;
    std::uint64_t lastApplied_ = 0;
    std::uint64_t appliedCount_ = 0;
    std::uint64_t resyncCount_ = 0;
    const psx::present::DepthTest* depthTest_ = nullptr;
    GpuWork work_{};
    SDL_GPUTextureFormat depthStencilFormat_ = SDL_GPU_TEXTUREFORMAT_INVALID;
    bool continuing_ = false;
    bool lastApplyPending_ = false;
    bool restorePending_ = false;
    bool countPixels_ = false;
};

}  // namespace psx::render
