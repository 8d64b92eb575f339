#pragma once

#include <span>
#include <string>

#include "psx/gpu/VramRect.h"
#include "psx/present/PixelSize.h"
#include "psx/present/ScanoutWindow.h"

namespace psx::render {
struct Pane;
}

namespace psx::present {

struct FrameRecord;

// The records a picture of the machine's display is drawn from; without a
// current record the picture is drawn from VRAM.
struct DisplayRecords {
    // The sealed record on screen.
    const FrameRecord* current = nullptr;
    // An in-between record composed in place of `current`, or none.
    const FrameRecord* composeRecord = nullptr;
    // The picture is the frame's last present and is composed from
    // `composeRecord`: `current` is advanced as well.
    bool composeFinal = false;
};

// The render state as the display presenter drives it: it draws pictures
// into its present image, hands them to the window and captures them.
class PresentRenderState {
public:
    virtual ~PresentRenderState() = default;
    // The machine's display: `presented` of VRAM, its rows as scanned out,
    // drawn from `records` when they hold a current record.
    virtual void buildDisplay(psx::gpu::VramRect presented, ScanoutWindow scanout, const DisplayRecords& records) = 0;
    // A host picture (a movie frame) of 4-byte pixels.
    virtual void buildImage(const unsigned char* pixels, PixelSize size, float fade) = 0;
    // The title picker's panes; a state that hosts no picker draws nothing.
    virtual void buildPanes(std::span<const psx::render::Pane>) {}
    // The last picture again, with a fresh overlay frame.
    virtual void repaint() = 0;
    // Keeps what the "presentseq" capture of the built picture needs.
    virtual void preseqCapture() = 0;
    // Hands the built picture to the window.
    virtual void show() = 0;
    // The presented picture into a file; false with `error` naming why when
    // nothing was written (the log has it too).
    virtual bool shot(const char* path, std::string& error) = 0;
    virtual bool presentShot(const char* path, std::string& error) = 0;
    // For a caller the log tells enough.
    bool shot(const char* path) {
        std::string error;
        return shot(path, error);
    }
    bool presentShot(const char* path) {
        std::string error;
        return presentShot(path, error);
    }
};

}  // namespace psx::present
