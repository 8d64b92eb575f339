/*
 * Seals each guest frame's GPU record into a pooled slot and presents it. Without fps60
 * interpolation on the record path, it builds the frame directly with one present. With
 * interpolation, commitSealed keeps the newest drawing records in drawn_, and presentRecords finds
 * which record is on screen and whether it continues from the one shown before. It then either
 * holds the interval or presents in-between pictures from a replay source (observeShown,
 * heldCause, chooseSource, prepareInBetweens, presentInterval, presentCurrent). A slot is reused
 * only when neither current_ nor any drawn_ entry points at it. Save and load keep the newest two
 * drawing records plus current_, and rebuild the pointers into slots_.
 */
#include "psx/frame/FramePresenter.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <utility>

#include <fmt/format.h>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/debug/BugReportSession.h"
#include "psx/debug/VerbPath.h"
#include "psx/debug/image_writer.h"
#include "psx/frame/Timing.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/Mods.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/platform/Fs.h"
#include "psx/present/display/DisplayPresenter.h"
#include "psx/present/outline/GlyphMarking.h"
#include "psx/present/owners/OwnerJournal.h"
#include "psx/present/projection/GuestProjection.h"
#include "psx/present/record/RecordGeometry.h"
#include "psx/present/replay/InBetweenSource.h"

namespace psx::frame {
namespace {

using psx::gpu::RecordRect;
using psx::present::FrameRecord;
using psx::present::HeldCause;
using psx::present::OwnerFinding;
using psx::present::PresentNote;
using psx::present::RecordEntry;

constinit const keplin::Channel kPresentation{"presentation"};
constinit const keplin::Channel kPlaycheck{"playcheck"};
constinit const keplin::Channel kFps60Dump{"fps60dump"};

// Who last set the debug channels, and so owns the present dump among them.
std::atomic<FramePresenter::DumpOwner> dumpOwner{FramePresenter::DumpOwner::player};
// The present dump's directory, in scratch or in the debug server's directory.
constexpr std::string_view kDumpDirectory = "framedump";

// Presents between two "records so far" lines.
constexpr std::uint64_t kPlaycheckEvery = 600;
// A draw entry further back than this many fields says nothing about the present.
constexpr std::uint32_t kMaxFieldGap = 9;
// The presenter's piece holds the newest two drawn records; the oldest is rebuilt by play.
constexpr std::size_t kSavedDrawn = 2;

const char* const kHeldCountError = "presenter: its drawing record count does not decode";
const char* const kHeldCurrentError = "presenter: the current record is held with no drawing record";
const char* const kUndrawnError = "presenter: its undrawn writes do not decode";
const char* const kTruncatedError = "presenter: its state is truncated";

// Only DrawPrimitive entries count as drawing. A record holding nothing but VRAM writes draws
// nothing.
bool draws(const RecordEntry& entry) { return std::holds_alternative<psx::present::DrawPrimitive>(entry); }

bool drawsAnything(const FrameRecord& record) {
    return std::any_of(record.entries.begin(), record.entries.end(), draws);
}

bool writesInto(const FrameRecord& record, const RecordRect& rect) {
    return std::any_of(record.entries.begin(), record.entries.end(),
                       [&](const RecordEntry& entry) { return psx::gpu::entryWritesRect(entry, rect); });
}

// Returns 0 when the title's debug menu offers no screenId callback.
std::uint64_t screenOf(Core& core) {
    const psx::game::TitleDebugMenu& menu = core.runtime.debugMenu();
    return menu.screenId ? menu.screenId(core) : 0;
}

// An interval the presenter held instead of interpolating; `refused` when it cost in-betweens.
void recordHeld(Core& core, HeldCause cause, bool refused, std::uint64_t fence) {
    OwnerFinding finding;
    finding.reason = psx::present::OwnerReason::IntervalHeld;
    finding.cause = cause;
    core.presentation.ownerJournal->record(core, finding, refused, fence);
}

// Timing's frame tick count is narrowed to 32 bits for the present note.
std::int32_t logicFrame(const Core& core) { return static_cast<std::int32_t>(core.devices.timing->frameTicks()); }

// The ratio is clamped to [0, 1]: position 3 over interval 2 gives 1.0, and a negative position
// gives 0.
float blendPosition(std::int64_t pos, int interval) {
    return std::clamp(static_cast<float>(pos) / static_cast<float>(interval), 0.0f, 1.0f);
}

// The value is written even when unset, as 0, so the saved layout is the same size either way.
void saveOptional(psx::platform::BlobWriter& writer, std::optional<std::uint64_t> value) {
    writer.boolean(value.has_value());
    writer.u64(value.value_or(0));
}

// A failed read leaves the value unset.
std::optional<std::uint64_t> loadOptional(psx::platform::BlobReader& reader) {
    // Both fields are read before the check, so the reader moves past them whether or not the
    // value was set.
    const bool set = reader.boolean();
    const std::uint64_t value = reader.u64();
    if (!set || !reader.ok()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void FramePresenter::attach(psx::present::OutlineText& outlineText, const psx::input::GlyphSet& glyphs,
                            psx::debug::BugReportSession& bugReports) {
    // commit checks only bugReports_ as its sign that attach ran, and then uses all three
    // pointers.
    outlineText_ = &outlineText;
    glyphs_ = &glyphs;
    bugReports_ = &bugReports;
}

void FramePresenter::commit(Core* core, int fields) {
    if (core == nullptr || !core->devices.attached() || !core->presentation.attached() || bugReports_ == nullptr) {
        keplin::fatal(kPresentation, "FramePresenter::commit requires a bound Core/Game");
    }
    core->devices.displayPresenter->finishShow();
    // freeSlot stops the process when every slot is held.
    FrameRecord* slot = freeSlot();
    core->gpu->sealRecord(*slot);
    slot->windows = psx::present::frameWindows(*core);
    psx::present::classifyCropLayers(*core, slot->primitiveMarks());
    psx::present::markGlyphs(core->runtime.outlineFonts(*core), core->runtime.outlineGlyphs(*core),
                             slot->primitiveMarks(), *outlineText_, core->gpu->vram(), *glyphs_, glyphMarks_);
    // The bug report session learns the sealed number before anything is presented.
    bugReports_->frameSealed(*core, slot->number);
    commitSealed(*core, *slot, fields);
}

void FramePresenter::commitSealed(Core& core, const FrameRecord& record, int fields) {
    const bool interpolate = interpolating(core);
    // The runtime is asked about a cut only when interpolating.
    const bool cut = interpolate && core.runtime.sealedFrameIsCut(core);

    const std::optional<std::uint64_t> previous = lastSealedNumber_;
    lastSealedNumber_ = record.number;
    current_ = &record;
    // Cut and break marks accumulate over records that draw nothing and are handed to the next
    // drawing record. A jump from record 7 to record 9, an incomplete record, or a first seal all
    // set a break.
    cutPending_ = cutPending_ || cut;
    breakPending_ = breakPending_ || !previous || record.number != *previous + 1 || !record.complete;

    const bool drawing = drawsAnything(record);
    if (drawing) {
        // Shifting left by one drops the oldest entry, so the newest drawing record is always at
        // the back. It continues the chain only if no break accumulated since the last drawing
        // record.
        std::shift_left(drawn_.begin(), drawn_.end(), 1);
        drawn_.back() = SealedRecord{&record, cutPending_, !breakPending_, screenOf(core)};
        cutPending_ = false;
        breakPending_ = false;
    }
    // Runs after drawn_ and current_ name the new record, so its own slot is left alone.
    sizeIdleSlots(record);
    if (psx::present::InBetweenSource* replay = core.runtime.replayFrame(core)) {
        replay->sealed(core, record.number, drawing);
    }
    // Runs after the shift, so old writes are pruned against the new oldest drawing record.
    holdUndrawnWrites(record);
    // fence_ moves once per commit, and every present of this frame carries it in its note.
    ++fence_;

    if (interpolate) {
        presentRecords(core, fields);
        return;
    }
    // The direct path forgets what was shown. A later switch back to interpolation then starts
    // with no previous record (no_previous) and no base.
    lastShownNumber_.reset();
    lastBase_.reset();
    core.devices.displayPresenter->build(psx::present::PresentCompletion::guestFrame, onScreen());
    dumpPresent(core, false);
    PresentNote note;
    note.fence = fence_;
    note.t = 1.0f;
    note.fields = fields;
    note.presents = 1;
    note.logic = logicFrame(core);
    // One present covers all the frame's fields at t = 1.
    showPicture(core, FieldCadence{fields, 1}, note);
}

// The tap's record in progress trades storage with the slot it is sealed
// into, so each slot's storage serves the next frame in turn: sized once
// from a sealed record, no later frame of about its size regrows a pool.
void FramePresenter::sizeIdleSlots(const FrameRecord& sealed) {
    for (FrameRecord& slot : slots_) {
        if (!holds(&slot)) {
            // Idle slots are grown to the size of the latest sealed record ahead of use.
            slot.reserveLike(sealed);
        }
    }
}

FrameRecord* FramePresenter::freeSlot() {
    for (FrameRecord& slot : slots_) {
        if (!holds(&slot)) {
            return &slot;
        }
    }
    keplin::fatal(kPresentation, "every record slot is held");
}

void FramePresenter::holdUndrawnWrites(const FrameRecord& record) {
    // shift_left fills from the back, so the first non-null entry is the oldest drawing record.
    // With none, no undrawn write can matter.
    const auto oldest = std::find_if(drawn_.begin(), drawn_.end(), [](const SealedRecord& e) { return e.record; });
    if (oldest == drawn_.end()) {
        undrawnWrites_.clear();
        return;
    }
    const std::uint64_t oldestNumber = oldest->record->number;
    // A write numbered below the oldest drawing record can never be newer than any record that
    // shownRecord compares it against.
    std::erase_if(undrawnWrites_, [&](const UndrawnWrite& write) { return write.number < oldestNumber; });
    // Only records that draw nothing feed this list. A drawing record's own writes are checked
    // through drawn_ in shownRecord.
    if (drawsAnything(record)) {
        return;
    }
    for (const RecordEntry& entry : record.entries) {
        const std::optional<RecordRect> rect = psx::gpu::entryWrittenRect(entry);
        if (!rect) {
            continue;
        }
        const auto same = std::find_if(undrawnWrites_.begin(), undrawnWrites_.end(),
                                       [&](const UndrawnWrite& write) { return write.rect == *rect; });
        // One entry is kept per exact rect, carrying the newest number: uploads to the same rect
        // in records 5 and 6 leave a single entry numbered 6.
        if (same != undrawnWrites_.end()) {
            same->number = record.number;
        } else {
            undrawnWrites_.push_back({*rect, record.number});
        }
    }
}

void FramePresenter::presentRecords(Core& core, int fields) {
    countPresent();
    const ShownRecords on = observeShown(core);
    // base is the field at which the shown record's draw entry began: display field 103 with lag 2
    // gives 101.
    const std::int64_t base = on.now - on.lag;
    // A present of one field or fewer leaves no room for in-betweens.
    if (fields <= 1) {
        presentAlone(core, fields, on.shown, base);
        return;
    }
    // No shown record, no previous one, or a broken chain between them holds the interval. The
    // held interval counts as an in-between refused.
    const HeldCause held = heldCause(on.shown, on.prev);
    if (held != HeldCause::none) {
        ++stats_.withoutInBetween;
        recordHeld(core, held, true, fence_);
        presentAlone(core, fields, on.shown, base);
        return;
    }

    ++stats_.inBetweens;
    IntervalPlan plan{.shown = on.shown, .prev = on.prev, .lag = on.lag, .fields = fields};
    plan.cut = cutBetween(on.prev->record->number, on.shown->record->number);
    plan.interval = intervalFields(*on.prev->record, *on.shown->record, fields);
    chooseSource(core, plan);
    if (!plan.cut && !plan.failed) {
        // latency_ is recomputed here only for intervals that will be interpolated. The held and
        // cut cases set it to their own value in chooseSource.
        latency_ = static_cast<std::int32_t>(intervalLatency(base, IntervalShape{on.lag, fields, plan.interval}));
        prepareInBetweens(core, plan);
    }
    presentInterval(core, plan);
    // With base 100, now 103, fields 2 and latency 3, min(100, 103 + 2 - 3 - 1 = 101) keeps 100. A
    // cut or failed interval takes the base unchanged.
    lastBase_ = plan.cut || plan.failed ? base : std::min<std::int64_t>(base, on.now + fields - latency_ - 1);
}

void FramePresenter::countPresent() {
    ++stats_.presents;
    // Logs running totals once every 600 presents.
    if (stats_.presents % kPlaycheckEvery == 0) {
        keplin::debug(kPlaycheck,
                      "records so far: presents={} in_betweens={} without_in_between={} repeats={} backwards={} "
                      "stalled={}",
                      stats_.presents, stats_.inBetweens, stats_.withoutInBetween, stats_.repeats, stats_.backwards,
                      stats_.stalled);
    }
}

FramePresenter::ShownRecords FramePresenter::observeShown(Core& core) {
    // The displayed area is clamped to VRAM before it is matched against draw areas.
    const RecordRect rect = psx::gpu::clampedVramRect(psx::present::DisplayPresenter::presentedRect(core));
    ShownRecords on;
    on.shown = shownRecord(rect);
    const std::optional<std::uint64_t> previousShown = lastShownNumber_;
    // The previous record is null when the last shown number has aged out of drawn_.
    on.prev = previousShown ? sealed(*previousShown) : nullptr;
    // The number is cleared first and set again only if a shown record is found. A present with no
    // identifiable record therefore breaks the chain for the next one.
    lastShownNumber_.reset();

    psx::present::OwnerJournal& journal = *core.presentation.ownerJournal;
    if (on.shown != nullptr) {
        const std::uint64_t number = on.shown->record->number;
        lastShownNumber_ = number;
        if (previousShown && number == *previousShown) {
            ++stats_.repeats;
        } else if (previousShown && number < *previousShown) {
            ++stats_.backwards;
        }
        journal.observeScreen(core, on.shown->screen);
        // lag is how many fields ago the shown record began drawing, 0 when unknown or too far
        // back.
        on.lag = static_cast<std::int32_t>(fieldsSinceDrawEntry(core, *on.shown->record));
    } else {
        journal.observeScreen(core, screenOf(core));
    }
    on.now = static_cast<std::int64_t>(core.devices.timing->displayField().field);
    return on;
}

void FramePresenter::presentAlone(Core& core, int fields, const SealedRecord* shown, std::int64_t base) {
    // Presents the current picture alone at t = 1, with one present for all fields.
    presentCurrent(core, FieldCadence{fields, 1}, shown, nullptr, nullptr, 1.0f, 0);
    lastBase_ = base;
}

void FramePresenter::chooseSource(Core& core, IntervalPlan& plan) {
    const FrameRecord& later = *plan.shown->record;
    const FrameRecord& earlier = *plan.prev->record;
    psx::present::InBetweenSource* replay = core.runtime.replayFrame(core);
    // A held interval waits until the last field of the present: lag 1 and fields 2 give 2.
    const std::int32_t heldLatency = plan.lag + plan.fields - 1;
    if (plan.cut) {
        recordHeld(core, HeldCause::cut, false, fence_);
        latency_ = heldLatency;
        // When a replay source exists, the cut interval is also marked failed. That keeps it out
        // of the stalled count in presentInterval.
        plan.failed = replay != nullptr;
    } else if (replay != nullptr && replay->replays(later.number)) {
        // The replay must cover both records and the interval between them. Otherwise the interval
        // is held and counted as refused.
        if (replay->covers({later.number, earlier.number, plan.interval})) {
            plan.replay = replay;
        } else {
            recordHeld(core, HeldCause::not_replayed, true, fence_);
            latency_ = heldLatency;
            plan.failed = true;
        }
    } else {
        // Without a replay only still records can be shown through their in-betweens, each
        // repeating the shown picture; whatever moved is noted and the interval is held.
        const bool still = verdict_.judge(earlier, later, core.ownerLedger);
        // Every finding is journaled. It counts as refused only when it made the pair not still.
        for (const OwnerFinding& finding : verdict_.findings) {
            core.presentation.ownerJournal->record(core, finding, !still, fence_);
        }
        if (!still) {
            latency_ = heldLatency;
            plan.failed = true;
        }
    }
}

void FramePresenter::prepareInBetweens(Core& core, IntervalPlan& plan) {
    if (plan.replay == nullptr) {
        return;
    }
    const int fields = plan.fields;
    // The final in-between is fetched first. The intermediate ones are then fetched from fields -
    // 2 down to 1, stopping at the first failure. Position 0 is left to presentInterval.
    if (const std::int64_t last = position(plan, fields - 1); plan.inside(last)) {
        plan.final = inBetweenAt(core, plan, last);
        plan.failed = plan.final == nullptr;
    }
    for (int k = fields - 2; fields != 2 && !plan.failed && k >= 1; --k) {
        if (const std::int64_t pos = position(plan, k); plan.inside(pos)) {
            plan.failed = inBetweenAt(core, plan, pos) == nullptr;
        }
    }
}

void FramePresenter::presentInterval(Core& core, IntervalPlan& plan) {
    // Each field gets its own present: fields 3 gives 3 presents of one field each.
    const FieldCadence cadence{plan.fields, static_cast<std::uint32_t>(plan.fields)};
    float prevT = -1.0f;
    // Presents before the final one: fields 3 gives 2 in-between presents, followed by
    // presentCurrent.
    const int inBetweenPresents = std::max(plan.fields, 2) - 1;
    for (int i = 0; i < inBetweenPresents; ++i) {
        const std::int64_t pos = position(plan, i);
        const FrameRecord* record = nullptr;
        // Once a fetch fails, the remaining presents repeat the current picture with no composed
        // record.
        if (plan.replay != nullptr && !plan.failed && plan.inside(pos)) {
            record = inBetweenAt(core, plan, pos);
            plan.failed = record == nullptr;
        }
        const float t = blendPosition(pos, plan.interval);
        // A composed present whose blend position did not move past the previous one counts as
        // stalled.
        if (record != nullptr && prevT >= t) {
            ++stats_.stalled;
        }
        core.devices.displayPresenter->buildInBetween({.current = current_, .composeRecord = record});
        dumpPresent(core, true);

        PresentNote note;
        note.fence = fence_;
        note.shown = plan.shown->record->number;
        note.from = plan.prev->record->number;
        note.t = t;
        note.interval = plan.interval;
        note.fields = plan.fields;
        note.presents = plan.fields;
        note.composed = record != nullptr;
        note.cut = plan.cut;
        note.logic = logicFrame(core);
        showPicture(core, cadence, note);
        prevT = t;
    }

    const float tFinal = blendPosition(position(plan, plan.fields - 1), plan.interval);
    if (!plan.failed && prevT >= tFinal) {
        ++stats_.stalled;
    }
    presentCurrent(core, cadence, plan.shown, plan.failed ? nullptr : plan.final, plan.cut ? nullptr : plan.prev,
                   tFinal, plan.interval);
}

// With interval 2, lag 1 and latency 2, present 0 lands at position 1 and present 1 at position 2,
// giving t of 0.5 and 1.0.
std::int64_t FramePresenter::position(const IntervalPlan& plan, int present) const {
    return plan.interval + plan.lag + present - latency_;
}

const FrameRecord* FramePresenter::inBetweenAt(Core& core, const IntervalPlan& plan, std::int64_t pos) const {
    return plan.replay->at(*plan.shown->record, *plan.prev->record, static_cast<int>(pos), core.gpu->vram());
}

void FramePresenter::presentCurrent(Core& core, FieldCadence cadence, const SealedRecord* shown,
                                    const FrameRecord* inBetween, const SealedRecord* from, float t, int interval) {
    // A blend is reported only with a source record, a composed picture and t below 1. Otherwise
    // the note says t = 1 with no `from`.
    const bool blended = from != nullptr && inBetween != nullptr && t < 1.0f;
    core.devices.displayPresenter->build(
        psx::present::PresentCompletion::guestFrame,
        {.current = current_, .composeRecord = inBetween, .composeFinal = inBetween != nullptr});
    dumpPresent(core, false);

    PresentNote note;
    note.fence = fence_;
    if (shown != nullptr) {
        note.shown = shown->record->number;
    }
    if (blended) {
        note.from = from->record->number;
    }
    note.t = blended ? t : 1.0f;
    note.interval = interval;
    note.fields = cadence.fields;
    note.presents = static_cast<std::int32_t>(cadence.parts);
    note.composed = inBetween != nullptr;
    note.logic = logicFrame(core);
    showPicture(core, cadence, note);
}

const FramePresenter::SealedRecord* FramePresenter::latestDrawing(const RecordRect& rect) const {
    // Scans from newest to oldest for a primitive whose draw area spans the displayed rect.
    for (auto entry = drawn_.rbegin(); entry != drawn_.rend(); ++entry) {
        if (entry->record == nullptr) {
            continue;
        }
        const auto& entries = entry->record->entries;
        if (std::any_of(entries.begin(), entries.end(), [&](const RecordEntry& e) {
                const auto* primitive = std::get_if<psx::present::DrawPrimitive>(&e);
                return primitive != nullptr && psx::gpu::drawAreaSpansBuffer(primitive->state, rect);
            })) {
            return &*entry;
        }
    }
    return nullptr;
}

const FramePresenter::SealedRecord* FramePresenter::shownRecord(const RecordRect& rect) const {
    const SealedRecord* latest = latestDrawing(rect);
    if (latest == nullptr) {
        return nullptr;
    }
    const std::uint64_t number = latest->record->number;
    for (const SealedRecord& entry : drawn_) {
        // Any later record that wrote into the rect means the screen no longer holds that record's
        // picture alone, so nothing is reported as shown.
        if (entry.record != nullptr && entry.record->number > number && writesInto(*entry.record, rect)) {
            return nullptr;
        }
    }
    for (const UndrawnWrite& write : undrawnWrites_) {
        // Writes from records that drew nothing are matched by overlap, not by exact rect.
        if (write.number > number && psx::gpu::rectsOverlap(write.rect, rect)) {
            return nullptr;
        }
    }
    // A current record that drew is one of the drawn records looked through above: its entries,
    // as many as a record holds, need no second walk.
    const bool currentDrew =
        std::any_of(drawn_.begin(), drawn_.end(), [&](const SealedRecord& entry) { return entry.record == current_; });
    if (current_ != nullptr && !currentDrew && current_->number > number && writesInto(*current_, rect)) {
        return nullptr;
    }
    return latest;
}

HeldCause FramePresenter::heldCause(const SealedRecord* shown, const SealedRecord* prev) const {
    if (shown == nullptr) {
        return HeldCause::stale_shown;
    }
    if (prev == nullptr) {
        return HeldCause::no_previous;
    }
    const std::uint64_t from = prev->record->number;
    const std::uint64_t to = shown->record->number;
    // The chain breaks when the previous record is not older than the shown one, or when any
    // drawing record in (from, to] does not continue. From 5 to 7, with record 6 marked not
    // continuing, gives chain_break.
    return from >= to || !continuesTo(from, to) ? HeldCause::chain_break : HeldCause::none;
}

const FramePresenter::SealedRecord* FramePresenter::sealed(std::uint64_t number) const {
    // Returns null when the number is no longer among the drawing records.
    for (const SealedRecord& entry : drawn_) {
        if (entry.record != nullptr && entry.record->number == number) {
            return &entry;
        }
    }
    return nullptr;
}

bool FramePresenter::continuesTo(std::uint64_t a, std::uint64_t b) const {
    if (a >= b) {
        return false;
    }
    return std::none_of(drawn_.begin(), drawn_.end(), [&](const SealedRecord& entry) {
        return entry.record != nullptr && entry.record->number > a && entry.record->number <= b && !entry.continues;
    });
}

bool FramePresenter::cutBetween(std::uint64_t a, std::uint64_t b) const {
    // True when any drawing record in (a, b] carries a cut mark.
    return std::any_of(drawn_.begin(), drawn_.end(), [&](const SealedRecord& entry) {
        return entry.record != nullptr && entry.record->number > a && entry.record->number <= b && entry.cut;
    });
}

std::int64_t FramePresenter::intervalLatency(std::int64_t base, IntervalShape shape) const {
    // base + lag is the display field now. phase starts at the held latency or the latest latency,
    // whichever is larger, and is then capped so that now - phase lies past the last base. For
    // example, lag 1, fields 2, interval 2, latency_ 1, last base 98 and now 101 give phase 2,
    // capped by 101 - 98 - 1 = 2, and the result is min(3, 2) = 2.
    const std::int64_t now = base + shape.lag;
    std::int64_t phase = std::max<std::int64_t>(shape.lag + shape.fields - 1, latency_);
    if (lastBase_) {
        phase = std::min(phase, now - *lastBase_ - 1);
    }
    return std::min<std::int64_t>(shape.lag + shape.interval, phase);
}

std::uint32_t FramePresenter::fieldsSinceDrawEntry(const Core& core, const FrameRecord& record) {
    if (!record.drawEntryField) {
        return 0;
    }
    const auto now = static_cast<std::uint32_t>(core.devices.timing->displayField().field);
    // Unsigned subtraction. When the counter is behind the entry field, the guard returns 0
    // instead of the wrapped value. Gaps of 9 or more also give 0.
    const std::uint32_t since = now - *record.drawEntryField;
    return now >= *record.drawEntryField && since < kMaxFieldGap ? since : 0;
}

int FramePresenter::intervalFields(const FrameRecord& a, const FrameRecord& b, int fallback) {
    if (!a.drawEntryField || !b.drawEntryField) {
        return fallback;
    }
    // Draw entries at fields 10 and 12 give 2. A gap of 0, a wrapped difference, or a gap of 9 or
    // more falls back to the frame's field count.
    const std::uint32_t gap = *b.drawEntryField - *a.drawEntryField;
    return gap >= 1 && gap < kMaxFieldGap ? static_cast<int>(gap) : fallback;
}

bool FramePresenter::interpolating(Core& core) const {
    // Interpolation needs both the record render path and a nonzero fps60 mod.
    return core.renderSubstrate.renderPath == psx::present::RenderPath::record && core.presentation.mods->fps60 != 0;
}

bool FramePresenter::holds(const FrameRecord* record) const {
    return record == current_ ||
           std::any_of(drawn_.begin(), drawn_.end(), [&](const SealedRecord& entry) { return entry.record == record; });
}

void FramePresenter::showPicture(Core& core, FieldCadence cadence, const PresentNote& note) {
    // The runtime picks the deadline for this cadence, and the display presenter shows the picture
    // at it.
    core.devices.displayPresenter->showAt(core.runtime.presentDeadline(core, cadence), note);
}

// The saved piece

std::vector<const FrameRecord*> FramePresenter::heldRecords() const {
    // Gives the distinct records still pointed at, sorted by number, so install can move exactly
    // those slots.
    std::vector<const FrameRecord*> records;
    for (const SealedRecord& entry : drawn_) {
        if (entry.record != nullptr) {
            records.push_back(entry.record);
        }
    }
    if (current_ != nullptr && std::find(records.begin(), records.end(), current_) == records.end()) {
        records.push_back(current_);
    }
    std::sort(records.begin(), records.end(),
              [](const FrameRecord* a, const FrameRecord* b) { return a->number < b->number; });
    return records;
}

void FramePresenter::save(psx::platform::BlobWriter& writer) const {
    std::vector<const SealedRecord*> held;
    // Walks from the newest entry and inserts at the front, so at most the newest two drawing
    // records are written, oldest first.
    for (auto entry = drawn_.rbegin(); entry != drawn_.rend() && held.size() < kSavedDrawn; ++entry) {
        if (entry->record != nullptr) {
            held.insert(held.begin(), &*entry);
        }
    }
    writer.u8(static_cast<std::uint8_t>(held.size()));
    for (const SealedRecord* entry : held) {
        writer.boolean(entry->cut);
        writer.boolean(entry->continues);
        writer.u64(entry->screen);
        entry->record->save(writer);
    }
    // When current_ is the newest held record, it is not written a second time. The flag lets read
    // point current_ at it.
    const bool currentIsNewestHeld = !held.empty() && held.back()->record == current_;
    writer.boolean(currentIsNewestHeld);
    if (!currentIsNewestHeld) {
        // Before the first seal an empty record numbered 0 stands for "no frame yet".
        (current_ != nullptr ? *current_ : FrameRecord{}).save(writer);
    }
    saveOptional(writer, lastSealedNumber_);
    saveOptional(writer, lastShownNumber_);
    // A negative base goes through the unsigned cast and comes back intact through the signed cast
    // in read.
    saveOptional(writer, lastBase_ ? std::optional(static_cast<std::uint64_t>(*lastBase_)) : std::nullopt);
    writer.i32(latency_);
    writer.boolean(cutPending_);
    writer.boolean(breakPending_);
    writer.u32(static_cast<std::uint32_t>(undrawnWrites_.size()));
    for (const UndrawnWrite& write : undrawnWrites_) {
        writer.i32(write.rect.x0);
        writer.i32(write.rect.y0);
        writer.i32(write.rect.x1);
        writer.i32(write.rect.y1);
        writer.u64(write.number);
    }
}

bool FramePresenter::load(psx::platform::BlobReader& reader, std::string& error) {
    // Read into a presenter of its own, so that a failure leaves this one as it was.
    const auto loaded = std::make_unique<FramePresenter>();
    if (!loaded->read(reader, error)) {
        return false;
    }
    install(*loaded);
    return true;
}

void FramePresenter::install(FramePresenter& loaded) {
    // Maps a pointer into loaded.slots_ to the slot with the same index here.
    const auto rebased = [&](const FrameRecord* record) -> const FrameRecord* {
        return record != nullptr ? &slots_[static_cast<std::size_t>(record - loaded.slots_.data())] : nullptr;
    };
    // Only held slots are swapped in. The records they replace go to the temporary and end with
    // it.
    for (const FrameRecord* record : loaded.heldRecords()) {
        const auto index = static_cast<std::size_t>(record - loaded.slots_.data());
        std::swap(slots_[index], loaded.slots_[index]);
    }
    drawn_ = loaded.drawn_;
    for (SealedRecord& entry : drawn_) {
        entry.record = rebased(entry.record);
    }
    current_ = rebased(loaded.current_);
    undrawnWrites_ = std::move(loaded.undrawnWrites_);
    lastSealedNumber_ = loaded.lastSealedNumber_;
    lastShownNumber_ = loaded.lastShownNumber_;
    lastBase_ = loaded.lastBase_;
    latency_ = loaded.latency_;
    cutPending_ = loaded.cutPending_;
    breakPending_ = loaded.breakPending_;
}

bool FramePresenter::read(psx::platform::BlobReader& reader, std::string& error) {
    const std::uint8_t heldCount = reader.u8();
    if (!reader.ok() || heldCount > kSavedDrawn) {
        error = kHeldCountError;
        return false;
    }
    for (std::size_t i = 0; i < heldCount; ++i) {
        // Held records go into slots 0 through heldCount - 1 and fill drawn_ from the back. One
        // held record lands in drawn_[kDrawn - 1], using slot 0.
        SealedRecord& entry = drawn_[kDrawn - heldCount + i];
        entry.cut = reader.boolean();
        entry.continues = reader.boolean();
        entry.screen = reader.u64();
        if (!slots_[i].load(reader, error)) {
            return false;
        }
        entry.record = &slots_[i];
    }
    const bool currentIsNewestHeld = reader.boolean();
    if (currentIsNewestHeld && heldCount == 0) {
        error = kHeldCurrentError;
        return false;
    }
    if (currentIsNewestHeld) {
        current_ = drawn_.back().record;
    } else {
        // A current record that was saved on its own goes in the slot after the held ones. A saved
        // number of 0 marks the empty placeholder and loads as no current record.
        FrameRecord& slot = slots_[heldCount];
        if (!slot.load(reader, error)) {
            return false;
        }
        current_ = slot.number != 0 ? &slot : nullptr;
    }
    lastSealedNumber_ = loadOptional(reader);
    lastShownNumber_ = loadOptional(reader);
    const std::optional<std::uint64_t> base = loadOptional(reader);
    lastBase_ = base ? std::optional(static_cast<std::int64_t>(*base)) : std::nullopt;
    latency_ = reader.i32();
    cutPending_ = reader.boolean();
    breakPending_ = reader.boolean();
    if (!reader.ok()) {
        error = kUndrawnError;
        return false;
    }
    const std::uint32_t undrawnCount = reader.u32();
    // Each saved write takes more than one byte, so a count larger than the bytes left cannot be
    // read and is refused before the loop.
    if (!reader.ok() || undrawnCount > reader.remaining()) {
        error = kUndrawnError;
        return false;
    }
    for (std::uint32_t i = 0; i < undrawnCount; ++i) {
        UndrawnWrite write;
        write.rect.x0 = reader.i32();
        write.rect.y0 = reader.i32();
        write.rect.x1 = reader.i32();
        write.rect.y1 = reader.i32();
        write.number = reader.u64();
        undrawnWrites_.push_back(write);
    }
    // Reads inside the loop are checked once here, after the last one.
    if (!reader.ok()) {
        error = kTruncatedError;
        return false;
    }
    return true;
}

void FramePresenter::dumpPresent(Core& core, bool inBetween) {
    // Turning the channel off resets the count, so switching it on again starts a fresh capture of
    // up to kDumpCap files.
    if (!kFps60Dump.enabled()) {
        dumpCount_ = 0;
        return;
    }
    const std::int64_t first = psx::config::present_dump_first_fence();
    // A positive first fence skips the presents before it.
    if (first > 0 && fence_ < static_cast<std::uint64_t>(first)) {
        return;
    }
    if (dumpCount_ >= kDumpCap) {
        keplin::info(kFps60Dump, "cap ({} files) reached, capture stopped", kDumpCap);
        // -1 marks a stopped capture. It stays stopped until the channel is turned off.
        dumpCount_ = -1;
        return;
    }
    if (dumpCount_ < 0) {
        return;
    }
    // For example, fence 42 and count 3 of an in-between give "f000042_0003_interp.png".
    const std::string name = fmt::format("f{:06}_{:04}_{}.png", fence_, dumpCount_, inBetween ? "interp" : "real");
    std::optional<psx::platform::HeldPath> directory;
    // When the debug server armed the dump, files go into its endpoint directory, which must
    // already be usable. Otherwise they go under scratch, with parent directories created.
    if (dumpOwner.load() == DumpOwner::debugServer) {
        std::string cause;
        directory = psx::platform::HeldPath::beneath(psx::debug::VerbPath::kEndpointDirectory, kDumpDirectory,
                                                     psx::platform::HeldPath::Use::writeDirectory, cause);
        if (!directory) {
            keplin::error(kFps60Dump, "{}/{} {}; capture stopped", psx::debug::VerbPath::kEndpointDirectory,
                          kDumpDirectory, cause);
            dumpCount_ = -1;
            return;
        }
    }
    std::string path =
        fmt::format("{}/{}", directory ? directory->path() : "scratch/" + std::string(kDumpDirectory), name);
    // Paths longer than kMaxDumpPath are cut to that length.
    path.resize(std::min(path.size(), psx::debug::kMaxDumpPath));
    if (!directory && !Fs::ensureParentDirs(path)) {
        return;
    }
    std::string error;  // the writer logs it
    core.devices.displayPresenter->shot(path.c_str(), error);
    ++dumpCount_;
}

void FramePresenter::dumpArmedBy(DumpOwner owner) { dumpOwner.store(owner); }

void FramePresenter::reportStability() const {
    keplin::info(
        kPlaycheck, "records: presents={} in_betweens={} without_in_between={} repeats={} backwards={} stalled={}",
        stats_.presents, stats_.inBetweens, stats_.withoutInBetween, stats_.repeats, stats_.backwards, stats_.stalled);
}

}  // namespace psx::frame
