#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string_view>

#include "bug_report/Draft.h"
#include "psx/gpu/device/Rgb24Picture.h"

class Core;
class DbgServer;
class RmlOverlay;

namespace psx::input {
class HostInput;
class PadRecordReplay;
}  // namespace psx::input
namespace psx::present {
class DisplayPresenter;
class OwnerJournal;
struct PresentNote;
}  // namespace psx::present
namespace psx::render {
class RenderState;
}

namespace psx::debug {

// The player's in-game bug report of one machine. A request opens a draft
// under the report root at the next field boundary; the next sealed frame
// is the reported one: its device picture is kept, and the screen is shot
// when that frame is shown whole (or, failing that, after
// kReferenceWaitFields boundaries). The capture then attaches what lets a
// developer see and replay the moment, and holds the game on the report
// form until the player saves or cancels. Every failure is logged on
// "bugreport" and the report goes on with less. Main thread only.
class BugReportSession {
public:
    enum class State : std::uint8_t {
        idle = 0,
        requested = 1,
        capturing = 2,
    };

    static constexpr std::string_view kScreenshotFile = "screen.png";
    // Boundaries a capture waits for the reported frame to be shown whole.
    static constexpr std::uint32_t kReferenceWaitFields = 4;

    // What a report shoots, attaches and holds the game with beside the
    // machine, lent by the machine's owner.
    struct Reach {
        psx::render::RenderState& renderState;
        const psx::present::DisplayPresenter& displayPresenter;
        const psx::present::OwnerJournal& ownerJournal;
        const psx::input::PadRecordReplay& padSession;
        RmlOverlay& overlay;
        // A quit asked by the window or a debug client ends a held form.
        const psx::input::HostInput& input;
        DbgServer& dbgServer;
        // The catalog's product name, set at boot; may stay empty.
        const std::string_view& productName;
    };

    explicit BugReportSession(const Reach& reach) : reach_(reach) {}

    // The player asked for a report; ignored while one is under way.
    void request();
    // Start of every field: where a report opens, and where it is held.
    void atFieldBoundary(Core& core);
    // A guest frame's record was sealed under this number.
    void frameSealed(Core& core, std::uint64_t record);
    // A picture was shown.
    void presented(const psx::present::PresentNote& note);

    State state() const { return state_; }

    // The steps of a report, in the order a capture takes them.
    std::optional<std::filesystem::path> reportRoot(Core& core) const;
    std::optional<bug_report::Draft> openDraft(Core& core) const;
    void shootScreen();
    void report(Core& core, bug_report::Draft& draft);
    void attachCaptures(Core& core, bug_report::Draft& draft);
    // True when the player saved; a pending quit leaves the form as cancelled.
    bool holdForm(Core& core, bug_report::Draft& draft);

private:
    void openRequested(Core& core);
    void capture(Core& core);
    void dropDevicePicture();
    // A quit asked of the run, still to be taken by the session's end check.
    bool quitPending() const;

    Reach reach_;
    State state_ = State::idle;
    std::uint32_t fieldsWaited_ = 0;
    bool pruned_ = false;
    std::optional<bug_report::Draft> draft_;
    psx::gpu::Rgb24Picture devicePicture_;
    bool haveDevicePicture_ = false;
    std::uint64_t sealedRecord_ = 0;
    bool screenshotTaken_ = false;
    bool screenshotOfSealed_ = false;
};

}  // namespace psx::debug
