// The fixture title's 30 fps variant (guest/fixture_title_30.c) run through
// the title session on the record path with 60 fps in-betweens: its runtime
// hands out a replay frame over the variant's draw section with a linear
// track (the sprite's position) and an angle track (its turn), so the frame
// presenter asks for an in-between at every other field and the renderer
// draws it.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "psx/core/Core.h"
#include "psx/game/Crt0Boot.h"
#include "psx/game/FrameDriver.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"
#include "psx/gpu/ordering/ordering_table.h"
#include "psx/hle/StockVSync.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "psx/present/motion/MotionTrack.h"
#include "psx/present/redraw/GuestRedraw.h"
#include "psx/present/replay/InBetweenSource.h"
#include "psx/present/replay/ReplayFrame.h"
#include "psx/present/replay/ReplaySection.h"
#include "support/fixture_runtime.h"
#include "support/guest_program.h"
#include "support/log_capture.h"
#include "support/process_objects.h"

namespace {

using psx::present::FrameRecord;
using psx::present::Motion;

// The variant shares the fixture's start-up code and its entry; its work areas are fixed.
constexpr std::uint32_t kEntry = testsupport::kFixtureTitle.entry;
constexpr std::uint32_t kDrawEntry = 0x80100000;
constexpr std::uint32_t kActor = 0x80100100;
constexpr std::uint32_t kAngle = 0x80100200;
constexpr std::uint32_t kNode = 0x80100300;

// The variant's motion as its guest writes it: frame k draws at x 20 + 10k with angle 0xF00 + 0x40k.
constexpr std::int32_t kFirstX = 20;
constexpr std::int32_t kStepX = 10;
constexpr std::int32_t kBaseY = 40;
constexpr std::uint32_t kFirstAngle = 0xF00;
constexpr std::uint32_t kStepAngle = 0x40;
constexpr std::uint32_t kTurn = 0x1000;

constexpr psx::host::TitleIdentity kVariant{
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

constexpr psx::present::MotionField kPosition[] = {{0, Motion::linear}, {4, Motion::linear}};
constexpr psx::present::MotionField kSpin[] = {{0, Motion::angles12}};

constexpr psx::present::MotionTrack kTracks[] = {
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
        if (primitive != nullptr && primitive->primitiveKind() == psx::present::PrimitiveKind::sprite) {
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
    void registerOverrides(Game& game) override { vsync.bind(game); }
    void startProgram(Core& core) override { psx::game::Crt0Boot{kEntry}.run(core); }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game&) override {
        return std::make_unique<testsupport::FixtureDriver>(0, [this](Core& core) { frame.beforeDraw(core); });
    }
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

// The in-between of frames k and k + 1: halfway along the line, and half a step round the turn the short way.
Sprite halfway(const Sprite& earlier) {
    const auto k = static_cast<std::uint32_t>((earlier.x - kFirstX) / kStepX);
    const std::uint32_t angle = (kFirstAngle + kStepAngle * k + kStepAngle / 2) % kTurn;
    return {earlier.x + kStepX / 2, kBaseY + static_cast<std::int32_t>(angle >> 5)};
}

TEST(Fixture30Fps, EachInBetweenPresentShowsTheSpriteHalfwayAndTheRunEndCountsTheIntervals) {
    constexpr std::uint64_t kSteps = 12;
    auto* runtime = new Fixture30Runtime;
    psx::host::SingleTitleCatalog catalog{kVariant, "scratch/bin", std::unique_ptr<Fixture30Runtime>(runtime)};
    const psx::host::TitleAvailability availability{
        .identity = &kVariant,
        .executable = "TEST_000.30",
        .bytes = testsupport::guestExecutable("fixture_title_30"),
        .state = psx::host::AvailabilityState::available,
        .reason = {},
    };
    testsupport::ProcessObjects process;
    process.budget.limit = kSteps;
    auto session = std::make_unique<psx::host::TitleSession>(
        catalog, availability, psx::host::TitleSession::Role::mainWindow, false, process.services);
    ASSERT_TRUE(session->boot());
    session->core().game->mods.fps60 = 1;  // as the settings' "fps60" turns it on for a title that interpolates
    for (std::uint64_t i = 0; i < kSteps && session->end() == psx::host::TitleSession::EndReason::none; ++i) {
        session->step();
    }
    ASSERT_EQ(session->steps(), kSteps);

    // The first draw has nothing before it and the second only its own sample: every later one is an interval.
    const std::uint64_t intervals = kSteps - 2;
    const auto& shown = runtime->watched.shown;
    EXPECT_EQ(shown.size(), intervals);
    bool wrapped = false;
    for (const auto& [key, present] : shown) {
        SCOPED_TRACE(::testing::Message() << "record " << key.first << " at " << key.second);
        ASSERT_TRUE(present.earlier && present.later && present.between);
        EXPECT_EQ(key.second, 1) << "one field into a two-field interval";
        EXPECT_EQ(present.later->x, present.earlier->x + kStepX);
        const Sprite expected = halfway(*present.earlier);
        EXPECT_EQ(present.between->x, expected.x);
        EXPECT_EQ(present.between->y, expected.y);
        wrapped = wrapped || present.later->y < present.earlier->y;
    }
    EXPECT_TRUE(wrapped) << "the turn passes a full circle within the run";

    testsupport::LogCapture log;
    session.reset();
    EXPECT_TRUE(
        log.contains(fmt::format("[replay] run-end: {0} interval(s) replayed ({0} in-between(s)), 0 refused by "
                                 "the section; {0} in-between(s) shown, 0 held at assembly",
                                 intervals)));
}

}  // namespace
