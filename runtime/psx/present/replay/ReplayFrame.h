#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "psx/gpu/capture/Gp0DrawState.h"
#include "psx/gpu/capture/GtePlace.h"
#include "psx/present/motion/MotionSet.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/record/RecordWindows.h"
#include "psx/present/replay/CycledRows.h"
#include "psx/present/replay/InBetweenSource.h"
#include "psx/present/replay/RecordCluts.h"
#include "psx/present/replay/ReplaySection.h"

class Core;

namespace psx::present {

class PaletteCycles;

// Makes the in-between frames of a title that draws at 30 or 20 frames per
// second: at each draw it samples what moves, re-runs the draw section in a
// sandbox at every in-between position with the motion blended, and captures
// the packets each re-run links; the captures are filed under the record
// sealed next, and an in-between record is assembled from them on demand.
class ReplayFrame final : public InBetweenSource {
public:
    // A chain the title's drawing relinked during a re-run, and the packets captured from it.
    struct Relinked {
        std::uint32_t head = 0;
        std::uint64_t first = 0;
        std::uint64_t end = 0;
    };

    // What one re-run at t produced.
    struct Capture {
        std::vector<psx::gpu::CapturedPacket> packets;
        std::vector<std::uint32_t> words;
        std::vector<std::optional<psx::gpu::GtePlace>> places;
        RecordWindows windows{};
        std::vector<std::uint32_t> uiPackets;                        // sorted
        std::vector<std::pair<std::uint32_t, std::uint8_t>> glyphs;  // sorted by packet address
        std::uint64_t mainPackets = 0;  // how many of `packets` are the section's own chain
        std::vector<Relinked> relinked;
    };

    // The captures of one interval, filed under the record sealed after it.
    struct Set {
        std::optional<std::uint64_t> record;
        std::optional<std::uint64_t> previous;  // only when the interval was captured
        std::int32_t fields = 0;                // 0 when nothing was captured
        bool drew = false;
        std::vector<Capture> captures;  // one per in-between position
        CycledRows rows;
    };

    // An interval under capture.
    struct Run : Set {
        bool captured = false;
        std::optional<std::uint32_t> drawEntryField;
    };

    ReplayFrame(const ReplaySection& section, std::span<const MotionTrack> tracks,
                std::span<MotionSource* const> sources, const PaletteCycles* cycles);

    void beforeDraw(Core& core);
    void relink(std::uint32_t head);

    void sealed(Core& core, std::uint64_t record, bool drawing) override;
    bool replays(std::uint64_t record) const override;
    bool covers(const Interval& interval) const override;
    const Set* setFor(std::uint64_t record) const;
    const FrameRecord* at(const FrameRecord& later, const FrameRecord& earlier, int pos,
                          std::span<const std::uint16_t> vram) override;
    void forget() override;
    void report() const;

    // The t of the re-run under way; empty outside a re-run.
    std::optional<float> replaying() const { return replaying_; }

private:
    static constexpr std::size_t kRing = 3;
    static constexpr int kMaxFields = 4;

    struct Assembled {
        std::uint64_t record = 0;
        bool valid = false;
    };

    // The motion sampled so far and the interval under capture: the next draw starts a new pairing.
    void forgetSamples();
    bool replay(Core& core, float t, Capture& capture);
    void captureUi(Core& core, Capture& capture) const;
    bool assemble(const FrameRecord& later, const FrameRecord& earlier, int pos, const Set& set,
                  std::span<const std::uint16_t> vram, FrameRecord& out);
    bool spliceRun(const FrameRecord& later, const ChainRun& run, const Capture& capture, std::uint64_t first,
                   std::uint64_t end, int pos);
    bool resolvePalettes(const FrameRecord& later, FrameRecord& out, int pos, std::span<const std::uint16_t> vram);
    void markLayers(FrameRecord& out, const Capture& capture) const;

    const ReplaySection& section_;
    MotionSet motion_;
    const PaletteCycles* cycles_;
    std::optional<std::uint32_t> lastDrawField_;
    std::optional<float> replaying_;
    std::vector<std::uint32_t> relinked_;
    Run current_;
    Run waiting_;
    std::optional<std::uint64_t> lastSealed_;
    std::array<Set, kRing> sets_;
    std::uint64_t nextSet_ = 0;
    std::array<FrameRecord, kRing> inBetweens_;
    std::array<Assembled, kRing> assembled_{};
    std::array<bool, kRing> failed_{};
    RecordCluts cluts_;
    std::vector<RecordEntry> decoded_;
    std::vector<ChainSplice> splices_;
    std::vector<std::uint64_t> starts_;
    std::uint64_t intervalsReplayed_ = 0;
    std::uint64_t refused_ = 0;
    std::string refusal_;  // why the last replay was refused
    std::uint64_t inBetweensCaptured_ = 0;
    std::uint64_t shown_ = 0;
    std::uint64_t held_ = 0;
};

}  // namespace psx::present
