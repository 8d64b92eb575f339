#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "psx/frame/FieldCadence.h"
#include "psx/gpu/RecordRect.h"
#include "psx/present/PresentNote.h"
#include "psx/present/owners/OwnershipVerdict.h"
#include "psx/present/record/FrameRecord.h"

class Core;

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

    struct IntervalShape {
        std::int32_t lag = 0;
        std::int32_t fields = 0;
        std::int32_t interval = 0;
    };

    FramePresenter() = default;
    FramePresenter(const FramePresenter&) = delete;
    FramePresenter& operator=(const FramePresenter&) = delete;

    // Seals and presents one finished guest frame of `fields` display fields.
    void commit(Core* core, int fields);
    // A guest frame whose picture is shown by other means (a movie frame).
    void commitUnpresented() { ++fence; }
    void commitSealed(Core& core, const psx::present::FrameRecord& record, int fields);
    psx::present::FrameRecord* freeSlot();
    void holdUndrawnWrites(const psx::present::FrameRecord& record);
    void presentRecords(Core& core, int fields);
    void presentCurrent(Core& core, FieldCadence cadence, const SealedRecord* shown,
                        const psx::present::FrameRecord* inBetween, const SealedRecord* from, float t, int interval);

    const SealedRecord* latestDrawing(const psx::gpu::RecordRect& rect) const;
    // The drawn record on screen, or null when something newer wrote over the buffer since.
    const SealedRecord* shownRecord(const psx::gpu::RecordRect& rect) const;
    const SealedRecord* sealed(std::uint64_t number) const;
    bool continuesTo(std::uint64_t a, std::uint64_t b) const;
    bool cutBetween(std::uint64_t a, std::uint64_t b) const;
    std::int64_t intervalLatency(std::int64_t base, IntervalShape shape) const;

    static std::uint32_t fieldsSinceDrawEntry(const Core& core, const psx::present::FrameRecord& record);
    static int intervalFields(const psx::present::FrameRecord& a, const psx::present::FrameRecord& b, int fallback);

    // The records a loaded presenter refers to, by number.
    std::vector<const psx::present::FrameRecord*> heldRecords() const;
    // The presenter's piece of the "gpu" save-state section; requires a sealed record.
    void save(psx::platform::BlobWriter& writer) const;
    // On failure the presenter is left partly loaded; the caller drops the whole state.
    bool load(psx::platform::BlobReader& reader, std::string& error);
    void dumpPresent(Core& core, bool inBetween);
    void reportStability() const;

    std::uint64_t fence = 0;
    std::int32_t dumpCount = 0;
    std::int32_t latency = 0;
    std::optional<std::int64_t> lastBase;
    std::array<psx::present::FrameRecord, kSlots> slots;
    const psx::present::FrameRecord* current = nullptr;
    std::array<SealedRecord, kDrawn> drawn{};
    std::vector<UndrawnWrite> undrawnWrites;
    std::optional<std::uint64_t> lastSealedNumber;
    bool cutPending = false;
    bool breakPending = false;
    std::optional<std::uint64_t> lastShownNumber;
    // Says whether the records of an interval without a replay are still enough to interpolate.
    psx::present::OwnershipVerdict verdict;
    // What the render state builds the next picture from instead of `current`; null outside a build.
    const psx::present::FrameRecord* composeRecord = nullptr;
    // The picture being built is the frame's last present, composed from an in-between record.
    bool composeFinal = false;
    std::uint64_t presents = 0;
    std::uint64_t inBetweens = 0;
    std::uint64_t withoutInBetween = 0;
    std::uint64_t repeats = 0;
    std::uint64_t backwards = 0;
    std::uint64_t stalled = 0;

private:
    bool interpolating(Core& core) const;
    bool holds(const psx::present::FrameRecord* record) const;
    // Why an interval from `prev` to `shown` gets no in-betweens; none when it may.
    psx::present::HeldCause heldCause(const SealedRecord* shown, const SealedRecord* prev) const;
    void showPicture(Core& core, FieldCadence cadence, const psx::present::PresentNote& note);
};

}  // namespace psx::frame
