/*
 * Replays a draw section several times between two real draws to capture in-between frames, then
 * builds those frames on demand. At each real draw, beforeDraw samples motion. When two samples
 * exist and the gap is 2 to kMaxFields fields, it calls replay once per in-between position,
 * capturing the chains the section draws with interpolated state. sealed files the captures in a
 * ring of sets under the record just sealed. at finds a set by record number and assembles an
 * in-between by splicing decoded packets into the later record's chain runs, resolving palettes
 * and marking UI and glyph layers; each result is cached until the next seal.
 */
#include "psx/present/replay/ReplayFrame.h"

#include <algorithm>
#include <string>
#include <string_view>

#include "keplin/fatal.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/debug/GpuPerf.h"
#include "psx/frame/Timing.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/Mods.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/present/outline/OutlineFont.h"
#include "psx/present/projection/GuestProjection.h"
#include "psx/present/redraw/GuestRedraw.h"
#include "psx/present/replay/PacketChainWalker.h"

namespace psx::present {
namespace {

constinit const keplin::Channel kReplayChannel{"replay"};
constexpr std::string_view kNoChain = "the section drew no chain";

// In-betweens are made only while a presentation is attached and its 60 fps mod is on.
bool interpolating(const Core& core) { return core.presentation.attached() && core.presentation.mods->fps60 != 0; }

std::uint32_t displayField(const Core& core) {
    return static_cast<std::uint32_t>(core.devices.timing->displayField().field);
}

}  // namespace

ReplayFrame::ReplayFrame(const ReplaySection& section, std::span<const MotionTrack> tracks,
                         std::span<MotionSource* const> sources, const PaletteCycles* cycles)
    : section_(section), motion_(tracks, sources), cycles_(cycles) {}

void ReplayFrame::beforeDraw(Core& core) {
    // Turning interpolation off drops the motion samples, so the next interval starts from a fresh
    // pair.
    if (!interpolating(core)) {
        forgetSamples();
        return;
    }
    current_.drew = true;
    const GpuPerf::PhaseScope metered(core.presentation.gpuPerf, GpuPerf::Phase::replay);
    const std::uint32_t field = displayField(core);
    // A section that submits after a wait keeps the field on its run, and sealed later moves it
    // onto the GPU record. Otherwise the field goes onto the record being built now.
    if (section_.submitsAfterWait()) {
        current_.drawEntryField = field;
    } else if (core.gpu) {
        core.gpu->tap().record().drawEntryField = field;
    }

    const std::optional<std::uint32_t> previous = std::exchange(lastDrawField_, field);
    motion_.sample(core);
    current_.captured = false;
    // A field that runs backwards, or a draw with no earlier one, counts as 0 fields. Example:
    // previous 100 and field 103 give 3 fields, with in-betweens at t 1/3 and 2/3.
    const std::uint32_t fields = previous && field >= *previous ? field - *previous : 0;
    // Both motion samples are needed, plus at least one position strictly between the draws. A gap
    // above kMaxFields is shown as drawn.
    if (motion_.samples() != 2 || fields < 2 || fields > kMaxFields) {
        return;
    }

    const auto n = static_cast<int>(fields);
    current_.fields = n;
    current_.rows.sample(core, cycles_);
    // There is one capture per in-between position, and the buffers are reused across intervals.
    current_.captures.resize(static_cast<std::size_t>(n - 1));
    for (int i = 1; i < n; ++i) {
        const float t = static_cast<float>(i) / static_cast<float>(n);
        // One refused position abandons the whole interval. captured stays false, so sealed files
        // the interval with no previous record and zero fields.
        if (!replay(core, t, current_.captures[static_cast<std::size_t>(i - 1)])) {
            ++refused_;
            motion_.settle(false);
            keplin::warn(kReplayChannel,
                         "the draw section's replay at {}/{} refused; the interval is shown as drawn: {}", i, n,
                         refusal_);
            return;
        }
    }
    ++intervalsReplayed_;
    inBetweensCaptured_ += static_cast<std::uint64_t>(n - 1);
    motion_.settle(true);
    current_.captured = true;
}

// Draws the section once with motion written at t. replaying_ is set only around section_.draw, so
// relink accepts heads only during that call, and relinked_ collects the heads for this replay
// alone.
bool ReplayFrame::replay(Core& core, float t, Capture& capture) {
    GuestRedraw redraw(core);
    motion_.write(redraw, t);
    replaying_ = t;
    relinked_.clear();
    const std::optional<std::uint32_t> chain = section_.draw(core, redraw);
    replaying_.reset();
    core.otTables.endWalk();
    if (!chain) {
        // When the redraw gives no stop reason, the warning gets a fixed one.
        refusal_ = redraw.stopped().empty() ? std::string(kNoChain) : redraw.stopped();
        return false;
    }

    capture.packets.clear();
    capture.words.clear();
    capture.places.clear();
    capture.uiPackets.clear();
    capture.glyphs.clear();
    capture.relinked.clear();
    // A null host reads the chain from guest memory with no range or count limit. The walker's
    // count keeps running across the main chain and the relinked chains.
    PacketChainWalker walker(core, nullptr);
    walker.capture(*chain, capture.packets, capture.words, capture.places);
    // mainPackets marks where the section's own chain ends. Each relinked chain then records its
    // [first, end) packet range for spliceRun.
    capture.mainPackets = capture.packets.size();
    for (std::uint32_t head : relinked_) {
        const std::uint64_t first = capture.packets.size();
        walker.capture(head, capture.packets, capture.words, capture.places);
        capture.relinked.push_back({head, first, capture.packets.size()});
    }
    capture.windows = frameWindows(core);
    captureUi(core, capture);
    return true;
}

// The packets the crop shows on its UI layer, and those that draw glyphs of
// the title's outline fonts with the font they draw from.
void ReplayFrame::captureUi(Core& core, Capture& capture) const {
    const psx::present::OutlineGlyphs* glyphs =
        core.runtime.outlineFonts(core).empty() ? nullptr : core.runtime.outlineGlyphs(core);
    for (const psx::gpu::CapturedPacket& packet : capture.packets) {
        if (cropShowsUi(core, packet.nodeAddress)) {
            capture.uiPackets.push_back(packet.nodeAddress);
        }
        if (glyphs == nullptr) {
            continue;
        }
        if (const std::optional<std::uint8_t> font = glyphs->fontFor(packet.nodeAddress)) {
            capture.glyphs.emplace_back(packet.nodeAddress, *font);
        }
    }
    // Both lists are sorted so that markLayers can search them by packet address.
    std::ranges::sort(capture.uiPackets);
    std::ranges::sort(capture.glyphs, {},
                      [](const std::pair<std::uint32_t, std::uint8_t>& glyph) { return glyph.first; });
}

void ReplayFrame::forgetSamples() {
    motion_.forget();
    current_.captured = false;
}

// Clears every run, set, cache and the last sealed record, so nothing from before a state load can
// match a renumbered record.
void ReplayFrame::forget() {
    forgetSamples();
    lastDrawField_.reset();
    current_ = {};
    waiting_ = {};
    lastSealed_.reset();
    sets_ = {};
    nextSet_ = 0;
    assembled_ = {};
    failed_ = {};
}

void ReplayFrame::relink(std::uint32_t head) {
    // Relinking is valid only while replay is drawing the section.
    if (!replaying_) {
        keplin::fatal(kReplayChannel, "chain 0x{:08X} relinked outside a replay", head);
    }
    relinked_.push_back(head);
}

void ReplayFrame::sealed(Core& core, std::uint64_t record, bool drawing) {
    // A record with no drawing primitive leaves the runs as they are, so their captures wait for
    // the next drawing seal.
    if (!drawing) {
        return;
    }
    const bool afterWait = section_.submitsAfterWait();
    // An after-wait section files the run captured before the previous seal. It then swaps in the
    // run just drawn to wait for the next seal, and hands that run's draw entry field to the GPU
    // record now being built.
    Run& source = afterWait ? waiting_ : current_;
    // The ring overwrites its oldest set after every kRing drawing seals.
    Set& set = sets_[nextSet_];
    nextSet_ = (nextSet_ + 1) % kRing;
    set.record = record;
    // Only a captured interval gets a previous record and a field count, which covers checks
    // against the presenter's interval.
    set.previous = source.captured ? lastSealed_ : std::nullopt;
    set.fields = source.captured ? source.fields : 0;
    set.drew = source.drew;
    // Swapping hands the buffers over without copying, and gives the run the set's old buffers to
    // reuse.
    std::swap(set.captures, source.captures);
    std::swap(set.rows, source.rows);
    source.captured = false;
    source.drew = false;
    source.drawEntryField.reset();
    if (afterWait) {
        std::swap(waiting_, current_);
        if (waiting_.drawEntryField && core.gpu) {
            core.gpu->tap().record().drawEntryField = *waiting_.drawEntryField;
        }
    }
    lastSealed_ = record;
    // Every seal invalidates the cached in-betweens, so at reassembles them.
    for (Assembled& slot : assembled_) {
        slot.valid = false;
    }
}

const ReplayFrame::Set* ReplayFrame::setFor(std::uint64_t record) const {
    // A linear search over the ring; a record that was never filed or has been overwritten gives
    // null.
    const auto found = std::ranges::find(sets_, std::optional(record), &Set::record);
    return found != sets_.end() ? &*found : nullptr;
}

bool ReplayFrame::replays(std::uint64_t record) const {
    const Set* set = setFor(record);
    return set != nullptr && set->drew;
}

bool ReplayFrame::covers(const Interval& interval) const {
    const Set* set = setFor(interval.record);
    return set != nullptr && set->previous == interval.previous && set->fields == interval.fields;
}

const FrameRecord* ReplayFrame::at(const FrameRecord& later, const FrameRecord& earlier, int pos,
                                   std::span<const std::uint16_t> vram) {
    const Set* set = setFor(later.number);
    // Positions run from 1 to fields - 1. Example: with 3 fields, pos 1 uses slot 0 and pos 2 uses
    // slot 1.
    if (set == nullptr || pos <= 0 || pos >= set->fields) {
        return nullptr;
    }
    const auto slot = static_cast<std::size_t>(pos - 1);
    // Each slot is assembled once per record. A failure is cached too, so a held in-between is not
    // retried until the next seal or a different record.
    if (!assembled_[slot].valid || assembled_[slot].record != later.number) {
        failed_[slot] = !assemble(later, earlier, pos, *set, vram, inBetweens_[slot]);
        assembled_[slot] = {later.number, true};
        ++(failed_[slot] ? held_ : shown_);
    }
    return failed_[slot] ? nullptr : &inBetweens_[slot];
}

bool ReplayFrame::assemble(const FrameRecord& later, const FrameRecord& earlier, int pos, const Set& set,
                           std::span<const std::uint16_t> vram, FrameRecord& out) {
    const Capture& capture = set.captures[static_cast<std::size_t>(pos - 1)];
    // The later record must hold exactly one chain run that the section links, or there is nowhere
    // to splice the main chain.
    const auto owned =
        std::ranges::count_if(later.chainRuns, [&](const ChainRun& run) { return section_.linked(run.link); });
    if (owned != 1) {
        keplin::warn(kReplayChannel, "record {} walked {} chains, not exactly one of them the section's", later.number,
                     later.chainRuns.size());
        return false;
    }
    decoded_.clear();
    splices_.clear();
    starts_.clear();
    const auto sectionRun =
        std::ranges::find_if(later.chainRuns, [&](const ChainRun& run) { return section_.linked(run.link); });
    if (!spliceRun(later, *sectionRun, capture, 0, capture.mainPackets, pos)) {
        return false;
    }
    for (const Relinked& relinked : capture.relinked) {
        const auto runs = std::ranges::count(later.chainRuns, relinked.head, &ChainRun::link);
        const auto run = std::ranges::find(later.chainRuns, relinked.head, &ChainRun::link);
        // Each relinked head must match exactly one run and must not be linked by the section
        // itself.
        if (runs != 1 || section_.linked(relinked.head)) {
            keplin::warn(kReplayChannel, "record {} walked no single chain from the relinked head 0x{:08X}",
                         later.number, relinked.head);
            return false;
        }
        if (!spliceRun(later, *run, capture, relinked.first, relinked.end, pos)) {
            return false;
        }
    }
    // Spans into decoded_ are taken only after every run is decoded, since growing the vector
    // would leave spans taken earlier dangling.
    for (std::size_t i = 0; i < splices_.size(); ++i) {
        const std::uint64_t end = i + 1 < starts_.size() ? starts_[i + 1] : decoded_.size();
        splices_[i].entries = std::span(decoded_).subspan(starts_[i], end - starts_[i]);
    }
    // Splices are passed in the order their runs appear in the later record.
    std::ranges::sort(splices_, {}, [](const ChainSplice& splice) { return splice.run.first; });
    out.splice(later, splices_);
    if (!out.complete) {
        return false;
    }
    out.windows = capture.windows;
    // The fade fraction is pos / fields, so with 3 fields pos 1 fades a third of the way from the
    // earlier colours to the later ones.
    cluts_.index(later,
                 RecordCluts::Between{earlier, static_cast<float>(pos) / static_cast<float>(set.fields), &set.rows});
    if (!resolvePalettes(later, out, pos, vram)) {
        return false;
    }
    markLayers(out, capture);
    return true;
}

bool ReplayFrame::spliceRun(const FrameRecord& later, const ChainRun& run, const Capture& capture, std::uint64_t first,
                            std::uint64_t end, int pos) {
    // A run holding a VRAM upload is refused, because the replay redraws only packets.
    const auto runEntries = std::span(later.entries).subspan(run.first, run.end - run.first);
    if (std::ranges::any_of(runEntries,
                            [](const RecordEntry& entry) { return std::holds_alternative<VramUpload>(entry); })) {
        keplin::warn(kReplayChannel, "record {}'s chain 0x{:08X} bakes an upload the replay cannot redraw",
                     later.number, run.link);
        return false;
    }
    // assemble fills in the splice's entries after all decoding is done. starts_ remembers where
    // this run's decoded entries begin.
    splices_.push_back({run, {}, 0});
    starts_.push_back(decoded_.size());
    const auto packets = std::span(capture.packets).subspan(first, end - first);
    // Decoding starts from the draw state recorded for the run.
    if (!psx::gpu::decodePackets(capture.words, capture.places, packets, run.state, decoded_)) {
        keplin::warn(kReplayChannel, "record {}'s in-between {} links a packet that does not draw", later.number, pos);
        return false;
    }
    return true;
}

bool ReplayFrame::resolvePalettes(const FrameRecord& later, FrameRecord& out, int pos,
                                  std::span<const std::uint16_t> vram) {
    for (const ChainSplice& splice : splices_) {
        // Only the spliced entries are visited, at their positions in out.
        for (std::uint64_t i = splice.at; i < splice.at + splice.entries.size(); ++i) {
            auto* primitive = std::get_if<DrawPrimitive>(&out.entries[i]);
            if (primitive != nullptr && !cluts_.resolve(out, *primitive, vram)) {
                keplin::warn(kReplayChannel, "record {}'s in-between {} filled the CLUT pool", later.number, pos);
                return false;
            }
        }
    }
    return true;
}

void ReplayFrame::markLayers(FrameRecord& out, const Capture& capture) const {
    for (const ChainSplice& splice : splices_) {
        for (std::uint64_t i = splice.at; i < splice.at + splice.entries.size(); ++i) {
            auto* primitive = std::get_if<DrawPrimitive>(&out.entries[i]);
            if (primitive == nullptr) {
                continue;
            }
            primitive->uiLayer = std::ranges::binary_search(capture.uiPackets, primitive->packetAddress);
            // The font is cleared first, so only a matching glyph capture can set it, and only on
            // textured primitives.
            primitive->outlineFont.reset();
            if (!primitive->textured) {
                continue;
            }
            const auto glyph = std::ranges::lower_bound(
                capture.glyphs, primitive->packetAddress, {},
                [](const std::pair<std::uint32_t, std::uint8_t>& entry) { return entry.first; });
            if (glyph != capture.glyphs.end() && glyph->first == primitive->packetAddress) {
                primitive->outlineFont = glyph->second;
            }
        }
    }
}

void ReplayFrame::report() const {
    // The counters add up over the object's whole life, and forget does not reset them.
    keplin::info(kReplayChannel,
                 "run-end: {} interval(s) replayed ({} in-between(s)), {} refused by the section; {} in-between(s) "
                 "shown, {} held at assembly",
                 intervalsReplayed_, inBetweensCaptured_, refused_, shown_, held_);
    motion_.report();
}

}  // namespace psx::present
