/*
 * Exercises the frame driver on the stub and disc machines. Each test starts the machine, sets the
 * outer loop's step by hand, and compares counters read before and after one host step. The tests
 * cover how many display fields a step covers, the deferred field service and the barrier's
 * serviced flag, and how a frame commits while a movie shows. The last test checks when the frame
 * a step seals counts as a cut.
 */
#include <gtest/gtest.h>

#include "game/execution/guest_calls.h"
#include "psx/hle/gpr.h"
#include "vlm/disc_machine.h"

namespace {

using testsupport::captureLines;
using vlm::OuterStep;
using vlmtest::kMapped;
using vlmtest::StubMachine;

constexpr std::uint32_t kDeferredFieldService = 0x80021028;
constexpr std::uint32_t kFieldCounter = 0x8009FD54;

// Started, with the outer loop at the given step and no guest call pending.
void startAt(StubMachine& m, OuterStep step) {
    // Starts first, then overwrites the outer loop's step, so the next step begins at the chosen
    // one.
    m.start();
    m.driver().calls().outerLoop.step = step;
}

// In resident play one host step counts two fields on the guest's counter, the display field, the
// audio and the word at 0x800A1174. It is logic frame 1 and calls 0x8007B254 once.
TEST(FrameDriver, AResidentFrameCoversTwoFields) {
    StubMachine m;
    startAt(m, OuterStep::residentPlay);
    Core& core = m.core();
    Game& game = *m.game;
    // Snapshots taken before the step, so each expectation is a difference.
    const std::uint32_t counter = core.mem_r32(kFieldCounter);
    const std::uint64_t field = game.timing.displayField().field;
    const std::uint64_t audio = game.spuAudio.fields();
    const auto lines = captureLines("guest", [&] { m.step(); });

    EXPECT_EQ(core.mem_r32(kFieldCounter), counter + 2);
    EXPECT_EQ(game.timing.displayField().field, field + 2) << "one present of two fields";
    EXPECT_EQ(game.spuAudio.fields(), audio + 2);
    EXPECT_EQ(game.timing.logicFrame(), 1u);
    EXPECT_EQ(core.mem_r32(0x800A1174), 2u);
    EXPECT_EQ(vlmtest::callsOf(lines, 0x8007B254).size(), 1u);
    // The frame's own deferred service, then the one the update's barrier of 2 asks for.
    EXPECT_EQ(vlmtest::callsOf(lines, kDeferredFieldService).size(), 2u);
}

TEST(FrameDriver, OutsideSelectionAndPlayAFrameIsOneField) {
    StubMachine m;
    // Ended lies outside selection and play, so one step covers a single field.
    startAt(m, OuterStep::ended);
    const std::uint64_t field = m.game->timing.displayField().field;
    m.step();
    EXPECT_EQ(m.game->timing.displayField().field, field + 1);
}

TEST(FrameDriver, AFieldServedByABarrierIsNotServedAgain) {
    StubMachine m;
    startAt(m, OuterStep::ended);
    // A preset flag means a barrier already served this field. The step skips the deferred service
    // and clears the flag, and the next step serves once again.
    m.session().fieldServiced = true;
    auto lines = captureLines("guest", [&] { m.step(); });
    EXPECT_TRUE(vlmtest::callsOf(lines, kDeferredFieldService).empty());
    EXPECT_FALSE(m.session().fieldServiced);
    lines = captureLines("guest", [&] { m.step(); });
    EXPECT_EQ(vlmtest::callsOf(lines, kDeferredFieldService).size(), 1u);
}

// While a movie shows, its pictures are the display: the frame seals no
// record, yet its fields pass as one present and the fence moves for it.
TEST(FrameDriver, AFrameDuringAMovieCommitsWithoutARecord) {
    // Runs once without a movie and once with one. A disc machine is used so the movie path can
    // open.
    for (const bool movie : {false, true}) {
        vlmtest::DiscMachine m;
        startAt(m, OuterStep::residentPlay);
        Game& game = *m.game;
        if (movie) {
            ASSERT_TRUE(game.fmv.beginPath("\\MOVIES\\SHORT.STR;1"));
        }
        // Gives 0 when nothing is on screen, so a first sealed record still counts as a change.
        const auto sealed = [&]() -> std::uint64_t {
            const psx::present::FrameRecord* record = game.framePresenter.onScreen().current;
            return record != nullptr ? record->number : 0;
        };
        const std::uint64_t field = game.timing.displayField().field;
        const std::uint64_t fence = game.framePresenter.fence();
        const std::uint64_t record = sealed();
        m.step();
        EXPECT_EQ(game.timing.displayField().field, field + 2) << "movie " << movie;
        EXPECT_EQ(game.framePresenter.fence(), fence + 1) << "movie " << movie;
        // The on-screen record number changes only when no movie was playing.
        EXPECT_EQ(sealed() != record, !movie) << "movie " << movie;
    }
}

TEST(FrameCut, ScenesPlacementsAndSettledModeSwitchesAreCuts) {
    StubMachine m;
    startAt(m, OuterStep::ended);
    Core& core = m.core();
    // Steps one frame and asks whether the frame it sealed is a cut.
    const auto cutAfterStep = [&] {
        m.step();
        return vlmtest::runtime().sealedFrameIsCut(core);
    };
    // Writes the travel word and the mode halfword, then calls the camera routine.
    const auto camera = [&](std::uint32_t routine, std::int32_t travel, std::uint16_t mode) {
        core.mem_w32(0x800A1498, static_cast<std::uint32_t>(travel), kMapped);
        core.mem_w16(0x800B2256, mode, kMapped);
        vlm::callGuestToReturn(core, {.site = {routine, 0x8007B254}, .owner = "test"});
    };
    EXPECT_TRUE(cutAfterStep()) << "the first pass";
    EXPECT_FALSE(cutAfterStep());
    core.mem_w32(0x800A1274, 1, kMapped);
    EXPECT_TRUE(cutAfterStep()) << "the area alone changed";

    // Traced: mode 0 is the first mode seen and no cut; mode 1 with travel 5 is no cut; mode 1 at
    // rest is already remembered, so no cut. Mode 0 at rest is the settled switch that cuts.
    camera(0x80068E2C, 0, 0);
    EXPECT_FALSE(cutAfterStep()) << "the first mode seen is no switch";
    camera(0x80068E2C, 5, 1);
    EXPECT_FALSE(cutAfterStep()) << "a mode change while the camera travels";
    camera(0x80068E2C, 0, 1);
    EXPECT_FALSE(cutAfterStep()) << "the changed mode was remembered";
    camera(0x80068E2C, 0, 0);
    EXPECT_TRUE(cutAfterStep());
    camera(0x80065CD0, 0, 0);
    EXPECT_TRUE(cutAfterStep()) << "a camera placement";
}

}  // namespace
