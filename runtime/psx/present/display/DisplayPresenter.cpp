/*
 * Builds pictures into the render state and shows them either at once or at a steady-clock
 * deadline, with at most one show pending. Every build and show path first flushes that pending
 * show, sleeping until it is due. This keeps pictures in order and stops a new build from
 * replacing one still waiting. Showing a picture made by build tells the watchdog once, by its
 * completion kind. build also drives diagnostics keyed by frame number: a VRAM scan log, periodic
 * display dumps and armed screenshots.
 */
#include "psx/present/display/DisplayPresenter.h"

#include <algorithm>

#include <fmt/format.h>

#include "keplin/fatal.h"
#include "kit/gpu/hardware.h"
#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/debug/GpuPerf.h"
#include "psx/debug/image_writer.h"
#include "psx/frame/PaceClock.h"
#include "psx/frame/Timing.h"
#include "psx/game/GameRuntime.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/platform/Fs.h"
#include "psx/platform/Watchdog.h"
#include "psx/present/display/PictureHooks.h"
#include "psx/present/display/PresentRenderState.h"
#include "psx/present/display/log_channels.h"
#include "psx/present/projection/picture_announce.h"

namespace psx::present {
namespace {

using psx::channel::kPresent;
constinit const keplin::Channel kPresentSeq{"presentseq"};
constinit const keplin::Channel kShot{"shot"};
constinit const keplin::Channel kVramScan{"vramscan"};
constinit const keplin::Channel kGpuDump{"gpudump"};

using kit::gpu::kVramHeight;
using kit::gpu::kVramWidth;
// Colour bits only; a pixel whose sole set bit is bit 15 counts as black in the scan.
constexpr std::uint16_t kColourBits = 0x7FFF;
// Frame lists are sorted once here so holds can binary-search them.
std::vector<std::uint32_t> sorted(std::vector<std::uint32_t> frames) {
    std::sort(frames.begin(), frames.end());
    return frames;
}

bool holds(const std::vector<std::uint32_t>& sortedFrames, std::uint32_t frame) {
    return std::binary_search(sortedFrames.begin(), sortedFrames.end(), frame);
}

// -1 stands for an absent record number in the presentseq line.
long long noted(const std::optional<std::uint64_t>& record) { return record ? static_cast<long long>(*record) : -1; }

}  // namespace

// Example: "dumps:5" dumps every fifth frame into dumps; "dumps:", "dumps:x5" and "dumps:0" keep
// the whole text as the directory. rfind takes the last colon.
DisplayPresenter::DisplayPresenter(Core& core, PictureHooks& hooks)
    : core_(&core),
      hooks_(&hooks),
      shotFrames_(sorted(psx::config::gpu_shot_frames())),
      presentShotFrames_(sorted(psx::config::present_shot_frames())),
      gpuDumpDir_(psx::config::gpu_dump_dir()) {
    // "dir:N" dumps every N-th frame into dir; any other text is the directory whole.
    const std::size_t colon = gpuDumpDir_.rfind(':');
    if (colon == std::string::npos || colon + 1 == gpuDumpDir_.size()) {
        return;
    }
    const std::string_view every = std::string_view(gpuDumpDir_).substr(colon + 1);
    if (!std::all_of(every.begin(), every.end(), [](char c) { return c >= '0' && c <= '9'; })) {
        return;
    }
    if (const std::optional<std::int32_t> n = psx::config::parseInt(every); n && *n > 0) {
        gpuDumpEvery_ = *n;
        gpuDumpDir_.resize(colon);
    }
}

PresentRenderState& DisplayPresenter::renderState() const {
    if (renderState_ == nullptr) {
        // Fatal rather than a null access: every build and show path goes through here.
        keplin::fatal(kPresent, "the display presenter was asked for a picture before it had a render state");
    }
    return *renderState_;
}

void DisplayPresenter::flush() {
    if (scheduled_) {
        // Blocks the caller until the pending show is due.
        psx::frame::sleepUntil(scheduled_->dueMs);
        showScheduled();
    }
}

void DisplayPresenter::build(PresentCompletion completion, const DisplayRecords& records) {
    flush();
    // The scan and the dump see frameCount_ before its increment, so the first built frame is
    // logged and dumped as frame 0.
    logVramScan();
    buildDisplay(records);
    dumpDisplay();
    ++frameCount_;
    completion_ = completion;
    // built_ makes the next showPicture report this picture to the watchdog.
    built_ = true;
}

void DisplayPresenter::buildInBetween(const DisplayRecords& records) {
    flush();
    buildDisplay(records);
    // An in-between counts separately and leaves completion_ and built_ untouched.
    ++interpCount_;
}

void DisplayPresenter::buildHostPicture(const unsigned char* pixels, PixelSize size, float fade) {
    flush();
    renderState().buildImage(pixels, size, fade);
}

void DisplayPresenter::buildPanes(std::span<const psx::render::Pane> panes) {
    flush();
    hooks_->pictureStarting();
    renderState().buildPanes(panes);
}

void DisplayPresenter::show() {
    flush();
    showPicture();
}

void DisplayPresenter::showBuilt() { showPicture(); }

void DisplayPresenter::showAt(std::optional<double> deadlineMs, const PresentNote& note) {
    flush();
    // The field rate is in millihertz, so 1,000,000 divided by it is the field time in
    // milliseconds: 59,940 mHz gives about 16.68 ms.
    core_->presentation.gpuPerf->planned(note, 1'000'000.0 / core_->devices.timing->displayFieldRate().milliHz());
    const double now = psx::frame::paceClock().nowMs();
    // No deadline means due now; the flush above has already emptied the slot, so this replaces
    // nothing.
    scheduled_ = ScheduledShow{deadlineMs.value_or(now), note};
    if (now >= scheduled_->dueMs) {
        showScheduled();
    }
}

void DisplayPresenter::showIfDue() {
    if (scheduled_ && psx::frame::paceClock().nowMs() >= scheduled_->dueMs) {
        showScheduled();
    }
}

void DisplayPresenter::showScheduled() {
    if (!scheduled_) {
        return;
    }
    const ScheduledShow entry = *scheduled_;
    // Cleared before showing, so the entry shows once even if a hook or the note sink calls back
    // into flush.
    scheduled_.reset();
    showPicture();
    hooks_->pictureShown(entry.note);
    if (noteSink_) {
        noteSink_(entry.note);
    }
    const PresentNote& note = entry.note;
    keplin::debug(kPresentSeq,
                  "at={:.3f}ms fence={} shown={} from={} t={} n={} fields={}/{} composed={} cut={} logic={} "
                  "due={:.3f}ms",
                  psx::frame::paceClock().nowMs(), note.fence, noted(note.shown), noted(note.from), note.t,
                  note.interval, note.fields, note.presents, note.composed ? 1 : 0, note.cut ? 1 : 0, note.logic,
                  entry.dueMs);
}

void DisplayPresenter::finishShow() { flush(); }

void DisplayPresenter::repaint() {
    flush();
    hooks_->pictureStarting();
    renderState().repaint();
}

bool DisplayPresenter::shot(const char* path, std::string& error) { return renderState().shot(path, error); }

void DisplayPresenter::captureFrame() {
    // frameCount_ already includes every completed build, so frame N names the N-th build.
    const std::uint32_t f = frameCount_;
    if (holds(shotFrames_, f)) {
        const std::string path = fmt::format("scratch/screenshots/shot_{}.ppm", f);
        keplin::info(kShot, "present {} -> arming display capture to {}", f, path);
        renderState().shot(path.c_str());
    }
    if (holds(presentShotFrames_, f)) {
        const std::string path = fmt::format("scratch/screenshots/present_{}.png", f);
        renderState().presentShot(path.c_str());
    }
}

psx::gpu::VramRect DisplayPresenter::presentedRect(Core& core) {
    const psx::gpu::DisplayArea area = core.gpu->displayArea();
    const int titleHeight = core.runtime.displayHeight();
    // A positive display height from the title overrides the GPU's display-area height.
    return {area.x, area.y, area.width, titleHeight > 0 ? titleHeight : area.height};
}

ScanoutWindow DisplayPresenter::scanoutWindow(Core& core) {
    const int titleHeight = core.runtime.displayHeight();
    if (titleHeight > 0) {
        // With a title height the window is that many rows from row 0; otherwise it is the GPU's
        // field height and top row.
        return {titleHeight, 0};
    }
    const psx::gpu::DisplayArea area = core.gpu->displayArea();
    return {area.fieldHeight, area.top};
}

void DisplayPresenter::showPicture() {
    renderState().show();
    // Pictures not made by build, or already reported, show without a watchdog report.
    if (!built_) {
        return;
    }
    if (completion_ == PresentCompletion::guestFrame) {
        psx::platform::Watchdog::mainPresentComplete();
    } else {
        psx::platform::Watchdog::progress();
    }
    built_ = false;
}

void DisplayPresenter::buildDisplay(const DisplayRecords& records) {
    Core& core = *core_;
    hooks_->pictureStarting();
    renderState().buildDisplay(presentedRect(core), scanoutWindow(core), records);
    // The announcement follows the build and uses the GPU's current display width.
    psx::picture::announceOnChange(core, core.gpu->displayArea().width);
    renderState().preseqCapture();
}

void DisplayPresenter::logVramScan() {
    // The full-VRAM walk is done only while its log channel is enabled.
    if (!kVramScan.enabled()) {
        return;
    }
    const std::span<const std::uint16_t> vram = core_->gpu->vram();
    // With nothing lit, the box stays at (kVramWidth,kVramHeight)-(-1,-1).
    std::uint64_t lit = 0;
    int minX = kVramWidth;
    int minY = kVramHeight;
    int maxX = -1;
    int maxY = -1;
    for (int y = 0; y < kVramHeight; ++y) {
        for (int x = 0; x < kVramWidth; ++x) {
            if ((vram[static_cast<std::size_t>(y * kVramWidth + x)] & kColourBits) == 0) {
                continue;
            }
            ++lit;
            minX = std::min(minX, x);
            minY = std::min(minY, y);
            maxX = std::max(maxX, x);
            maxY = std::max(maxY, y);
        }
    }
    const psx::gpu::DisplayArea area = core_->gpu->displayArea();
    keplin::debug(kVramScan, "f{} disp@({},{}) {}x{}  nonblack={} bbox=({},{})-({},{})", frameCount_, area.x, area.y,
                  area.width, area.height, lit, minX, minY, maxX, maxY);
}

void DisplayPresenter::dumpDisplay() {
    // With gpuDumpEvery_ at N, frames 0, N, 2N and so on are dumped.
    if (gpuDumpDir_.empty() || frameCount_ % static_cast<std::uint32_t>(gpuDumpEvery_) != 0) {
        return;
    }
    const std::string path = fmt::format("{}/f{:05d}.ppm", gpuDumpDir_, frameCount_);
    if (path.size() > psx::debug::kMaxDumpPath) {
        keplin::error(kGpuDump,
                      "f{} not dumped: its path is {} characters long, more than the {} a dump path may have; set a "
                      "shorter ORVANTA_GPU_DUMP ({})",
                      frameCount_, path.size(), psx::debug::kMaxDumpPath, path);
        return;
    }
    // Parent directories are created before each write, not once at startup.
    if (!Fs::ensureParentDirs(path)) {
        keplin::error(kGpuDump, "cannot create the parent directory of {}", path);
        return;
    }
    Core& core = *core_;
    const psx::gpu::Rgb24Picture picture = core.gpu->picture(presentedRect(core), core.gpu->displayArea().depth24);
    if (!psx::debug::writeImageRgb24(path.c_str(), picture.rgb.data(), picture.width, picture.height)) {
        keplin::error(kGpuDump, "f{} could not write {}", frameCount_, path);
    }
}

}  // namespace psx::present
