// The record path of RenderState: a displayed field drawn by the record
// rasterizer, its picture handed back to the present layout, the renderer's
// state across save states, the comparison with the GPU model's VRAM and
// the record picture capture.
#include <algorithm>
#include <cstring>

#include "keplin/little_endian.h"
#include "keplin/log.h"
#include "kit/gpu/hardware.h"
#include "psx/core/Core.h"
#include "psx/debug/GpuPerf.h"
#include "psx/debug/image_writer.h"
#include "psx/game/Mods.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/PresentLayout.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/projection/GuestProjection.h"
#include "psx/present/record/RecordGeometry.h"
#include "psx/render/CanvasWindows.h"
#include "psx/render/RecordRasterizer.h"
#include "psx/render/RecordView.h"
#include "psx/render/RenderDevice.h"
#include "psx/render/RenderHost.h"
#include "psx/render/RenderState.h"

namespace psx::render {
namespace {

// Messages on this channel report each composed frame, and presentRecord runs checkRecord only
// while the channel is enabled.
constinit const keplin::Channel kRecordCheck{"recordcheck"};
constinit const keplin::Channel kShotChannel{"shot"};

// Each record entry point below returns early when this is true, so nothing here draws on the
// device render path.
bool renderPathIsDevice(const Core& core) {
    return core.renderSubstrate.renderPath == psx::present::RenderPath::device;
}

// Widens the 5-bit channel at shift to 8 bits by copying its top three bits into the low bits, so
// 0 stays 0 and 31 becomes 255; for example, 16 becomes 128 | 4 = 132.
std::uint8_t expand5(std::uint16_t halfword, int shift) {
    const auto v = static_cast<std::uint8_t>((halfword >> shift) & 31);
    return static_cast<std::uint8_t>(v << 3 | v >> 2);
}

// Add saturates at 255 and subtract saturates at 0; for example, 200 add 80 gives 255 and 30
// subtract 80 gives 0. Any other mode returns the channel unchanged.
std::uint8_t faded(std::uint8_t channel, std::int32_t modeWord, std::int32_t amount) {
    const auto mode = static_cast<psx::present::FadeMode>(modeWord);
    if (mode == psx::present::FadeMode::add) {
        return static_cast<std::uint8_t>(std::min(channel + amount, 255));
    }
    if (mode == psx::present::FadeMode::subtract) {
        return static_cast<std::uint8_t>(std::max(channel - amount, 0));
    }
    return channel;
}

}  // namespace

// The record path shows the display only off the device path and only while the display area is
// not 24-bit.
bool RenderState::recordPresents() const {
    const Core& core = core_;
    return !renderPathIsDevice(core) && !core.gpu->displayArea().depth24;
}

// The rect is clamped to VRAM first, so only the size of its on-VRAM part reaches
// latchRecordDisplay, together with the device's sink size.
void RenderState::latchDisplay(psx::gpu::VramRect rect) {
    if (!recordPresents()) {
        return;
    }
    const psx::gpu::RecordRect area = psx::gpu::clampedVramRect(rect);
    psx::present::latchRecordDisplay(core_, {area.width(), area.height()}, device_.sinkSize());
}

// Latches the rect the display presenter currently reports, which is the rect to use after a
// restore.
void RenderState::latchRestoredDisplay() { latchDisplay(psx::present::DisplayPresenter::presentedRect(core_)); }

void RenderState::presentRecord(psx::present::PresentInputs& inputs, const psx::present::DisplayRecords& records) {
    Core& core = core_;
    // Cleared before any early return, so every path that does not reach a drawn picture leaves
    // recordDrawn_ false.
    recordDrawn_ = false;
    if (renderPathIsDevice(core) || inputs.display24Bit) {
        return;
    }
    if (records.current == nullptr) {
        return;
    }
    const std::int32_t scale = videoStatus(core).scale;
    // The rasterizer is made on the first record present. Windows and records restored before it
    // existed wait in restored_; they are handed over once here and then dropped.
    if (rasterizer_ == nullptr) {
        rasterizer_ = std::make_unique<RecordRasterizer>(device_);
    }
    if (restored_) {
        rasterizer_->restore(std::move(restored_->windows), std::move(restored_->records));
        restored_.reset();
    }

    const psx::present::GuestProjectionPlan& projection = core_.presentation.guestPresentation->plan;
    RecordView view;
    view.area = psx::gpu::clampedVramRect({inputs.sourceX, inputs.sourceY, inputs.nativeWidth, inputs.sourceHeight});
    // The margin is twice the native margin only when the wide projection is wider than the native
    // one. Otherwise it is 0, which also lets the final composed frame be checked below.
    view.margin = projection.wideNative.width > projection.native.width ? 2 * projection.nativeMargin : 0;
    view.cropNumerator = projection.band.numerator;
    view.cropDenominator = projection.band.denominator;

    const psx::present::FrameRecord& record = *records.current;
    const psx::present::FrameRecord* between = records.composeRecord;
    const bool advanceToo = records.composeFinal;
    const bool unsealed = core.gpu->hasUnsealedWork();
    const bool depth = core_.presentation.mods->depth != 0;
    // Vertex places are tracked whenever the picture is upscaled or the depth mod is on.
    core.vertexPlaces.track(scale > 1 || depth);
    const psx::present::OutlineAtlas* outline = host_.outlineAtlas();
    // Without an atlas, the rasterizer gets a zeroed face array; it keeps its old outline textures
    // but stores these faces.
    rasterizer_->useOutline(outline, outline != nullptr
                                         ? psx::present::buttonFaceColours(*outline, host_.buttonGlyphs())
                                         : std::array<std::uint16_t, psx::present::kMaxOutlineButtons>{});

    SDL_GPUCommandBuffer* commands = device_.acquire();
    // recordDrawn_ and recordFade_ are set only once a command buffer is acquired; recordShot
    // later reads recordFade_ to fade its pixels the same way.
    recordDrawn_ = true;
    recordFade_ = inputs.fade;
    // The meter reads covered pixels only while it is on.
    rasterizer_->setCountPixels(core_.presentation.gpuPerf->on());
    const psx::present::DepthTest* depthTest = depth ? &core.renderSubstrate.depthTest : nullptr;
    const bool composed =
        rasterizer_->show(commands, record, between, advanceToo, unsealed, core.gpu->vram(), scale, view, depthTest);
    core_.presentation.gpuPerf->presentWork(rasterizer_->work());

    const RecordPicture& picture = rasterizer_->presented();
    if (picture.empty()) {
        // Nothing to hand on: the device picture is shown instead.
        recordDrawn_ = false;
        // The command buffer is still submitted, so any work recorded during show is not dropped.
        device_.submit(commands, "record");
        return;
    }
    // From here the present inputs describe the record picture rather than VRAM. The source is the
    // picture's rect in native pixels, the columns select its window, and the scale is passed only
    // when it is 2 or more (0 otherwise).
    inputs.sourceX = picture.rect.x0;
    inputs.sourceY = picture.rect.y0;
    inputs.sourceWidth = picture.rect.width();
    inputs.sourceHeight = picture.rect.height();
    inputs.columnsOffset = picture.window.x0 - picture.rect.x0;
    inputs.columnsCount = picture.window.width();
    inputs.cropWidth = 0;
    inputs.scale = picture.scale >= 2 ? picture.scale : 0;
    // When a cropped view came out at a scale other than the requested one, the aspect is rebuilt
    // from the view height and the picture height. For example, an area 240 rows high and a
    // picture 256 rows high give 960:768. The scanout row window is also reset.
    if (view.cropped() && picture.scale != scale) {
        inputs.aspectWidth = view.area.height() * 4;
        inputs.aspectHeight = picture.rect.height() * 3;
        inputs.scanoutRows = 0;
        inputs.firstRow = 0;
    }
    keplin::debug(kRecordCheck, "composed seq={} over current seq={} final={} drawn={}",
                  between != nullptr ? between->number : 0, record.number, advanceToo ? 1 : 0, composed ? 1 : 0);
    device_.submit(commands, composed ? "record composed" : "record");
    // A frame is compared when nothing was composed over it, or when it is the final composed
    // frame with no margin.
    if (kRecordCheck.enabled() && (!composed || (advanceToo && view.margin == 0))) {
        checkRecord(record, composed, unsealed, scale);
    }
}

// Reads back the presented area from either the composed texture or plane 0's drawn texture. Only
// the top-left texel of each scale-by-scale block is compared with the GPU model's VRAM halfword.
// Mismatches are counted, and the first one's position and both values are kept for the log line.
void RenderState::checkRecord(const psx::present::FrameRecord& record, bool composed, bool unsealed,
                              std::int32_t scale) {
    Core& core = core_;
    const psx::gpu::RecordRect area = psx::gpu::clampedVramRect(psx::present::DisplayPresenter::presentedRect(core));
    RecordPicture picture;
    picture.texture = composed ? rasterizer_->shown().texture : rasterizer_->plane(0).drawn;
    picture.rect = area;
    picture.window = area;
    picture.scale = scale;
    const MappedTransfer mapped = rasterizer_->download(picture);
    if (!mapped) {
        return;
    }
    const std::span<const std::uint16_t> vram = core.gpu->vram();
    const std::int64_t rowTexels = std::int64_t{area.width()} * scale;
    std::uint64_t mismatched = 0;
    std::int32_t firstX = -1;
    std::int32_t firstY = -1;
    std::uint16_t recordValue = 0;
    std::uint16_t deviceValue = 0;
    for (std::int32_t y = 0; y < area.height(); ++y) {
        for (std::int32_t x = 0; x < area.width(); ++x) {
            // Row y starts y*scale rows into a row of width*scale texels. For example, at scale 2
            // and width 320, pixel (1,1) is texel 2*640+2 = 1282, at byte 2564.
            const std::int64_t texel = std::int64_t{y} * scale * rowTexels + std::int64_t{x} * scale;
            const std::uint16_t drawn = keplin::load_le16(mapped.data() + texel * 2);
            const std::uint16_t model = vram[static_cast<std::size_t>(area.y0 + y) * kit::gpu::kVramWidth +
                                             static_cast<std::size_t>(area.x0 + x)];
            if (drawn == model) {
                continue;
            }
            // The post-increment makes this true only for the first mismatch, so later ones only
            // add to the count.
            if (mismatched++ == 0) {
                firstX = area.x0 + x;
                firstY = area.y0 + y;
                recordValue = drawn;
                deviceValue = model;
            }
        }
    }
    // A record with no undrawn row parity logs -1.
    const std::optional<std::uint32_t> undrawn = record.undrawnRowParity();
    keplin::debug(kRecordCheck,
                  "seq={} composed={} complete={} entries={} ahead={} replayed={} resynced={} scale={} undrawn={} "
                  "display {}x{}@{},{} mismatched={} first=({},{}) record={:#06x} device={:#06x}",
                  record.number, composed ? 1 : 0, record.complete ? 1 : 0, record.entries.size(), unsealed ? 1 : 0,
                  rasterizer_->appliedCount(), rasterizer_->resyncCount(), scale,
                  undrawn ? static_cast<std::int64_t>(*undrawn) : -1, area.width(), area.height(), area.x0, area.y0,
                  mismatched, firstX, firstY, recordValue, deviceValue);
}

// Pending restored windows come first, because the rasterizer has not received them yet and would
// report its own older ones.
std::vector<CanvasWindows> RenderState::canvasWindows() const {
    if (restored_) {
        return restored_->windows;
    }
    return rasterizer_ != nullptr ? rasterizer_->canvasWindows() : std::vector<CanvasWindows>{};
}

// Forwards at once when a rasterizer exists; otherwise the restore is held until the next
// presentRecord hands it over.
void RenderState::restoreRecords(std::vector<CanvasWindows> windows, std::vector<psx::present::FrameRecord> records) {
    if (rasterizer_ != nullptr) {
        rasterizer_->restore(std::move(windows), std::move(records));
        return;
    }
    restored_ = RestoredPicture{std::move(windows), std::move(records)};
}

// Writes the last presented record picture as a 24-bit RGB image at full texel resolution, with
// the present fade applied. It fails, with the reason in error, when nothing was presented or the
// readback fails.
bool RenderState::recordShot(const char* path, std::string& error) {
    const std::string named = psx::platform::HeldPath::named(path);
    const RecordPicture picture = rasterizer_ != nullptr ? rasterizer_->presented() : RecordPicture{};
    if (picture.empty()) {
        error = fmt::format("no record picture has been presented, nothing written to {}", named);
        keplin::error(kShotChannel, "{}", error);
        return false;
    }
    const MappedTransfer mapped = rasterizer_->download(picture);
    if (!mapped) {
        error = fmt::format("the GPU refused the readback, nothing written to {}", named);
        return false;
    }
    const std::int32_t scale = picture.scale;
    const std::int32_t width = picture.rect.width() * scale;
    const std::int32_t height = picture.rect.height() * scale;
    // The window's columns, in texels relative to the rect. For example, at scale 2 with rect x0 0
    // and window 8..328, texels 16 to 655 are filled.
    const std::int32_t shownFrom = scale * (picture.window.x0 - picture.rect.x0);
    const std::int32_t shownTo = scale * (picture.window.x1 - picture.rect.x0);
    // The buffer starts zeroed, so columns outside the window stay black in the written image.
    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 3);
    for (std::int32_t y = 0; y < height; ++y) {
        for (std::int32_t x = shownFrom < 0 ? 0 : shownFrom; x < std::min(shownTo, width); ++x) {
            const std::size_t index =
                static_cast<std::size_t>(y) * static_cast<std::size_t>(width) + static_cast<std::size_t>(x);
            const std::uint16_t halfword = keplin::load_le16(mapped.data() + index * 2);
            std::uint8_t* out = rgb.data() + index * 3;
            // recordFade_[0] is the fade mode and [1..3] are the red, green and blue amounts. Red
            // comes from bits 0-4, green from bits 5-9 and blue from bits 10-14.
            out[0] = faded(expand5(halfword, 0), recordFade_[0], recordFade_[1]);
            out[1] = faded(expand5(halfword, 5), recordFade_[0], recordFade_[2]);
            out[2] = faded(expand5(halfword, 10), recordFade_[0], recordFade_[3]);
        }
    }
    if (!psx::debug::writeImageRgb24(path, rgb.data(), width, height, error)) {
        keplin::error(kShotChannel, "record picture not written to {}", named);
        return false;
    }
    keplin::info(kShotChannel, "record picture -> {} ({}x{} at {}x, from {},{})", named, width, height, scale,
                 picture.rect.x0, picture.rect.y0);
    return true;
}

}  // namespace psx::render
