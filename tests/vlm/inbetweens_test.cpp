// The stub title played through a title session on the record path with 60
// fps in-betweens, as its disc runs (its call trace on): the title's draw
// replay re-runs its draw section at the middle of every two-field logic
// frame, and the presenter shows the player's sprite halfway along each of
// its 10-column steps.
#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "game/runtime/Runtime.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "psx/present/record/FrameRecord.h"
#include "psx/present/replay/InBetweenSource.h"
#include "support/available_title.h"
#include "support/guest_program.h"
#include "support/log_capture.h"
#include "support/process_objects.h"
#include "vlm/stub_machine.h"
#include "vlm_stub_identity.h"

namespace {

using psx::present::FrameRecord;

constexpr std::int32_t kPlayerStep = 10;

// The first sprite of a record: the stub links the player's first.
std::optional<std::int32_t> playerColumn(const FrameRecord& record) {
    for (const psx::present::RecordEntry& entry : record.entries) {
        const auto* primitive = std::get_if<psx::present::DrawPrimitive>(&entry);
        if (primitive != nullptr && primitive->kind == psx::present::PrimitiveKind::sprite) {
            return primitive->vertices[0].x;
        }
    }
    return std::nullopt;
}

// The title's replay frame as the presenter asks it, noting the player's
// column in every in-between it assembled and in the two records around it.
struct WatchedReplay final : psx::present::InBetweenSource {
    struct Shown {
        std::optional<std::int32_t> earlier;
        std::optional<std::int32_t> later;
        std::optional<std::int32_t> between;
    };

    void sealed(Core& core, std::uint64_t record, bool drawing) override { frame->sealed(core, record, drawing); }
    bool replays(std::uint64_t record) const override { return frame->replays(record); }
    bool covers(const Interval& interval) const override { return frame->covers(interval); }
    const FrameRecord* at(const FrameRecord& later, const FrameRecord& earlier, int pos,
                          std::span<const std::uint16_t> vram) override {
        const FrameRecord* inBetween = frame->at(later, earlier, pos, vram);
        if (inBetween != nullptr) {
            shown[{later.number, pos}] = {playerColumn(earlier), playerColumn(later), playerColumn(*inBetween)};
        }
        return inBetween;
    }
    void forget() override { frame->forget(); }

    psx::present::InBetweenSource* frame = nullptr;
    std::map<std::pair<std::uint64_t, int>, Shown> shown;
};

// The title's runtime, its replay frame handed out through the watch.
class WatchedTitle final : public psx::game::GameRuntime {
public:
    psx::cpu::PsxExeLoad admitExecutable(Core& core, std::span<const std::uint8_t> exe) override {
        return title.admitExecutable(core, exe);
    }
    void startProgram(Core& core) override { title.startProgram(core); }
    void registerOverrides(Game& game) override { title.registerOverrides(game); }
    std::unique_ptr<psx::game::TitleSessionState> createSession(Game& game) override {
        return title.createSession(game);
    }
    std::unique_ptr<psx::game::FrameDriver> createFrameDriver(Game& game) override {
        return title.createFrameDriver(game);
    }
    void deliverPad(Core& core, const psx::input::PadDelivery& delivery) override { title.deliverPad(core, delivery); }
    std::optional<psx::gpu::PacketPoolExtent> packetPool(Core& core) const override { return title.packetPool(core); }
    bool interpolates() const override { return title.interpolates(); }
    psx::present::InBetweenSource* replayFrame(Core& core) override {
        watched.frame = title.replayFrame(core);
        return watched.frame != nullptr ? &watched : nullptr;
    }
    bool sealedFrameIsCut(Core& core) const override { return title.sealedFrameIsCut(core); }
    const psx::present::GuestWidescreenProjection* guestWidescreenProjection() const override {
        return title.guestWidescreenProjection();
    }
    const psx::game::TitleDebugMenu& debugMenu() const override { return title.debugMenu(); }
    int inputPhase(Core& core) const override { return title.inputPhase(core); }
    psx::state::NativeStatePort* nativeState(Core& core) const override { return title.nativeState(core); }
    void reportRun(Core& core) const override { title.reportRun(core); }
    const psx::game::HostIdentity* hostIdentity() const override { return title.hostIdentity(); }

    vlm::Runtime title;
    WatchedReplay watched;
};

TEST(StubInBetweens, EachInBetweenShowsThePlayerHalfwayAlongItsStep) {
    constexpr std::uint64_t kSteps = 40;
    auto* runtime = new WatchedTitle;
    const psx::host::TitleIdentity& identity = vlmstub::kStubTitle;
    psx::host::SingleTitleCatalog catalog{identity, "scratch/bin", std::unique_ptr<WatchedTitle>(runtime)};
    const psx::host::TitleAvailability availability =
        testsupport::availableTitle(identity, identity.bootFile, "vlm_stub");
    testsupport::ProcessObjects process;
    process.budget.limit = kSteps;
    auto session = std::make_unique<psx::host::TitleSession>(
        catalog, availability, psx::host::TitleSession::Role::mainWindow, false, process.services);
    ASSERT_TRUE(session->boot());
    Core& core = session->core();
    core.game->mods.fps60 = 1;  // as the settings' "fps60" turns it on
    core.game->mods.ires = 1;   // lavapipe draws slowly: the smallest internal scale
    // The finishing step draws the mode a second time, which must not replay.
    vlmtest::Script script(core);
    script.add({.routine = 0x8002DC2C, .calls = 0x80046A88});
    for (std::uint64_t i = 0; i < kSteps && session->end() == psx::host::TitleSession::EndReason::none; ++i) {
        session->step();
    }
    ASSERT_EQ(session->steps(), kSteps);

    const auto& shown = runtime->watched.shown;
    EXPECT_GT(shown.size(), 20u) << "resident play draws every two fields";
    for (const auto& [key, present] : shown) {
        SCOPED_TRACE(::testing::Message() << "record " << key.first << " at " << key.second);
        ASSERT_TRUE(present.earlier && present.later && present.between);
        EXPECT_EQ(key.second, 1) << "one field into a two-field interval";
        EXPECT_EQ(*present.later, *present.earlier + kPlayerStep);
        EXPECT_EQ(*present.between, *present.earlier + kPlayerStep / 2);
    }

    testsupport::LogCapture log;
    session.reset();
    // The last interval replayed is shown after the run's last step.
    const std::size_t replayed = shown.size() + 1;
    EXPECT_TRUE(
        log.contains(fmt::format("[replay] run-end: {0} interval(s) replayed ({0} in-between(s)), 0 refused by "
                                 "the section; {1} in-between(s) shown, 0 held at assembly",
                                 replayed, shown.size())));
    EXPECT_TRUE(log.contains(fmt::format("[motion] run-end: player: 0 of {} record draw(s) unpaired", replayed)));
    // The presenter counts the frames it had a record to go from: on the
    // stand-in each of them was replayed.
    EXPECT_TRUE(log.contains(fmt::format("[playcheck] records: presents={} in_betweens={} ", kSteps, shown.size())))
        << ::testing::PrintToString(log.lines());
}

}  // namespace
