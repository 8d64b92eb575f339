#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "psx/core/GuestSpan.h"
#include "psx/debug/DebugCommands.h"
#include "psx/gpu/ordering/PacketPoolExtent.h"

class Core;

// Which guest function wrote each GPU packet. While the "otattr" channel is
// on or a watch region exists, every guest store is tracked: stores into the
// title's packet pool are kept as spans of one function and caller, stores
// into watched regions as per-word last-writer records, and every store in
// per-function statistics; perspective transforms are counted per function.
// All tables are fixed arrays, so tracking never allocates; a full table
// counts what it dropped. Main thread only.
class OtAttr {
public:
    static constexpr std::uint32_t kNoFrame = 0xFFFFFFFF;
    static constexpr std::uint32_t kMaxSpans = 65'536;
    static constexpr std::uint32_t kMaxGteCounts = 512;
    static constexpr std::uint32_t kMaxWatchSlots = 8;
    static constexpr std::uint32_t kMaxWatchWords = 16'384;
    static constexpr std::uint32_t kMaxFnStats = 256;
    static constexpr std::uint32_t kMaxPages = 8;

    struct StoreOrigin {
        std::uint32_t fn = 0;      // innermost call the guest dispatcher entered; 0 when unknown
        std::uint32_t caller = 0;  // the call below it; 0 for none
        std::uint32_t frame = 0;
    };
    // The last store into a watched word; frame kNoFrame for none yet.
    using WordRec = StoreOrigin;
    struct Span {
        std::uint32_t start = 0;  // KSEG0, half-open
        std::uint32_t end = 0;
        std::uint32_t fn = 0;
        std::uint32_t caller = 0;
        std::uint32_t pc = 0;  // at the span's first store
    };
    struct FnStat {
        std::uint32_t fn = 0;
        std::uint32_t stores = 0;
        std::array<std::uint32_t, kMaxPages> pages{};  // physical 4 KiB pages
        std::uint32_t pageCount = 0;
        bool pagesOverflowed = false;
    };
    struct GteCount {
        std::uint32_t fn = 0;
        std::uint32_t count = 0;
    };
    struct WatchSlot {
        std::uint32_t start = 0;  // physical, half-open
        std::uint32_t end = 0;
        std::uint32_t firstWord = 0;
        bool active = false;
    };

    OtAttr();

    // Whether stores must be tracked although the channel is off.
    bool armed() const { return watchCount > 0; }

    // A logic frame's present was committed: a new number starts its span table.
    void resetIfNewFrame(unsigned n);
    // The title may have moved its packet pool: it is read again before the next tracked store.
    void invalidatePool() { poolStale = true; }
    // Every guest store while tracking is live, and every RTPS and RTPT.
    static void trackStoreSlow(Core* core, psx::core::GuestSpan store);
    static void trackGte(Core* core);
    void refreshPool(Core* core);
    // The otattr verb.
    void runCommand(Core& core, const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& out);

    void recordFnStat(StoreOrigin origin, std::uint32_t address);
    void trackWatch(StoreOrigin origin, psx::core::GuestSpan store);
    bool lookupStore(std::uint32_t address, Span* out) const;
    bool watchLookup(std::uint32_t address, WordRec* out, unsigned* wordAddress) const;
    const FnStat* fnStatFind(std::uint32_t fn) const;
    // The new slot's index; none when the region does not fit.
    std::optional<std::uint32_t> watchRegister(psx::core::GuestSpan region);
    void reportFrameContract(const char* label) const;

private:
    friend struct OtAttrProbe;

    void track(Core& core, psx::core::GuestSpan store);
    void countGte(Core& core);
    std::uint32_t stampFrame();
    StoreOrigin origin(const Core& core);
    const WatchSlot* slotHolding(std::uint32_t physical) const;
    void attributeTable(Core& core, const psx::debug::ReplyFunction& out) const;
    void attributeOne(std::uint32_t address, const psx::debug::ReplyFunction& out) const;
    void packets(Core& core, const psx::debug::ReplyFunction& out) const;
    void watch(const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& out);
    void who(const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& out) const;
    void trace(const psx::debug::CommandArgs& args, const psx::debug::ReplyFunction& out) const;

    psx::gpu::PacketPoolExtent pool;
    bool poolStale = true;
    bool warnedNoPool = false;
    std::uint32_t frame = kNoFrame;
    std::uint64_t preFrameStamps = 0;
    std::array<Span, kMaxSpans> spans{};
    std::uint32_t spanCount = 0;
    std::uint32_t spanOverflow = 0;
    bool spansSorted = true;
    std::uint32_t gteFrame = kNoFrame;
    std::array<GteCount, kMaxGteCounts> gteCounts{};
    std::uint32_t gteCount = 0;
    std::uint32_t gteOverflow = 0;
    std::array<WatchSlot, kMaxWatchSlots> watchSlots{};
    std::uint32_t watchCount = 0;
    std::uint32_t watchWordsUsed = 0;
    std::uint32_t watchRejected = 0;
    std::array<WordRec, kMaxWatchWords> words;
    std::uint32_t fnStatFrame = kNoFrame;
    std::array<FnStat, kMaxFnStats> fnStats{};
    std::uint32_t fnStatCount = 0;
    std::uint32_t fnStatOverflow = 0;
};
