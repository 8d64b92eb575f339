#include "psx/frame/FramePresenter.h"

#include <algorithm>

#include <fmt/format.h>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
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

// Presents between two "records so far" lines.
constexpr std::uint64_t kPlaycheckEvery = 600;
// A draw entry further back than this many fields says nothing about the present.
constexpr std::uint32_t kMaxFieldGap = 9;
constexpr std::size_t kMaxDumpPath = 191;
// The presenter's piece holds the newest two drawn records; the oldest is rebuilt by play.
constexpr std::size_t kSavedDrawn = 2;

const char* const kHeldCountError = "presenter: its drawing record count does not decode";
const char* const kHeldCurrentError = "presenter: the current record is held with no drawing record";
const char* const kUndrawnError = "presenter: its undrawn writes do not decode";
const char* const kTruncatedError = "presenter: its state is truncated";

bool draws(const RecordEntry& entry) { return std::holds_alternative<psx::present::DrawPrimitive>(entry); }

bool drawsAnything(const FrameRecord& record) {
    return std::any_of(record.entries.begin(), record.entries.end(), draws);
}

bool writesInto(const FrameRecord& record, const RecordRect& rect) {
    return std::any_of(record.entries.begin(), record.entries.end(),
                       [&](const RecordEntry& entry) { return psx::gpu::entryWritesRect(entry, rect); });
}

std::uint64_t screenOf(Core& core) {
    const psx::game::TitleDebugMenu& menu = core.runtime.debugMenu();
    return menu.screenId ? menu.screenId(core) : 0;
}

// An interval the presenter held instead of interpolating; `refused` when it cost in-betweens.
void recordHeld(Core& core, HeldCause cause, bool refused) {
    OwnerFinding finding;
    finding.reason = psx::present::OwnerReason::IntervalHeld;
    finding.cause = cause;
    core.game->ownerJournal.record(core, finding, refused);
}

std::int32_t logicFrame(const Core& core) { return static_cast<std::int32_t>(core.game->timing.frameTicks()); }

float blendPosition(std::int64_t pos, int interval) {
    return std::clamp(static_cast<float>(pos) / static_cast<float>(interval), 0.0f, 1.0f);
}

void saveOptional(psx::platform::BlobWriter& writer, std::optional<std::uint64_t> value) {
    writer.boolean(value.has_value());
    writer.u64(value.value_or(0));
}

// A failed read leaves the value unset.
std::optional<std::uint64_t> loadOptional(psx::platform::BlobReader& reader) {
    const bool set = reader.boolean();
    const std::uint64_t value = reader.u64();
    if (!set || !reader.ok()) {
        return std::nullopt;
    }
    return value;
}

}  // namespace

void FramePresenter::commit(Core* core, int fields) {
    if (core == nullptr || core->game == nullptr) {
        keplin::fatal(kPresentation, "FramePresenter::commit requires a bound Core/Game");
    }
    Game& game = *core->game;
    game.displayPresenter.finishShow();
    FrameRecord* slot = freeSlot();
    core->gpu->sealRecord(*slot);
    slot->windows = psx::present::frameWindows(*core);
    psx::present::classifyCropLayers(*core, slot->entries);
    psx::present::markGlyphs(core->runtime.outlineFonts(*core), core->runtime.outlineGlyphs(*core), slot->entries,
                             game.outlineText, core->gpu->vram(), game.input.glyphs());
    game.bugReports.frameSealed(*core, slot->number);
    commitSealed(*core, *slot, fields);
}

void FramePresenter::commitSealed(Core& core, const FrameRecord& record, int fields) {
    const bool interpolate = interpolating(core);
    const bool cut = interpolate && core.runtime.sealedFrameIsCut(core);

    const std::optional<std::uint64_t> previous = lastSealedNumber;
    lastSealedNumber = record.number;
    current = &record;
    cutPending = cutPending || cut;
    breakPending = breakPending || !previous || record.number != *previous + 1 || !record.complete;

    const bool drawing = drawsAnything(record);
    if (drawing) {
        std::shift_left(drawn.begin(), drawn.end(), 1);
        drawn.back() = SealedRecord{&record, cutPending, !breakPending, screenOf(core)};
        cutPending = false;
        breakPending = false;
    }
    if (psx::present::InBetweenSource* replay = core.runtime.replayFrame(core)) {
        replay->sealed(core, record.number, drawing);
    }
    holdUndrawnWrites(record);
    ++fence;

    if (interpolate) {
        presentRecords(core, fields);
        return;
    }
    lastShownNumber.reset();
    lastBase.reset();
    core.game->displayPresenter.build(psx::present::PresentCompletion::guestFrame);
    dumpPresent(core, false);
    PresentNote note;
    note.fence = fence;
    note.t = 1.0f;
    note.fields = fields;
    note.presents = 1;
    note.logic = logicFrame(core);
    showPicture(core, FieldCadence{fields, 1}, note);
}

FrameRecord* FramePresenter::freeSlot() {
    for (FrameRecord& slot : slots) {
        if (!holds(&slot)) {
            return &slot;
        }
    }
    keplin::fatal(kPresentation, "every record slot is held");
}

void FramePresenter::holdUndrawnWrites(const FrameRecord& record) {
    const auto oldest = std::find_if(drawn.begin(), drawn.end(), [](const SealedRecord& e) { return e.record; });
    if (oldest == drawn.end()) {
        undrawnWrites.clear();
        return;
    }
    const std::uint64_t oldestNumber = oldest->record->number;
    std::erase_if(undrawnWrites, [&](const UndrawnWrite& write) { return write.number < oldestNumber; });
    if (drawsAnything(record)) {
        return;
    }
    for (const RecordEntry& entry : record.entries) {
        const std::optional<RecordRect> rect = psx::gpu::entryWrittenRect(entry);
        if (!rect) {
            continue;
        }
        const auto same = std::find_if(undrawnWrites.begin(), undrawnWrites.end(),
                                       [&](const UndrawnWrite& write) { return write.rect == *rect; });
        if (same != undrawnWrites.end()) {
            same->number = record.number;
        } else {
            undrawnWrites.push_back({*rect, record.number});
        }
    }
}

void FramePresenter::presentRecords(Core& core, int fields) {
    const RecordRect rect = psx::gpu::clampedVramRect(psx::present::DisplayPresenter::presentedRect(core));
    const SealedRecord* shown = shownRecord(rect);
    const std::optional<std::uint64_t> previousShown = lastShownNumber;
    const SealedRecord* prev = previousShown ? sealed(*previousShown) : nullptr;
    lastShownNumber.reset();

    ++presents;
    if (presents % kPlaycheckEvery == 0) {
        keplin::debug(kPlaycheck,
                      "records so far: presents={} in_betweens={} without_in_between={} repeats={} backwards={} "
                      "stalled={}",
                      presents, inBetweens, withoutInBetween, repeats, backwards, stalled);
    }

    psx::present::OwnerJournal& journal = core.game->ownerJournal;
    std::int32_t lag = 0;
    if (shown != nullptr) {
        const std::uint64_t number = shown->record->number;
        lastShownNumber = number;
        if (previousShown && number == *previousShown) {
            ++repeats;
        } else if (previousShown && number < *previousShown) {
            ++backwards;
        }
        journal.observeScreen(core, shown->screen);
        lag = static_cast<std::int32_t>(fieldsSinceDrawEntry(core, *shown->record));
    } else {
        journal.observeScreen(core, screenOf(core));
    }
    const std::int64_t now = static_cast<std::int64_t>(core.game->timing.displayField().field);
    const std::int64_t base = now - lag;

    const auto presentAlone = [&] {
        presentCurrent(core, FieldCadence{fields, 1}, shown, nullptr, nullptr, 1.0f, 0);
        lastBase = base;
    };
    if (fields <= 1) {
        presentAlone();
        return;
    }
    const HeldCause held = heldCause(shown, prev);
    if (held != HeldCause::none) {
        ++withoutInBetween;
        recordHeld(core, held, true);
        presentAlone();
        return;
    }

    ++inBetweens;
    const FrameRecord& later = *shown->record;
    const FrameRecord& earlier = *prev->record;
    const bool cut = cutBetween(earlier.number, later.number);
    const int interval = intervalFields(earlier, later, fields);
    psx::present::InBetweenSource* runtimeReplay = core.runtime.replayFrame(core);
    psx::present::InBetweenSource* replay = nullptr;
    bool failed = false;
    const FrameRecord* final = nullptr;
    const std::int32_t heldLatency = lag + fields - 1;

    if (cut) {
        recordHeld(core, HeldCause::cut, false);
        latency = heldLatency;
        failed = runtimeReplay != nullptr;
    } else if (runtimeReplay != nullptr && runtimeReplay->replays(later.number)) {
        if (runtimeReplay->covers({later.number, earlier.number, interval})) {
            replay = runtimeReplay;
        } else {
            recordHeld(core, HeldCause::not_replayed, true);
            latency = heldLatency;
            failed = true;
        }
    } else {
        // Without a replay only still records can be shown through their in-betweens, each
        // repeating the shown picture; whatever moved is noted and the interval is held.
        const bool still = verdict.judge(earlier, later, core.ownerLedger);
        for (const OwnerFinding& finding : verdict.findings) {
            journal.record(core, finding, !still);
        }
        if (!still) {
            latency = heldLatency;
            failed = true;
        }
    }

    const std::span<const std::uint16_t> vram = core.gpu->vram();
    if (!cut && !failed) {
        latency = static_cast<std::int32_t>(intervalLatency(base, IntervalShape{lag, fields, interval}));
        if (replay != nullptr) {
            const std::int64_t pos = interval + lag + fields - 1 - latency;
            if (pos > 0 && pos < interval) {
                final = replay->at(later, earlier, static_cast<int>(pos), vram);
                failed = final == nullptr;
            }
            for (int k = fields - 2; fields != 2 && !failed && k >= 1; --k) {
                const std::int64_t p = interval + lag + k - latency;
                if (p > 0 && p < interval) {
                    failed = replay->at(later, earlier, static_cast<int>(p), vram) == nullptr;
                }
            }
        }
    }

    float prevT = -1.0f;
    std::int64_t s = interval + lag;
    const int inBetweenPresents = std::max(fields, 2) - 1;
    for (int i = 0; i < inBetweenPresents; ++i, ++s) {
        const std::int64_t pos = s - latency;
        const FrameRecord* record = nullptr;
        if (replay != nullptr && !failed && pos > 0 && pos < interval) {
            record = replay->at(later, earlier, static_cast<int>(pos), vram);
            failed = record == nullptr;
        }
        const float t = blendPosition(pos, interval);
        if (record != nullptr && prevT >= t) {
            ++stalled;
        }
        composeRecord = record;
        composeFinal = false;
        core.game->displayPresenter.buildInBetween();
        composeRecord = nullptr;
        dumpPresent(core, true);

        PresentNote note;
        note.fence = fence;
        note.shown = later.number;
        note.from = earlier.number;
        note.t = t;
        note.interval = interval;
        note.fields = fields;
        note.presents = fields;
        note.composed = record != nullptr;
        note.cut = cut;
        note.logic = logicFrame(core);
        showPicture(core, FieldCadence{fields, static_cast<std::uint32_t>(fields)}, note);
        prevT = t;
    }

    const float tFinal = blendPosition(interval + lag + fields - 1 - latency, interval);
    if (!failed && prevT >= tFinal) {
        ++stalled;
    }
    presentCurrent(core, FieldCadence{fields, static_cast<std::uint32_t>(fields)}, shown, failed ? nullptr : final,
                   cut ? nullptr : prev, tFinal, interval);
    lastBase = cut || failed ? base : std::min<std::int64_t>(base, now + fields - latency - 1);
}

void FramePresenter::presentCurrent(Core& core, FieldCadence cadence, const SealedRecord* shown,
                                    const FrameRecord* inBetween, const SealedRecord* from, float t, int interval) {
    const bool blended = from != nullptr && inBetween != nullptr && t < 1.0f;
    composeRecord = inBetween;
    composeFinal = inBetween != nullptr;
    core.game->displayPresenter.build(psx::present::PresentCompletion::guestFrame);
    composeRecord = nullptr;
    composeFinal = false;
    dumpPresent(core, false);

    PresentNote note;
    note.fence = fence;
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
    for (auto entry = drawn.rbegin(); entry != drawn.rend(); ++entry) {
        if (entry->record == nullptr) {
            continue;
        }
        const std::vector<RecordEntry>& entries = entry->record->entries;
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
    for (const SealedRecord& entry : drawn) {
        if (entry.record != nullptr && entry.record->number > number && writesInto(*entry.record, rect)) {
            return nullptr;
        }
    }
    for (const UndrawnWrite& write : undrawnWrites) {
        if (write.number > number && psx::gpu::rectsOverlap(write.rect, rect)) {
            return nullptr;
        }
    }
    if (current != nullptr && current->number > number && writesInto(*current, rect)) {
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
    return from >= to || !continuesTo(from, to) ? HeldCause::chain_break : HeldCause::none;
}

const FramePresenter::SealedRecord* FramePresenter::sealed(std::uint64_t number) const {
    for (const SealedRecord& entry : drawn) {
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
    return std::none_of(drawn.begin(), drawn.end(), [&](const SealedRecord& entry) {
        return entry.record != nullptr && entry.record->number > a && entry.record->number <= b && !entry.continues;
    });
}

bool FramePresenter::cutBetween(std::uint64_t a, std::uint64_t b) const {
    return std::any_of(drawn.begin(), drawn.end(), [&](const SealedRecord& entry) {
        return entry.record != nullptr && entry.record->number > a && entry.record->number <= b && entry.cut;
    });
}

std::int64_t FramePresenter::intervalLatency(std::int64_t base, IntervalShape shape) const {
    const std::int64_t now = base + shape.lag;
    std::int64_t phase = std::max<std::int64_t>(shape.lag + shape.fields - 1, latency);
    if (lastBase) {
        phase = std::min(phase, now - *lastBase - 1);
    }
    return std::min<std::int64_t>(shape.lag + shape.interval, phase);
}

std::uint32_t FramePresenter::fieldsSinceDrawEntry(const Core& core, const FrameRecord& record) {
    if (!record.drawEntryField) {
        return 0;
    }
    const auto now = static_cast<std::uint32_t>(core.game->timing.displayField().field);
    const std::uint32_t since = now - *record.drawEntryField;
    return now >= *record.drawEntryField && since < kMaxFieldGap ? since : 0;
}

int FramePresenter::intervalFields(const FrameRecord& a, const FrameRecord& b, int fallback) {
    if (!a.drawEntryField || !b.drawEntryField) {
        return fallback;
    }
    const std::uint32_t gap = *b.drawEntryField - *a.drawEntryField;
    return gap >= 1 && gap < kMaxFieldGap ? static_cast<int>(gap) : fallback;
}

bool FramePresenter::interpolating(Core& core) const {
    return core.renderSubstrate.renderPath == psx::present::RenderPath::record && core.game->mods.fps60 != 0;
}

bool FramePresenter::holds(const FrameRecord* record) const {
    return record == current ||
           std::any_of(drawn.begin(), drawn.end(), [&](const SealedRecord& entry) { return entry.record == record; });
}

void FramePresenter::showPicture(Core& core, FieldCadence cadence, const PresentNote& note) {
    core.game->displayPresenter.showAt(core.runtime.presentDeadline(core, cadence), note);
}

// The saved piece

std::vector<const FrameRecord*> FramePresenter::heldRecords() const {
    std::vector<const FrameRecord*> records;
    for (const SealedRecord& entry : drawn) {
        if (entry.record != nullptr) {
            records.push_back(entry.record);
        }
    }
    if (current != nullptr && std::find(records.begin(), records.end(), current) == records.end()) {
        records.push_back(current);
    }
    std::sort(records.begin(), records.end(),
              [](const FrameRecord* a, const FrameRecord* b) { return a->number < b->number; });
    return records;
}

void FramePresenter::save(psx::platform::BlobWriter& writer) const {
    std::vector<const SealedRecord*> held;
    for (auto entry = drawn.rbegin(); entry != drawn.rend() && held.size() < kSavedDrawn; ++entry) {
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
    const bool currentIsNewestHeld = !held.empty() && held.back()->record == current;
    writer.boolean(currentIsNewestHeld);
    if (!currentIsNewestHeld) {
        // Before the first seal an empty record numbered 0 stands for "no frame yet".
        (current != nullptr ? *current : FrameRecord{}).save(writer);
    }
    saveOptional(writer, lastSealedNumber);
    saveOptional(writer, lastShownNumber);
    saveOptional(writer, lastBase ? std::optional(static_cast<std::uint64_t>(*lastBase)) : std::nullopt);
    writer.i32(latency);
    writer.boolean(cutPending);
    writer.boolean(breakPending);
    writer.u32(static_cast<std::uint32_t>(undrawnWrites.size()));
    for (const UndrawnWrite& write : undrawnWrites) {
        writer.i32(write.rect.x0);
        writer.i32(write.rect.y0);
        writer.i32(write.rect.x1);
        writer.i32(write.rect.y1);
        writer.u64(write.number);
    }
}

bool FramePresenter::load(psx::platform::BlobReader& reader, std::string& error) {
    const std::uint8_t heldCount = reader.u8();
    if (!reader.ok() || heldCount > kSavedDrawn) {
        error = kHeldCountError;
        return false;
    }
    drawn = {};
    current = nullptr;
    undrawnWrites.clear();
    for (std::size_t i = 0; i < heldCount; ++i) {
        SealedRecord& entry = drawn[kDrawn - heldCount + i];
        entry.cut = reader.boolean();
        entry.continues = reader.boolean();
        entry.screen = reader.u64();
        if (!slots[i].load(reader, error)) {
            return false;
        }
        entry.record = &slots[i];
    }
    const bool currentIsNewestHeld = reader.boolean();
    if (currentIsNewestHeld && heldCount == 0) {
        error = kHeldCurrentError;
        return false;
    }
    if (currentIsNewestHeld) {
        current = drawn.back().record;
    } else {
        FrameRecord& slot = slots[heldCount];
        if (!slot.load(reader, error)) {
            return false;
        }
        current = slot.number != 0 ? &slot : nullptr;
    }
    lastSealedNumber = loadOptional(reader);
    lastShownNumber = loadOptional(reader);
    const std::optional<std::uint64_t> base = loadOptional(reader);
    lastBase = base ? std::optional(static_cast<std::int64_t>(*base)) : std::nullopt;
    latency = reader.i32();
    cutPending = reader.boolean();
    breakPending = reader.boolean();
    if (!reader.ok()) {
        error = kUndrawnError;
        return false;
    }
    const std::uint32_t undrawnCount = reader.u32();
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
        undrawnWrites.push_back(write);
    }
    composeRecord = nullptr;
    composeFinal = false;
    if (!reader.ok()) {
        error = kTruncatedError;
        return false;
    }
    return true;
}

void FramePresenter::dumpPresent(Core& core, bool inBetween) {
    if (!kFps60Dump.enabled()) {
        dumpCount = 0;
        return;
    }
    const std::int64_t first = psx::config::present_dump_first_fence();
    if (first > 0 && fence < static_cast<std::uint64_t>(first)) {
        return;
    }
    if (dumpCount >= kDumpCap) {
        keplin::info(kFps60Dump, "cap ({} files) reached, capture stopped", kDumpCap);
        dumpCount = -1;
        return;
    }
    if (dumpCount < 0) {
        return;
    }
    std::string path =
        fmt::format("scratch/framedump/f{:06}_{:04}_{}.png", fence, dumpCount, inBetween ? "interp" : "real");
    path.resize(std::min(path.size(), kMaxDumpPath));
    if (!Fs::ensureParentDirs(path)) {
        return;
    }
    core.game->displayPresenter.shot(path.c_str());
    ++dumpCount;
}

void FramePresenter::reportStability() const {
    keplin::info(kPlaycheck,
                 "records: presents={} in_betweens={} without_in_between={} repeats={} backwards={} stalled={}",
                 presents, inBetweens, withoutInBetween, repeats, backwards, stalled);
}

}  // namespace psx::frame
