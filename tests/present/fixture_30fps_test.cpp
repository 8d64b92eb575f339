// The fixture title's 30 fps variant (guest/fixture_title_30.c) run through
// the title session on the record path with 60 fps in-betweens: its runtime
// hands out a replay frame over the variant's draw section with a linear
// track (the sprite's position) and an angle track (its turn), so the frame
// presenter asks for an in-between at every other field and the renderer
// draws it.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "fixture_30.h"
#include "psx/host/SingleTitleCatalog.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleSession.h"
#include "support/available_title.h"
#include "support/guest_program.h"
#include "support/log_capture.h"
#include "support/process_objects.h"

namespace {

using namespace fixture30;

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
    const psx::host::TitleAvailability availability =
        testsupport::availableTitle(kVariant, "TEST_000.30", "fixture_title_30");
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
