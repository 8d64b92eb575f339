#pragma once

// The fixture title's 30 fps variant (guest/fixture_title_30.c) as a title
// runtime: its draw section, a linear track (the sprite's position) and an
// angle track (its turn) under a replay frame, handed out through a source
// that notes every in-between it assembled. Header only, for the binaries
// that run the variant through a title session under Xvfb.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <utility>

#include "psx/core/Core.h"
#include "psx/game/Crt0Boot.h"
#include "psx/game/FrameDriver.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "psx/hle/StockVSync.h"
#include "psx/present/motion/MotionTrack.h"
#include "psx/present/redraw/GuestRedraw.h"
#include "psx/present/replay/InBetweenSource.h"
#include "psx/present/replay/ReplayFrame.h"
#include "psx/present/replay/ReplaySection.h"
#include "support/fixture_runtime.h"

namespace fixture30 {

using psx::present::FrameRecord;
using psx::present::Motion;

// The variant shares the fixture's start-up code and its entry; its work areas are fixed.
inline constexpr std::uint32_t kEntry = testsupport::kFixtureTitle.entry;
inline constexpr std::uint32_t kDrawEntry = 0x80100000;
inline constexpr std::uint32_t kActor = 0x80100100;
inline constexpr std::uint32_t kAngle = 0x80100200;
inline constexpr std::uint32_t kNode = 0x80100300;

// The variant's motion as its guest writes it: frame k draws at x 20 + 10k with angle 0xF00 + 0x40k.
inline constexpr std::int32_t kFirstX = 20;
inline constexpr std::int32_t kStepX = 10;
inline constexpr std::int32_t kBaseY = 40;
inline constexpr std::uint32_t kFirstAngle = 0xF00;
inline constexpr std::uint32_t kStepAngle = 0x40;
inline constexpr std::uint32_t kTurn = 0x1000;

inline constexpr psx::host::TitleIdentity kVariant{
    .displayName = "Fixture 30",
    .serial = "TEST_000.30",
    .slug = "fixture30",
    .sha256 = {},
    .entry = kEntry,
    .bootFile = "TEST_000.30",
};

// The variant's draw section: its guest routine builds the one-sprite chain from the actor record.
struct DrawSection final : psx::present::ReplaySection {
    std::optional<std::uint32_t> draw(Core& core, psx::present::GuestRedraw& redraw) const override {
        if (!redraw.run(core.mem_r32(kDrawEntry))) {
            return std::nullopt;
        }
        return core.gpr(2);
    }
    bool linked(std::uint32_t link) const override { return psx::gpu::ramOffset(link) == psx::gpu::ramOffset(kNode); }
};

inline constexpr psx::present::MotionField kPosition[] = {{0, Motion::linear}, {4, Motion::linear}};
inline constexpr psx::present::MotionField kSpin[] = {{0, Motion::angles12}};

inline constexpr psx::present::MotionTrack kTracks[] = {
    {.name = "actor", .address = kActor, .fields = kPosition, .fieldCount = 2, .count = 1},
    {.name = "turn", .address = kAngle, .fields = kSpin, .fieldCount = 1, .count = 1},
};

struct Sprite {
    std::int32_t x = 0;
    std::int32_t y = 0;
};

std::optional<Sprite> spriteOf(const FrameRecord& record) {
    for (const psx::present::RecordEntry& entry : record.entries) {
        const auto* primitive = std::get_if<psx::present::DrawPrimitive>(&entry);
        if (primitive != nullptr && primitive->kind == psx::present::PrimitiveKind::sprite) {
            return Sprite{primitive->vertices[0].x, primitive->vertices[0].y};
        }
    }
    return std::nullopt;
}

// The replay frame as the presenter asks it, noting every in-between it
// assembled beside the two drawn records it lies between.
struct WatchedReplay final : psx::present::InBetweenSource {
    struct Shown {
        std::optional<Sprite> earlier;
        std::optional<Sprite> later;
        std::optional<Sprite> between;
    };

    explicit WatchedReplay(psx::present::ReplayFrame& frame) : frame(frame) {}

    void sealed(Core& core, std::uint64_t record, bool drawing) override { frame.sealed(core, record, drawing); }
    bool replays(std::uint64_t record) const override { return frame.replays(record); }
    bool covers(const Interval& interval) const override { return frame.covers(interval); }
    const FrameRecord* at(const FrameRecord& later, const FrameRecord& earlier, int pos,
                          std::span<const std::uint16_t> vram) override {
        const FrameRecord* inBetween = frame.at(later, earlier, pos, vram);
        if (inBetween != nullptr) {
            shown[{later.number, pos}] = {spriteOf(earlier), spriteOf(later), spriteOf(*inBetween)};
        }
        return inBetween;
    }
    void forget() override { frame.forget(); }

    psx::present::ReplayFrame& frame;
    std::map<std::pair<std::uint64_t, int>, Shown> shown;
};

// The fixture's runtime drawing every second field: before each draw after
// the first it lets the replay frame sample the motion and re-run the section.
class Fixture30Runtime final : public psx::game::GameRuntime {
public:
    void registerOverrides(Game& game) override { vsync.bind(game.platformHle); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{kEntry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<testsupport::FixtureDriver>(0, [this](Core& core) { frame.beforeDraw(core); });
    }
    psx::state::NativeStatePort* nativeState(Core& core) const override { return testsupport::FixtureDriver::of(core); }
    bool interpolates() const override { return true; }
    psx::present::InBetweenSource* replayFrame(Core&) override { return &watched; }
    void reportRun(Core&) const override { frame.report(); }
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }

    DrawSection section;
    psx::present::ReplayFrame frame{section, kTracks, {}, nullptr};
    WatchedReplay watched{frame};

private:
    psx::hle::StockVSync vsync{.routine = testsupport::kFixtureVSync};
    psx::game::TitleDebugMenu menu;
};

}  // namespace fixture30
