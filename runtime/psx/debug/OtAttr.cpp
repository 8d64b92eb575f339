/*
 * Attributes each GPU packet in the last ordering table to the guest function and caller whose
 * stores wrote it, and answers the otattr debug verb from the tables that builds. The static store
 * hooks forward into the core's single OtAttr. track stamps each store with the current call
 * attribution and frame, then feeds per-function store statistics, watched-word last-writer
 * records and packet-pool spans, in that order. resetIfNewFrame clears only the span table, while
 * the GTE and per-function tables reset lazily when a store carries a new frame number. The verb
 * handlers read the tables back, walking the ordering table with OrderingTableWalk and looking up
 * each node's span.
 */
#include "psx/debug/OtAttr.h"

#include <fmt/format.h>

#include <algorithm>
#include <string_view>
#include <utility>
#include <vector>

#include "cpu/MipsrecExecutor.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/core/memory_map.h"
#include "psx/debug/VerbRow.h"
#include "psx/debug/ot_nodes.h"
#include "psx/game/GameRuntime.h"
#include "psx/gpu/ordering/OrderingTableWalk.h"

namespace {

using psx::debug::CommandArgs;
using psx::debug::ReplyFunction;
using psx::gpu::kseg0;

// Gates the per-function and GTE statistics; log lines are tagged through kChannel, which carries
// the same name.
constinit const keplin::Channel kOtAttrChannel{"otattr"};
constexpr std::string_view kChannel = "otattr";

// Clears the two low bits and the top three, so any segment's alias lands on one physical word:
// 0x80012347 becomes 0x00012344.
constexpr std::uint32_t kWordMask = 0x1FFFFFFC;
// The same reduction to a 4 KiB physical page: 0x80012347 becomes 0x00012000.
constexpr std::uint32_t kPageMask = 0x1FFFF000;
// A watch region must end within this span, which also keeps a slot's 32-bit end from wrapping.
constexpr std::uint64_t kPhysicalSpace = 0x20000000;
// Physical addresses below this are shown with 0x80000000 set, matching how spans are printed.
constexpr std::uint32_t kRamEnd = 0x200000;
// Spans are few enough early in a frame that a newest-first scan beats a search.
constexpr std::uint32_t kLinearLookupSpans = 8;

// A watched region's bound as the watch line shows it: RAM in the cached segment.
std::uint32_t shownAddress(std::uint32_t physical) { return physical < kRamEnd ? physical | 0x80000000 : physical; }

// Signed halves of a packet's second word, printed as v0=(x,y): 0xFFF00010 gives (16,-16).
std::int16_t lowHalf(std::uint32_t word) { return static_cast<std::int16_t>(word & 0xFFFF); }
std::int16_t highHalf(std::uint32_t word) { return static_cast<std::int16_t>(word >> 16); }

// The word records of a slot covering [start, start + length): one per word, rounded up.
std::uint64_t wordsOf(std::uint64_t length) { return (length + 3) / 4; }

}  // namespace

// Every watch word starts with frame kNoFrame, which who and trace report as never written.
OtAttr::OtAttr() { words.fill(WordRec{0, 0, kNoFrame}); }

// Clears only the span table; a repeated call with the same number keeps the frame's spans.
void OtAttr::resetIfNewFrame(unsigned n) {
    if (n == frame) {
        return;
    }
    frame = n;
    spanCount = 0;
    spanOverflow = 0;
    spansSorted = true;
}

// Does not check the channel itself; the caller decides when tracking is live.
void OtAttr::trackStoreSlow(Core* core, psx::core::GuestSpan store) {
    core->renderSubstrate.otAttr.track(*core, store);
}

// Counted only while the channel is on, unlike stores, which watch regions also arm.
void OtAttr::trackGte(Core* core) {
    if (kOtAttrChannel.enabled()) {
        core->renderSubstrate.otAttr.countGte(*core);
    }
}

// Stores before any declared frame are stamped 0 and counted, so reportFrameContract can tell that
// no frame was ever declared.
std::uint32_t OtAttr::stampFrame() {
    if (frame == kNoFrame) {
        ++preFrameStamps;
        return 0;
    }
    return frame;
}

OtAttr::StoreOrigin OtAttr::origin(const Core& core) {
    const std::uint32_t stamped = stampFrame();
    return {core.callAttribution.top(), core.callAttribution.caller(), stamped};
}

// Statistics and watch records cover every store; only stores inside the packet pool become spans.
// The pool extent is re-read lazily here, before the store is classified against it.
void OtAttr::track(Core& core, psx::core::GuestSpan store) {
    const StoreOrigin from = origin(core);
    if (kOtAttrChannel.enabled()) {
        recordFnStat(from, store.address);
    }
    if (watchCount > 0) {
        trackWatch(from, store);
    }
    if (poolStale) {
        refreshPool(&core);
    }
    // A store that the extent reports it is read from may move the pool, so the extent is re-read
    // before the next store and this store is not spanned.
    if (pool.readFrom(store)) {
        poolStale = true;
        return;
    }
    if (!pool.overlaps(store)) {
        return;
    }
    const std::uint32_t k = kseg0(store.address);
    if (spanCount > 0) {
        Span& last = spans[spanCount - 1];
        // A store by the same function and caller that starts inside or exactly at the end of the
        // newest span extends it. For example, span [0x80100000,0x80100008) plus a 4-byte store at
        // 0x80100008 becomes [0x80100000,0x8010000C). A store lying wholly inside changes nothing.
        if (last.fn == from.fn && last.caller == from.caller && last.start <= k && k <= last.end) {
            last.end = std::max(last.end, k + store.length);
            return;
        }
    }
    // A full table drops the store and counts it; the summary then reads TABLE OVERFLOWED.
    if (spanCount == kMaxSpans) {
        ++spanOverflow;
        return;
    }
    // Merging never lowers a start, so only a new span below its predecessor breaks the order that
    // lookupStore's binary search needs.
    if (spanCount > 0 && k < spans[spanCount - 1].start) {
        spansSorted = false;
    }
    spans[spanCount++] = {k, k + store.length, from.fn, from.caller, core.mipsrecExecutor().liveRegisters().pc};
}

// Counts per function in first-seen order with a linear find; a new frame number empties the table
// first.
void OtAttr::countGte(Core& core) {
    const StoreOrigin from = origin(core);
    if (from.frame != gteFrame) {
        gteFrame = from.frame;
        gteCount = 0;
        gteOverflow = 0;
    }
    const auto used = std::span(gteCounts).first(gteCount);
    const auto entry = std::ranges::find(used, from.fn, &GteCount::fn);
    if (entry != used.end()) {
        ++entry->count;
    } else if (gteCount == kMaxGteCounts) {
        ++gteOverflow;
    } else {
        gteCounts[gteCount++] = {from.fn, 1};
    }
}

// Tallies stores per function and the distinct physical pages they touched. Past kMaxPages pages,
// only the overflow flag records further ones.
void OtAttr::recordFnStat(StoreOrigin origin, std::uint32_t address) {
    if (origin.frame != fnStatFrame) {
        fnStatFrame = origin.frame;
        fnStatCount = 0;
        fnStatOverflow = 0;
    }
    const std::uint32_t page = address & kPageMask;
    const auto used = std::span(fnStats).first(fnStatCount);
    const auto entry = std::ranges::find(used, origin.fn, &FnStat::fn);
    if (entry == used.end()) {
        if (fnStatCount == kMaxFnStats) {
            ++fnStatOverflow;
        } else {
            // A function's first store also records its page, so pageCount starts at 1.
            fnStats[fnStatCount++] = {origin.fn, 1, {page}, 1, false};
        }
        return;
    }
    ++entry->stores;
    const auto pages = std::span(entry->pages).first(entry->pageCount);
    if (std::ranges::find(pages, page) != pages.end()) {
        return;
    }
    if (entry->pageCount == kMaxPages) {
        entry->pagesOverflowed = true;
    } else {
        entry->pages[entry->pageCount++] = page;
    }
}

// Slots are checked in registration order, so where regions overlap the earlier slot owns the
// word.
const OtAttr::WatchSlot* OtAttr::slotHolding(std::uint32_t physical) const {
    for (const WatchSlot& slot : std::span(watchSlots).first(watchCount)) {
        if (slot.active && slot.start <= physical && physical < slot.end) {
            return &slot;
        }
    }
    return nullptr;
}

// Stamps every watched word that the store touches. A 4-byte store at 0x80010002 has its last byte
// at physical 0x10005, so last is 0x10004 and words 0x10000 and 0x10004 both take the origin.
void OtAttr::trackWatch(StoreOrigin origin, psx::core::GuestSpan store) {
    const std::uint64_t last =
        (psx::core::physicalOf(store.address) + std::uint64_t{store.length} - 1) & ~std::uint64_t{3};
    for (std::uint64_t w = store.address & kWordMask; w <= last; w += 4) {
        if (const WatchSlot* slot = slotHolding(static_cast<std::uint32_t>(w))) {
            // A slot's words sit contiguously in words from firstWord, one per 4 bytes past its
            // start.
            words[(static_cast<std::uint32_t>(w) - slot->start) / 4 + slot->firstWord] = origin;
        }
    }
}

// The stale flag is cleared first, so a title without a pool is asked once per invalidation rather
// than on every store.
void OtAttr::refreshPool(Core* core) {
    poolStale = false;
    if (const std::optional<psx::gpu::PacketPoolExtent> declared = core->runtime.packetPool(*core)) {
        pool = *declared;
        return;
    }
    // An empty extent overlaps nothing, so no span is recorded until a pool is declared; the
    // warning is logged once per run.
    pool = {};
    if (!warnedNoPool) {
        warnedNoPool = true;
        keplin::warn(kChannel,
                     "the title declares no packet pool, so packet attribution and GuestPacketFilter see nothing");
    }
}

// Matches the form spans are kept in by setting the top bit. With more than kLinearLookupSpans
// spans in sorted order it binary-searches for the last span starting at or before the address.
// Otherwise it scans newest first, so a later overlapping span wins.
bool OtAttr::lookupStore(std::uint32_t address, Span* out) const {
    const std::uint32_t a = address | 0x80000000;
    const std::span<const Span> used = std::span(spans).first(spanCount);
    if (spanCount > kLinearLookupSpans && spansSorted) {
        // upper_bound finds the first span starting after the address; its predecessor is the only
        // candidate, and the address must lie below that span's end.
        const auto after = std::ranges::upper_bound(used, a, {}, &Span::start);
        if (after == used.begin() || a >= std::prev(after)->end) {
            return false;
        }
        *out = *std::prev(after);
        return true;
    }
    for (auto span = used.rbegin(); span != used.rend(); ++span) {
        if (span->start <= a && a < span->end) {
            *out = *span;
            return true;
        }
    }
    return false;
}

// Reduces the address to its physical word and also returns that word's address, which who uses to
// join contiguous words.
bool OtAttr::watchLookup(std::uint32_t address, WordRec* out, unsigned* wordAddress) const {
    const std::uint32_t p = address & kWordMask;
    const WatchSlot* slot = slotHolding(p);
    if (slot == nullptr) {
        return false;
    }
    *out = words[(p - slot->start) / 4 + slot->firstWord];
    *wordAddress = p;
    return true;
}

const OtAttr::FnStat* OtAttr::fnStatFind(std::uint32_t fn) const {
    const auto used = std::span(fnStats).first(fnStatCount);
    const auto entry = std::ranges::find(used, fn, &FnStat::fn);
    return entry != used.end() ? &*entry : nullptr;
}

// Refuses a region when every slot is taken, when its words would exceed the shared word pool, or
// when it would pass the physical space. Each accepted region takes the next wordsOf(length)
// words: a 6-byte region takes 2.
std::optional<std::uint32_t> OtAttr::watchRegister(psx::core::GuestSpan region) {
    // Counted in 64 bits: a length near 2^32 must not wrap to a small word count.
    const std::uint32_t start = psx::core::physicalOf(region.address);
    const std::uint64_t wordCount = wordsOf(region.length);
    if (watchCount >= kMaxWatchSlots || watchWordsUsed + wordCount > kMaxWatchWords ||
        start + std::uint64_t{region.length} > kPhysicalSpace) {
        ++watchRejected;
        return std::nullopt;
    }
    // The end cannot wrap because the check above bounds start plus length by kPhysicalSpace.
    watchSlots[watchCount] = {start, start + region.length, watchWordsUsed, true};
    watchWordsUsed += static_cast<std::uint32_t>(wordCount);
    return watchCount++;
}

// Dispatches on the word after otattr. A known verb runs its handler, a hex address attributes one
// word, and anything else prints the table summary.
void OtAttr::runCommand(Core& core, const CommandArgs& args, const ReplyFunction& out) {
    using Word = void (*)(OtAttr& attribution, Core& core, const CommandArgs& args, const ReplyFunction& out);
    // The words after otattr, one row each, in the order of its usage line.
    static constexpr std::array<psx::debug::VerbRow<Word>, 4> kWords{{
        {.name = "packets",
         .usage = "packets",
         .handler = [](OtAttr& attribution, Core& core, const CommandArgs&,
                       const ReplyFunction& out) { attribution.packets(core, out); }},
        {.name = "trace",
         .usage = "trace A",
         .handler = [](OtAttr& attribution, Core&, const CommandArgs& args,
                       const ReplyFunction& out) { attribution.trace(args, out); }},
        {.name = "watch",
         .usage = "watch A L",
         .handler = [](OtAttr& attribution, Core&, const CommandArgs& args,
                       const ReplyFunction& out) { attribution.watch(args, out); }},
        {.name = "who",
         .usage = "who A [L]",
         .handler = [](OtAttr& attribution, Core&, const CommandArgs& args,
                       const ReplyFunction& out) { attribution.who(args, out); }},
    }};
    if (const auto* word = psx::debug::findVerb(kWords, args.word(1))) {
        word->handler(*this, core, args, out);
    } else if (const std::optional<std::uint32_t> address = args.hex(1)) {
        attributeOne(*address, out);
    } else {
        attributeTable(core, out);
    }
}

// Walks the last ordering table from its head, counting host packets queued before each node,
// nodes that draw, and those with a covering span. It then prints the totals and the functions by
// packet count.
void OtAttr::attributeTable(Core& core, const ReplyFunction& out) const {
    const std::uint32_t head = core.renderSubstrate.lastListHead;
    std::uint32_t drawing = 0;
    std::uint32_t attributed = 0;
    std::uint32_t hostPackets = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> byFn;  // fn, packets
    if (head != 0) {
        // The do-while handles the head node before the first advance; continue jumps to the
        // condition, so advance still runs.
        psx::gpu::OrderingTableWalk walk(core, head);
        do {
            const psx::gpu::OtNode& node = walk.node();
            hostPackets +=
                psx::debug::forEachPacketBefore(core.hostPackets, node.address, [](std::span<const std::uint32_t>) {});
            // A node with no words only links onward and is not counted as drawing.
            if (node.wordCount() == 0) {
                continue;
            }
            ++drawing;
            Span span;
            // Attribution is looked up for the word after the node's first word.
            if (!lookupStore(kseg0(node.address + 4), &span)) {
                continue;
            }
            ++attributed;
            const auto entry = std::ranges::find(byFn, span.fn, &std::pair<std::uint32_t, std::uint32_t>::first);
            if (entry != byFn.end()) {
                ++entry->second;
            } else {
                byFn.emplace_back(span.fn, 1);
            }
        } while (walk.advance());
    }
    out(fmt::format(
        "frame {} OT@0x{:08X}: {} drawing nodes, {} attributed, {} UNATTRIBUTED, {} host packets ({} "
        "spans{}); watch slots {}/{} words {}/{}",
        frame, kseg0(head), drawing, attributed, drawing - attributed, hostPackets, spanCount,
        spanOverflow != 0 ? ", TABLE OVERFLOWED" : "", watchCount, kMaxWatchSlots, watchWordsUsed, kMaxWatchWords));
    // Highest count first; the stable sort keeps first-seen order among ties.
    std::ranges::stable_sort(byFn, std::greater{}, &std::pair<std::uint32_t, std::uint32_t>::second);
    for (const auto& [fn, count] : byFn) {
        out(fmt::format("  fn=0x{:08X}  {} packet(s)", fn, count));
    }
}

// The raw address goes to lookupStore, which applies the same top-bit form itself.
void OtAttr::attributeOne(std::uint32_t address, const ReplyFunction& out) const {
    const std::uint32_t a = address | 0x80000000;
    Span span;
    if (lookupStore(address, &span)) {
        out(fmt::format("0x{:08X} <- fn=0x{:08X} caller=0x{:08X} (span [0x{:08X},0x{:08X}))", a, span.fn, span.caller,
                        span.start, span.end));
        return;
    }
    out(fmt::format("0x{:08X}: no span covers it ({} spans this frame{})", a, spanCount,
                    spanOverflow != 0 ? ", the table overflowed" : ""));
}

// Lists every node with its index, including empty ones, which still advance it. Host packets
// queued before a node are printed first under that node's index. It then lists the GTE counts.
void OtAttr::packets(Core& core, const ReplyFunction& out) const {
    const std::uint32_t head = core.renderSubstrate.lastListHead;
    if (head == 0) {
        out("no ordering table walked yet this run");
        return;
    }
    psx::gpu::OrderingTableWalk walk(core, head);
    std::uint32_t index = 0;
    do {
        const psx::gpu::OtNode& node = walk.node();
        const std::uint32_t shown = kseg0(node.address);
        psx::debug::forEachPacketBefore(core.hostPackets, node.address, [&](std::span<const std::uint32_t> words) {
            const std::uint32_t second = words.size() >= 2 ? words[1] : 0;
            out(fmt::format("  [{:4}] host packet before 0x{:08X} op=0x{:02X} n={} v0=({},{})", index, shown,
                            words.empty() ? 0u : words[0] >> 24, words.size(), lowHalf(second), highHalf(second)));
        });
        const std::span<const std::uint32_t> data = walk.words();
        if (!data.empty()) {
            Span span;
            if (!lookupStore(kseg0(node.address + 4), &span)) {
                // With no covering span, fn and caller print as 0.
                span = {};
            }
            const std::uint32_t second = data.size() >= 2 ? data[1] : 0;
            out(fmt::format("  [{:4}] packet=0x{:08X} op=0x{:02X} n={} v0=({},{}) moved={} fn=0x{:08X} caller=0x{:08X}",
                            index, shown, data[0] >> 24, data.size(), lowHalf(second), highHalf(second), walk.movedX(),
                            span.fn, span.caller));
        }
        ++index;
    } while (walk.advance());
    // Functions appear in the order their first transform was counted, unsorted.
    out(fmt::format("GTE RTPS/RTPT calls this frame by fn ({} fn(s){}):", gteCount,
                    gteOverflow != 0 ? ", overflowed" : ""));
    for (const GteCount& entry : std::span(gteCounts).first(gteCount)) {
        out(fmt::format("  fn=0x{:08X} count={}", entry.fn, entry.count));
    }
}

// Registers a region from hex address and length; a zero or missing length prints the usage
// instead.
void OtAttr::watch(const CommandArgs& args, const ReplyFunction& out) {
    const std::optional<std::uint32_t> address = args.hex(2);
    const std::optional<std::uint32_t> length = args.hex(3);
    if (!address || !length || *length == 0) {
        out("usage: otattr watch <addr-hex> <len-hex>");
        return;
    }
    const std::optional<std::uint32_t> slot = watchRegister({*address, *length});
    if (!slot) {
        out(fmt::format(
            "watch REJECTED (slots={}/{} wordsUsed={}/{} overflow={}) \xE2\x80\x94 free a slot or shrink the "
            "region",
            watchCount, kMaxWatchSlots, watchWordsUsed, kMaxWatchWords, watchRejected));
        return;
    }
    const WatchSlot& added = watchSlots[*slot];
    out(fmt::format("watch[{}] = [0x{:08X},0x{:08X}) ({} words) \xE2\x80\x94 slots {}/{}, {}/{} words used", *slot,
                    shownAddress(added.start), shownAddress(added.end), *length / 4, watchCount, kMaxWatchSlots,
                    watchWordsUsed, kMaxWatchWords));
}

// Reports the last writer of each watched word in [address, address+length), with a default length
// of 4. Runs of contiguous words sharing one record print as a single line. For example, words
// 0x100 and 0x104 written by one function and 0x108 by another give two lines. The first unwatched
// word prints the pending run and ends the reply.
void OtAttr::who(const CommandArgs& args, const ReplyFunction& out) const {
    const std::optional<std::uint32_t> address = args.hex(2);
    if (!address) {
        out("usage: otattr who <addr-hex> [len-hex]");
        return;
    }
    // Summed in 64 bits so that an address plus length near 2^32 does not wrap below the address.
    const std::uint64_t end = std::uint64_t{*address} + args.hex(3).value_or(4);
    out(fmt::format("who 0x{:08X}..0x{:08X} (word-granular, coalesced runs):", *address,
                    static_cast<std::uint32_t>(end)));
    struct Run {
        std::uint32_t start = 0;
        std::uint32_t end = 0;
        WordRec record;
    };
    std::optional<Run> run;
    bool printed = false;
    const auto print = [&] {
        if (!run) {
            return;
        }
        printed = true;
        if (run->record.frame == kNoFrame) {
            out(fmt::format("  [0x{:08X},0x{:08X}) NEVER WRITTEN since watch registered", run->start, run->end));
        } else {
            out(fmt::format("  [0x{:08X},0x{:08X}) fn=0x{:08X} caller=0x{:08X} frame={}", run->start, run->end,
                            run->record.fn, run->record.caller, run->record.frame));
        }
        run.reset();
    };
    // A region holds at most kMaxWatchWords words, so the first word outside
    // every region ends even a range of nearly 4 GiB.
    for (std::uint64_t w = *address & ~std::uint32_t{3}; w < end; w += 4) {
        WordRec record;
        unsigned p = 0;
        if (!watchLookup(static_cast<std::uint32_t>(w), &record, &p)) {
            print();
            out(fmt::format("  [0x{:08X},0x{:08X}) NOT WATCHED \xE2\x80\x94 run `otattr watch` first", w, w + 4));
            return;
        }
        // A new run starts when any field of the record differs or the word does not follow the
        // run's end.
        if (!run || record.fn != run->record.fn || record.caller != run->record.caller ||
            record.frame != run->record.frame || p != run->end) {
            print();
            run = Run{p, p, record};
        }
        run->end = p + 4;
    }
    print();
    if (!printed) {
        out("  (nothing in range)");
    }
}

// Prints the last writer of one watched word. It then classifies that function by how many
// distinct pages its stores touched. The per-function table holds only the latest frame's stores,
// so the class is known only in the frame the write happened.
void OtAttr::trace(const CommandArgs& args, const ReplyFunction& out) const {
    const std::optional<std::uint32_t> address = args.hex(2);
    if (!address) {
        out("usage: otattr trace <addr-hex>");
        return;
    }
    WordRec record;
    unsigned p = 0;
    if (!watchLookup(*address, &record, &p)) {
        out(fmt::format("trace 0x{:08X}: NOT in any watched region \xE2\x80\x94 `otattr watch <addr> <len>` first",
                        *address));
        return;
    }
    if (record.frame == kNoFrame) {
        out(fmt::format("trace 0x{:08X}: watched, but NEVER WRITTEN since registration", *address));
        return;
    }
    out(fmt::format("trace 0x{:08X} (word 0x{:08X}): last writer fn=0x{:08X} caller=0x{:08X} frame={}", *address, p,
                    record.fn, record.caller, record.frame));
    const FnStat* stat = fnStatFind(record.fn);
    if (stat == nullptr) {
        out("  no per-fn store stat for this fn this frame; trace in the frame the write happened");
        return;
    }
    // Fewer than three distinct pages without overflow counts as direct: two pages qualify, three
    // do not.
    const bool direct = !stat->pagesOverflowed && stat->pageCount < 3;
    out(fmt::format("  fn=0x{:08X} made {} store(s) over {} distinct 4KB page(s){} -> {}", stat->fn, stat->stores,
                    stat->pageCount, stat->pagesOverflowed ? "+" : "",
                    direct ? "a direct, single-destination writer"
                           : "a copy/batch loop: decompile it for its source, then `otattr watch` that"));
}

// Three outcomes: a frame was declared, stamps happened with no frame, or nothing was stamped. A
// null or empty label prints as run.
void OtAttr::reportFrameContract(const char* label) const {
    const std::string_view name = label != nullptr && *label != '\0' ? label : "run";
    if (frame != kNoFrame) {
        keplin::info(
            kChannel,
            "{}: frame-loop contract SATISFIED \xE2\x80\x94 beginLogicFrame reached frame {} after {} pre-frame "
            "stamp(s)",
            name, frame, preFrameStamps);
    } else if (preFrameStamps > 0) {
        keplin::warn(kChannel,
                     "{}: frame-loop contract FAILED \xE2\x80\x94 {} table stamp(s) occurred but nothing called "
                     "OtAttr::beginLogicFrame. The span / watch / per-fn tables were stamped frame 0 and never reset; "
                     "their contents span the whole run, not one frame.",
                     name, preFrameStamps);
    } else {
        keplin::info(
            kChannel,
            "{}: frame-loop contract NOT EXERCISED \xE2\x80\x94 0 table stamps and 0 declared frames; there is "
            "no per-frame data to certify",
            name);
    }
}
