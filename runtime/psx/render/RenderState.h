#pragma once

#include <SDL3/SDL_gpu.h>

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "kit/gpu/hardware.h"
#include "psx/gpu/VramRect.h"
#include "psx/platform/HeldPath.h"
#include "psx/present/PaneHost.h"
#include "psx/present/PixelSize.h"
#include "psx/present/PresentLayout.h"
#include "psx/present/ScanoutWindow.h"
#include "psx/present/display/PresentRenderState.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/render/CanvasWindows.h"
#include "psx/render/Pane.h"
#include "psx/render/PresentClip.h"
#include "psx/render/SinkIdleState.h"
#include "psx/render/VideoStatus.h"
#include "psx/render/captures.h"

class Core;

namespace psx::render {

class RecordRasterizer;
class RenderDevice;
class RenderHost;

// One machine's presentation on the process's render device. It builds the
// present image (an RGBA picture of the present size) from a displayed field
// (the record renderer's picture, or the emulated GPU's VRAM), from a host
// picture (a movie frame or a logo) or from a set of panes, and shows it
// once: letterboxed on the window with the overlay on top, or handed to the
// pane host when the machine runs in a picker pane. It also keeps the record
// path's state across save states and takes every capture.
class RenderState final : public psx::present::PresentRenderState {
public:
    // Canvas windows and records read from a save state before any record
    // picture made the rasterizer: it redraws them on its first picture.
    struct RestoredPicture {
        std::vector<CanvasWindows> windows;
        std::vector<psx::present::FrameRecord> records;
    };

    // A psx::present::FadeMode, then red, green, blue.
    using Fade = std::array<std::int32_t, 4>;

    static constexpr psx::present::PixelSize kVramSize{kit::gpu::kVramWidth, kit::gpu::kVramHeight};
    static constexpr std::uint32_t kVramBytes = kit::gpu::kVramPixels * sizeof(std::uint16_t);

    RenderState(Core& core, RenderDevice& device, RenderHost& host);
    ~RenderState() override;
    RenderState(const RenderState&) = delete;
    RenderState& operator=(const RenderState&) = delete;

    // The device, then once per state the overlay at the sink size.
    void bringUp();

    // Present image and its builds.
    void ensureVramTexture();
    void uploadDeviceVram(SDL_GPUCommandBuffer* commands, std::span<const std::uint16_t> vram);
    void ensurePresentImage(psx::present::PixelSize size);
    void ensureHostImage(psx::present::PixelSize size);
    psx::present::PixelSize presentImageSize();
    void presentToPane(psx::present::PixelSize size);
    void presentToWindow();
    void setPaneHost(psx::present::PaneHost host);
    psx::present::PresentInputs presentInputs(psx::gpu::VramRect rect, std::int32_t width,
                                              psx::present::ScanoutWindow scanout);

    void buildDisplay(psx::gpu::VramRect rect, psx::present::ScanoutWindow scanout,
                      const psx::present::DisplayRecords& records) override;
    void buildImage(const unsigned char* pixels, psx::present::PixelSize size, float fade) override;
    void buildPanes(std::span<const Pane> panes) override;
    void buildPresentImage(SDL_GPUCommandBuffer* commands, const psx::present::PresentPlan& plan);
    void buildHostImage(SDL_GPUCommandBuffer* commands, float fade);
    void finishBuild(bool built);

    // Showing.
    void show() override;
    void showPresentImage(SDL_GPUCommandBuffer* commands);
    void repaint() override;
    void recordScreen(SDL_GPUCommandBuffer* commands, SDL_GPUTexture* target, psx::present::PixelSize size);
    void clipPresent(SDL_GPUCommandBuffer* commands);
    void takeHostEvents();

    // The record path.
    bool recordPresents() const;
    void latchDisplay(psx::gpu::VramRect rect);
    void latchRestoredDisplay();
    void presentRecord(psx::present::PresentInputs& inputs, const psx::present::DisplayRecords& records);
    void checkRecord(const psx::present::FrameRecord& record, bool composed, bool unsealed, std::int32_t scale);
    std::vector<CanvasWindows> canvasWindows() const;
    void restoreRecords(std::vector<CanvasWindows> windows, std::vector<psx::present::FrameRecord> records);

    // Captures.
    using PresentRenderState::presentShot;
    using PresentRenderState::shot;
    bool presentShot(const char* path, std::string& error) override;
    bool shot(const char* path, std::string& error) override;
    bool recordShot(const char* path, std::string& error);
    // False with `error` naming why when the directory cannot be held.
    bool preseqArm(std::int32_t frames, const std::string& directory, std::string& error);
    void preseqCapture() override;

    bool paneMode() const { return paneMode_; }
    bool picturePending() const { return picturePending_; }
    std::uint64_t builds() const { return builds_; }
    bool recordDrawn() const { return recordDrawn_; }
    psx::present::PixelSize presentSize() const { return presentSize_; }
    SDL_GPUTexture* presentImage() const { return presentImage_; }
    SDL_Rect presentViewport() const { return viewport_; }
    psx::gpu::VramRect displayRect() const { return display_; }
    const SinkIdleState& sinkIdle() const { return sinkIdle_; }
    PresentClip& clip() { return clip_; }
    RecordRasterizer* rasterizer() const { return rasterizer_.get(); }
    bool restoredPictureWaits() const { return restored_.has_value(); }
    std::int32_t preseqFramesLeft() const { return preseqLeft_; }
    const std::string& preseqDirectory() const { return preseqDirectory_; }

private:
    // Builds and shows happen only while presentation is on and no fault is latched.
    bool presenting() const;
    void releaseTextures();
    bool deviceShot(const char* path, std::string& error);

    Core& core_;
    RenderDevice& device_;
    RenderHost& host_;
    bool overlayInitialised_ = false;
    SDL_GPUTexture* vramTexture_ = nullptr;
    SDL_GPUTransferBuffer* vramTransfer_ = nullptr;
    SDL_GPUTexture* hostImage_ = nullptr;
    SDL_GPUTransferBuffer* hostTransfer_ = nullptr;
    psx::present::PixelSize hostSize_;
    SDL_GPUTexture* presentImage_ = nullptr;
    psx::present::PixelSize presentSize_;
    SDL_Rect viewport_{};
    SinkIdleState sinkIdle_;
    SDL_GPUTexture* shotTexture_ = nullptr;
    SDL_GPUTransferBuffer* shotTransfer_ = nullptr;
    psx::present::PixelSize shotSize_;
    bool paneMode_ = false;
    psx::present::PixelSize paneSize_;
    psx::present::PaneHost paneHost_;
    bool picturePending_ = false;
    std::uint64_t builds_ = 0;
    std::unique_ptr<RecordRasterizer> rasterizer_;
    std::optional<RestoredPicture> restored_;
    bool recordDrawn_ = false;
    Fade recordFade_{};
    psx::gpu::VramRect display_{0, 0, 320, 240};
    PresentClip clip_;
    std::int32_t preseqLeft_ = 0;
    std::int32_t preseqNext_ = 0;
    std::int32_t preseqWritten_ = 0;
    std::string preseqFailure_;  // why the first picture of the sequence that failed was not written
    std::string preseqDirectory_;
    std::optional<psx::platform::HeldPath> preseqHeld_;
};

}  // namespace psx::render
