#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "psx/gpu/VramRect.h"
#include "psx/present/PixelSize.h"
#include "psx/present/PresentNote.h"
#include "psx/present/ScanoutWindow.h"
#include "psx/present/display/PresentRenderState.h"

class Core;

namespace psx::render {
struct Pane;
}

namespace psx::present {

class PictureHooks;

// The one door through which every picture of a machine reaches the screen.
// Building a picture (drawing it into the render state) is apart from showing
// it, and at most one built picture waits for its wall-clock deadline: every
// build and show first completes that waiting show, sleeping to its deadline,
// so pictures leave in the order they were built and on time while the guest
// runs between a build and its show (the guest executor and the GPU's DMA
// paths poll `showIfDue`). It also takes the configured screenshots and GPU
// display dumps, logs a VRAM scan and announces changes of the native picture.
class DisplayPresenter {
public:
    DisplayPresenter(Core& core, PictureHooks& hooks);

    // The render state the pictures are built in; lent by its owner once
    // made, and required by every build, show and capture.
    void setRenderState(PresentRenderState* renderState) { renderState_ = renderState; }

    void build(PresentCompletion completion, const DisplayRecords& records);
    // An in-between picture: no dump, no scan, and no change to what waits for a show.
    void buildInBetween(const DisplayRecords& records);
    void buildHostPicture(const unsigned char* pixels, PixelSize size, float fade);
    // The title picker's composed panels.
    void buildPanes(std::span<const psx::render::Pane> panes);
    void show();
    // `show` without first completing a waiting show.
    void showBuilt();
    // Holds the built picture until the deadline; without one, or with one
    // already passed, shows it at once.
    void showAt(std::optional<double> deadlineMs, const PresentNote& note);
    // Told each note `showAt` held once its picture is shown.
    void setNoteSink(std::function<void(const PresentNote&)> sink) { noteSink_ = std::move(sink); }
    void showIfDue();
    void showScheduled();
    // Completes a waiting show; nothing else.
    void finishShow();
    void repaint();
    // False with `error` naming why when nothing was written.
    bool shot(const char* path, std::string& error);
    // The configured screenshots of this display frame.
    void captureFrame();

    // Pictures built by `build` since start: the machine's display frame number.
    std::uint32_t frameCount() const { return frameCount_; }
    std::uint32_t interpCount() const { return interpCount_; }
    bool hasScheduledShow() const { return scheduled_.has_value(); }

    // The display area's place and width, with the title's display height when it sets one.
    static psx::gpu::VramRect presentedRect(Core& core);
    static ScanoutWindow scanoutWindow(Core& core);

private:
    struct ScheduledShow {
        double dueMs = 0;
        PresentNote note;
    };

    PresentRenderState& renderState() const;
    void flush();
    void showPicture();
    void buildDisplay(const DisplayRecords& records);
    void logVramScan();
    void dumpDisplay();

    Core* core_;
    PictureHooks* hooks_;
    std::uint32_t frameCount_ = 0;
    std::uint32_t interpCount_ = 0;
    std::vector<std::uint32_t> shotFrames_;
    std::vector<std::uint32_t> presentShotFrames_;
    std::string gpuDumpDir_;
    std::int32_t gpuDumpEvery_ = 1;
    PresentCompletion completion_ = PresentCompletion::guestFrame;
    bool built_ = false;
    std::optional<ScheduledShow> scheduled_;
    std::function<void(const PresentNote&)> noteSink_;
    PresentRenderState* renderState_ = nullptr;
};

}  // namespace psx::present
