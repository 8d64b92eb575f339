#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "psx/frame/FieldCadence.h"
#include "psx/gpu/RecordRect.h"
#include "psx/present/PresentNote.h"
#include "psx/present/display/PresentRenderState.h"
#include "psx/present/outline/OutlineText.h"
#include "psx/present/owners/OwnershipVerdict.h"
#include "psx/present/record/FrameRecord.h"

class Core;

namespace psx::debug {
class BugReportSession;
}
namespace psx::input {
class GlyphSet;
}
namespace psx::present {
struct InBetweenSource;
}

namespace psx::frame {

// Turns each finished guest frame into what the player sees. The frame's
// record is sealed into one of five slots; the last three records that drew
// something are kept, and the one on screen is the one that last drew into
// the displayed buffer, not necessarily the newest. Each guest frame gives
// one picture, or with 60 fps in-betweens one picture per display field, the
// first ones composed from in-between records. Every committed frame moves
// the presentation fence the field loop checks.
class FramePresenter {
public:
    static constexpr int kSlots = 5;
    static constexpr int kDrawn = 3;
    // Files the present dump writes before it stops itself.
    static constexpr std::int32_t kDumpCap = 600;

    struct SealedRecord {
        const psx::present::FrameRecord* record = nullptr;
        bool cut = false;        // the title reported a scene cut since the previous drawn record
        bool continues = false;  // every record since the previous drawn one followed by number and was complete
        std::uint64_t screen = 0;
    };

    struct UndrawnWrite {
        psx::gpu::RecordRect rect;
        std::uint64_t number = 0;  // the record that last wrote it
    };

    // What the presenter has counted since start; the playcheck lines report it.
    struct Stats {
        std::uint64_t presents = 0;
        // Frames of two fields or more with a record to go from, counted before the cut or the
        // source of their in-betweens is chosen: the replay's own line counts its refusals...
        std::uint64_t inBetweens = 0;
        // ...and those with none: nothing shown, nothing shown before, or a broken sequence.
        std::uint64_t withoutInBetween = 0;
        std::uint64_t repeats = 0;
        std::uint64_t backwards = 0;
        std::uint64_t stalled = 0;
    };

    // Who turned the present dump's channel on, and so where its pictures go:
    // the player's dump (environment or console) keeps scratch/framedump; the
    // debug server's goes beneath the server's own directory, held as every
    // path of that server is. One for the process, as the channel is.
    enum class DumpOwner : std::uint8_t {
        player,
        debugServer,
    };
    static void dumpArmedBy(DumpOwner owner);

    FramePresenter() = default;
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // What a sealed record is marked with and reported to beside the Core:
    // the outline text and the host's button glyphs its glyph marks follow,
    // and the bug report that keeps its number. Lent by the machine when it
    // wires its members; a presenter without them commits nothing.
    void attach(psx::present::OutlineText& outlineText, const psx::input::GlyphSet& glyphs,
                psx::debug::BugReportSession& bugReports);

    // Seals and presents one finished guest frame of `fields` display fields.
    void commit(Core* core, int fields);
    // A guest frame whose picture is shown by other means (a movie frame).
    void commitUnpresented() { ++fence_; }
    // Presents a record already sealed into the free slot `freeSlot` gave.
    void commitSealed(Core& core, const psx::present::FrameRecord& record, int fields);
    psx::present::FrameRecord* freeSlot();

    // The records a picture of the display shows outside an interval's presents.
    psx::present::DisplayRecords onScreen() const { return {.current = current_}; }
    // The drawn record on screen, or null when something newer wrote over the buffer since.
    const SealedRecord* shownRecord(const psx::gpu::RecordRect& rect) const;
    // Moves with every committed frame; the field loop checks it.
    std::uint64_t fence() const { return fence_; }
    const Stats& stats() const { return stats_; }

    // The records a loaded presenter refers to, by number.
    std::vector<const psx::present::FrameRecord*> heldRecords() const;
    // The presenter's piece of the "gpu" save-state section; requires a sealed record.
    void save(psx::platform::BlobWriter& writer) const;
    // Reads the whole piece before taking it: on failure the presenter is as it was.
    bool load(psx::platform::BlobReader& reader, std::string& error);
    void reportStability() const;

private:
    friend struct FramePresenterProbe;

    struct IntervalShape {
        std::int32_t lag = 0;
        std::int32_t fields = 0;
        std::int32_t interval = 0;
    };

    // What a present shows: the drawn record on screen, the one shown before
    // it, how many fields the shown record's drawing lags, and the field now.
    struct ShownRecords {
        const SealedRecord* shown = nullptr;
        const SealedRecord* prev = nullptr;
        std::int32_t lag = 0;
        std::int64_t now = 0;
    };

    // The in-betweens of one interval from `prev` to `shown`, `interval`
    // fields long, and where they come from.
    struct IntervalPlan {
        const SealedRecord* shown = nullptr;
        const SealedRecord* prev = nullptr;
        std::int32_t lag = 0;
        int fields = 0;
        int interval = 0;
        bool cut = false;
        bool failed = false;
        psx::present::InBetweenSource* replay = nullptr;
        // The in-between the frame's last present is composed from.
        const psx::present::FrameRecord* final = nullptr;

        // An in-between exists only strictly inside the interval.
        bool inside(std::int64_t pos) const { return pos > 0 && pos < interval; }
    };

    void holdUndrawnWrites(const psx::present::FrameRecord& record);
    void sizeIdleSlots(const psx::present::FrameRecord& sealed);
    void presentRecords(Core& core, int fields);
    void countPresent();
    ShownRecords observeShown(Core& core);
    void presentAlone(Core& core, int fields, const SealedRecord* shown, std::int64_t base);
    // Picks the replay for the interval, or holds it.
    void chooseSource(Core& core, IntervalPlan& plan);
    // Makes the final in-between and checks the ones before it can be made.
    void prepareInBetweens(Core& core, IntervalPlan& plan);
    void presentInterval(Core& core, IntervalPlan& plan);
    // Where the frame's present `present` falls in the interval, in fields.
    std::int64_t position(const IntervalPlan& plan, int present) const;
    const psx::present::FrameRecord* inBetweenAt(Core& core, const IntervalPlan& plan, std::int64_t pos) const;
    void presentCurrent(Core& core, FieldCadence cadence, const SealedRecord* shown,
                        const psx::present::FrameRecord* inBetween, const SealedRecord* from, float t, int interval);

    const SealedRecord* latestDrawing(const psx::gpu::RecordRect& rect) const;
    const SealedRecord* sealed(std::uint64_t number) const;
    bool continuesTo(std::uint64_t a, std::uint64_t b) const;
    bool cutBetween(std::uint64_t a, std::uint64_t b) const;
    std::int64_t intervalLatency(std::int64_t base, IntervalShape shape) const;
    static std::uint32_t fieldsSinceDrawEntry(const Core& core, const psx::present::FrameRecord& record);
    static int intervalFields(const psx::present::FrameRecord& a, const psx::present::FrameRecord& b, int fallback);
    bool interpolating(Core& core) const;
    bool holds(const psx::present::FrameRecord* record) const;
    // Why an interval from `prev` to `shown` gets no in-betweens; none when it may.
    psx::present::HeldCause heldCause(const SealedRecord* shown, const SealedRecord* prev) const;
    void showPicture(Core& core, FieldCadence cadence, const psx::present::PresentNote& note);
    void dumpPresent(Core& core, bool inBetween);
    bool read(psx::platform::BlobReader& reader, std::string& error);
    void install(FramePresenter& loaded);

    psx::present::OutlineText* outlineText_ = nullptr;
    const psx::input::GlyphSet* glyphs_ = nullptr;
    psx::debug::BugReportSession* bugReports_ = nullptr;
    std::uint64_t fence_ = 0;
    std::int32_t dumpCount_ = 0;
    std::int32_t latency_ = 0;
    std::optional<std::int64_t> lastBase_;
    std::array<psx::present::FrameRecord, kSlots> slots_;
    const psx::present::FrameRecord* current_ = nullptr;
    std::array<SealedRecord, kDrawn> drawn_{};
    std::vector<UndrawnWrite> undrawnWrites_;
    std::optional<std::uint64_t> lastSealedNumber_;
    bool cutPending_ = false;
    bool breakPending_ = false;
    std::optional<std::uint64_t> lastShownNumber_;
    // Says whether the records of an interval without a replay are still enough to interpolate.
    psx::present::OwnershipVerdict verdict_;
    psx::present::GlyphMarks glyphMarks_;
    Stats stats_;
};

}  // namespace psx::frame
