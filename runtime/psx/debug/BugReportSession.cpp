/*
 * Drives a report through idle, requested and capturing states at field boundaries, pruning
 * abandoned drafts at the first boundary. A request opens a draft at the next boundary. While
 * capturing, the GPU picture of the first sealed frame is taken; when that frame is presented
 * whole, the on-screen shot is taken too. If no shot comes within kReferenceWaitFields fields one
 * is taken anyway. Then captures and facts are attached and the form is held, with the watchdog
 * suspended, until save, cancel or quit.
 */
#include "psx/debug/BugReportSession.h"

#include <fmt/format.h>

#include <chrono>
#include <functional>
#include <string>
#include <system_error>
#include <vector>

#include "bug_report/Form.h"
#include "keplin/log.h"
#include "keplin/platform.h"
#include "keplin/text.h"
#include "psx/config/config.h"
#include "psx/core/Core.h"
#include "psx/debug/DbgServer.h"
#include "psx/debug/image_writer.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/HostIdentity.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/host/build_id.h"
#include "psx/input/HostInput.h"
#include "psx/input/PadRecordReplay.h"
#include "psx/platform/Fs.h"
#include "psx/platform/Watchdog.h"
#include "psx/present/PresentNote.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/present/owners/OwnerJournal.h"
#include "psx/render/RenderState.h"
#include "psx/state/state_files.h"
#include "ui/RmlOverlay.h"

namespace psx::debug {

namespace {

namespace fs = std::filesystem;
using bug_report::AttachmentRole;
using bug_report::Draft;

constexpr const char* kChannel = "bugreport";
constexpr const char* kFrameworkName = psx::game::kFrameworkUserDataName;
constexpr const char* kReportsFolder = "bug-reports";

// Writes one capture at the draft's path for the file; true when written.
using CaptureWriter = std::function<bool(const fs::path&)>;

// A failed attach only warns; the report goes on without the file.
void attachOrWarn(Draft& draft, std::string_view file, AttachmentRole role, std::string_view label) {
    std::string error;
    if (!draft.attach(file, role, label, error)) {
        keplin::warn(kChannel, "{} is not in the report: {}", file, error);
    }
}

// Writes the capture into the draft and attaches it; a writer that fails
// leaves it out.
bool attachWritten(Draft& draft, std::string_view file, AttachmentRole role, std::string_view label,
                   const CaptureWriter& write) {
    std::string error;
    // Without a path the writer never runs.
    const std::optional<fs::path> path = draft.pathFor(file, error);
    if (!path) {
        keplin::warn(kChannel, "{} is not in the report: {}", file, error);
        return false;
    }
    if (!write(*path)) {
        return false;
    }
    attachOrWarn(draft, file, role, label);
    return true;
}

std::uint64_t reportedPadFrame(const psx::input::PadRecordReplay& padSession) {
    const std::uint64_t frames = padSession.totalFrames();
    // The index of the last recorded frame: 120 frames give 119; none gives 0.
    return frames > 0 ? frames - 1 : 0;
}

// The recipe a developer follows to see the reported moment again: from the
// machine state when one was saved, else by replaying the pad recording.
std::optional<bug_report::Reproduction> reproductionFor(bool stateSaved, bool recordingSaved, std::uint64_t padFrame) {
    // A saved state is preferred over the recording; with neither there is no reproduction.
    if (stateSaved) {
        return bug_report::Reproduction{
            .summary = fmt::format("Load the machine state saved at the reported frame and run on from it without "
                                   "input. The pad recording replays the same session from boot only on the build "
                                   "that recorded it (pad frame {}).",
                                   padFrame),
            .steps = {"Copy memcard.mcr to a writable place outside the report: the state restores the card it held "
                      "at the reported frame into that copy.",
                      "Run the title with the variables below. It screenshots the reported scene 30 pad frames after "
                      "the load to scratch/screenshots/padshot_30.ppm."},
            .command =
                "ORVANTA_CARD=<copy of memcard.mcr> ORVANTA_LOAD_STATE=<report>/state.bin ORVANTA_PAD_SHOT_AT=30",
        };
    }
    if (recordingSaved) {
        return bug_report::Reproduction{
            .summary = fmt::format("Replay the pad recording from boot on the memory card it started from; pad frame "
                                   "{} is the reported frame.",
                                   padFrame),
            .steps = {"Copy memcard.mcr to a writable place outside the report: the game writes to its card.",
                      fmt::format("Run the title with the variables below. The replay runs at real speed and "
                                  "screenshots the reported frame to scratch/screenshots/padshot_{}.ppm.",
                                  padFrame)},
            .command = fmt::format(
                "ORVANTA_CARD=<copy of memcard.mcr> ORVANTA_PAD_REPLAY=<report>/repro.pad ORVANTA_PAD_SHOT_AT={}",
                padFrame),
        };
    }
    return std::nullopt;
}

// The title's name for its user-data folder; none when it declares no host facts.
const char* userDataNameOf(const Core& core) {
    const psx::game::HostIdentity* identity = core.runtime.hostIdentity();
    // Callers fall back to the framework's name on null.
    return identity != nullptr ? identity->userDataName : nullptr;
}

}  // namespace

bool BugReportSession::quitPending() const {
    return reach_.input.quitRequested() || reach_.dbgServer.quitRequestPending();
}

void BugReportSession::request() {
    // Requests while a report is open are ignored.
    if (state_ == State::idle) {
        state_ = State::requested;
    }
}

void BugReportSession::atFieldBoundary(Core& core) {
    // Pruning runs once per session, even when no report root exists.
    if (!pruned_) {
        if (const std::optional<fs::path> root = reportRoot(core)) {
            Draft::pruneAbandoned(*root);
        }
        pruned_ = true;
    }
    // A draft opened in this field starts capturing only at the next boundary, because of the
    // else.
    if (state_ == State::requested) {
        openRequested(core);
    } else if (state_ == State::capturing) {
        capture(core);
    }
}

void BugReportSession::openRequested(Core& core) {
    draft_ = openDraft(core);
    dropDevicePicture();
    screenshotTaken_ = false;
    screenshotOfSealed_ = false;
    fieldsWaited_ = 0;
    // A draft that fails to open drops the request and returns to idle.
    state_ = draft_ ? State::capturing : State::idle;
}

void BugReportSession::capture(Core& core) {
    if (!screenshotTaken_) {
        // waitedBefore counts fields already waited: with a limit of 3, the first two capturing
        // fields return and the third shoots. A shot already taken by presented skips this wait.
        const std::uint32_t waitedBefore = fieldsWaited_++;
        if (waitedBefore < kReferenceWaitFields - 1) {
            return;
        }
        shootScreen();
    }
    // report blocks until the form closes, all within this boundary call.
    report(core, *draft_);
    state_ = State::idle;
    draft_.reset();
    dropDevicePicture();
}

void BugReportSession::dropDevicePicture() {
    devicePicture_ = {};
    haveDevicePicture_ = false;
}

void BugReportSession::frameSealed(Core& core, std::uint64_t record) {
    // Only the first frame sealed during capture is pictured.
    if (state_ != State::capturing || haveDevicePicture_) {
        return;
    }
    // The frame just sealed was drawn at the draw area; it is shown with the display's size.
    const psx::gpu::GpuDevice::DrawAreaOrigin origin = core.gpu->drawAreaOrigin();
    const psx::gpu::DisplayArea display = core.gpu->displayArea();
    // The region starts at the draw-area origin and has the display's width, height and colour
    // depth.
    devicePicture_ = core.gpu->picture({origin.x0, origin.y0, display.width, display.height}, display.depth24);
    sealedRecord_ = record;
    haveDevicePicture_ = true;
}

void BugReportSession::presented(const psx::present::PresentNote& note) {
    if (state_ != State::capturing || !haveDevicePicture_ || screenshotTaken_) {
        return;
    }
    // An in-between blends the sealed frame with another: only the frame itself matches the device picture.
    if (note.shown != sealedRecord_ || note.from) {
        return;
    }
    shootScreen();
    // Set only if the shot was actually written, so psx.png is attached only beside a screenshot
    // of the same frame.
    screenshotOfSealed_ = screenshotTaken_;
}

void BugReportSession::shootScreen() {
    std::string error;
    const std::optional<fs::path> path = draft_->pathFor(kScreenshotFile, error);
    if (!path) {
        keplin::warn(kChannel, "{} is not in the report: {}", kScreenshotFile, error);
        // Marked taken so capture stops waiting and retrying.
        screenshotTaken_ = true;
        return;
    }
    reach_.renderState.presentShot(path->c_str());
    std::error_code cause;
    // The shot counts only if the file exists right after presentShot returns.
    screenshotTaken_ = fs::exists(*path, cause);
}

std::optional<fs::path> BugReportSession::reportRoot(Core& core) const {
    const std::string configured = psx::config::bug_report_dir();
    // A configured directory wins; otherwise the title's or framework's user-data folder, under
    // bug-reports.
    if (!configured.empty()) {
        return fs::path(configured);
    }
    const char* userDataName = userDataNameOf(core);
    const std::optional<fs::path> userData =
        keplin::platform::user_data_directory(userDataName != nullptr ? userDataName : kFrameworkName);
    if (!userData) {
        return std::nullopt;
    }
    return *userData / kReportsFolder;
}

std::optional<Draft> BugReportSession::openDraft(Core& core) const {
    const std::optional<fs::path> root = reportRoot(core);
    if (!root) {
        keplin::error(kChannel, "no user-data directory on this host; set ORVANTA_BUG_REPORT_DIR");
        return std::nullopt;
    }
    const char* userDataName = userDataNameOf(core);
    // Product name first, then the title's user-data name, then the framework's name.
    const std::string_view application = !reach_.productName.empty() ? reach_.productName
                                         : userDataName != nullptr   ? std::string_view(userDataName)
                                                                     : std::string_view(kFrameworkName);
    const Draft::Time now = std::chrono::time_point_cast<std::chrono::microseconds>(std::chrono::system_clock::now());
    std::string error;
    std::optional<Draft> draft = Draft::open(*root, application, now, error);
    if (!draft) {
        keplin::error(kChannel, "cannot start a report under {}: {}", keplin::text::printable(root->string()),
                      keplin::text::printable(error));
    }
    return draft;
}

void BugReportSession::report(Core& core, Draft& draft) {
    attachCaptures(core, draft);
    // The watchdog stays suspended for the whole form loop and resumes whether or not the report
    // was saved.
    psx::platform::Watchdog::suspend();
    const bool saved = holdForm(core, draft);
    psx::platform::Watchdog::resume();
    if (!saved) {
        keplin::info(kChannel, "report cancelled; nothing saved");
    }
}

void BugReportSession::attachCaptures(Core& core, Draft& draft) {
    if (screenshotTaken_) {
        attachOrWarn(draft, kScreenshotFile, AttachmentRole::Screenshot, "On screen");
    }
    // Without a matching on-screen shot a fact records why the device render is missing.
    if (haveDevicePicture_ && !devicePicture_.rgb.empty() && screenshotOfSealed_) {
        attachWritten(draft, "psx.png", AttachmentRole::Reference, "GPU device render of the same frame",
                      [this](const fs::path& path) {
                          return writeImageRgb24(path.c_str(), devicePicture_.rgb.data(), devicePicture_.width,
                                                 devicePicture_.height);
                      });
    } else {
        draft.addFact("Device render", fmt::format("not captured (no frame was sealed and shown whole in {} fields)",
                                                   kReferenceWaitFields));
    }
    attachWritten(draft, "motion.png", AttachmentRole::Screenshot, "The last second of presents before the report",
                  [this](const fs::path& path) { return reach_.renderState.clip().write(path.c_str()); });
    // An empty owner journal adds no file.
    if (!reach_.ownerJournal.rows().empty()) {
        attachWritten(draft, "owners.jsonl", AttachmentRole::Context,
                      "Owner journal: draws with no owner, held intervals", [this, &core](const fs::path& path) {
                          std::string error;
                          return reach_.ownerJournal.writeJsonl(core, path.string(), error);
                      });
    }
    // Whether the recording was written decides, with the state, which reproduction is offered.
    const bool recordingSaved = attachWritten(draft, "repro.pad", AttachmentRole::Reproduction,
                                              "Pad recording from boot", [this](const fs::path& path) {
                                                  std::string error;
                                                  return reach_.padSession.saveRecording(path.c_str(), 0, error);
                                              });
    const std::vector<std::uint8_t>& startCard = reach_.padSession.startCard();
    if (!startCard.empty()) {
        attachWritten(draft, "memcard.mcr", AttachmentRole::Reproduction, "Memory card the recording started from",
                      [&startCard](const fs::path& path) {
                          std::string error;
                          return Fs::writeFile(path.string(), startCard.data(), startCard.size(), error);
                      });
    }
    std::string stateError;
    const bool stateSaved = attachWritten(
        draft, "state.bin", AttachmentRole::Reproduction, "Machine state at the reported frame",
        [&core, &stateError](const fs::path& path) { return psx::state::saveToFile(core, path.string(), stateError); });
    if (!stateSaved) {
        draft.addFact("Machine state", "not captured: " + stateError);
    }
    const std::uint64_t padFrame = reportedPadFrame(reach_.padSession);
    draft.addFact("pad frame", fmt::format("{}", padFrame));
    draft.addFact("present frame", fmt::format("{}", reach_.displayPresenter.frameCount()));
    draft.addFact("render path", psx::present::renderPathName(core.renderSubstrate.renderPath));
    draft.addFact("build", psx::host::kBuildId);
    if (std::optional<bug_report::Reproduction> reproduction = reproductionFor(stateSaved, recordingSaved, padFrame)) {
        draft.setReproduction(std::move(*reproduction));
    }
}

bool BugReportSession::holdForm(Core& core, Draft& draft) {
    bug_report::Form* form = reach_.overlay.showBugReport(draft);
    // Without a form, nothing is saved.
    if (form == nullptr) {
        keplin::error(kChannel, "the overlay cannot show the report form; nothing saved");
        return false;
    }
    bool saved = false;
    for (;;) {
        const bug_report::Form::Outcome outcome = form->outcome();
        if (outcome == bug_report::Form::Outcome::Cancelled) {
            break;
        }
        if (outcome == bug_report::Form::Outcome::SaveRequested) {
            std::string error;
            // A refused commit keeps the form open with the error, and the loop polls again.
            if (const std::optional<fs::path> directory = draft.commit(form->text(), error)) {
                keplin::info(kChannel, "report saved: {}", keplin::text::printable(directory->string()));
                saved = true;
                break;
            }
            keplin::warn(kChannel, "save refused: {}", error);
            form->rejectSave(error);
        }
        // The quit is left for the session's own end check, which follows this field.
        if (quitPending()) {
            break;
        }
        // Each pass without an outcome idles one frame through the debug server.
        reach_.dbgServer.idleFrame(core);
    }
    // Reached on every exit of the loop: save, cancel or quit.
    reach_.overlay.closeBugReport();
    return saved;
}

}  // namespace psx::debug
