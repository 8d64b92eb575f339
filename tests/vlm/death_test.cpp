/*
 * Death tests for the title's runtime checks. Each test puts the stub machine into a state that
 * should not occur and expects the process to abort with a given message. They cover a missing
 * session, a guest call that waits past its display field, field barriers, pad decoding, the
 * first-presentation override and the outer loop's playback phase. EXPECT_DEATH runs its statement
 * in a child process, so nothing the dying statement changes carries into the next statement of
 * the same test.
 */
#include <gtest/gtest.h>

#include "game/boot/LevelStartPresentation.h"
#include "game/execution/guest_calls.h"
#include "game/frame/CoreFrameBoundary.h"
#include "game/input/PadOwner.h"
#include "support/null_runtime.h"
#include "vlm/stub_machine.h"

namespace {

using vlmtest::kMapped;
using vlmtest::StubMachine;

constexpr std::uint32_t kRoutine = 0x8003FCE8;

TEST(VlmDeathTest, TitleCodeNeedsTheTitlesSession) {
    // A game from makeGame and a bare core both lack the title's session, so the lookup aborts for
    // each.
    const std::unique_ptr<Game> game = testsupport::makeGame();
    EXPECT_DEATH(vlm::session(game->core), "Session is absent from the Game");
    const std::unique_ptr<Core> core = testsupport::makeCore();
    EXPECT_DEATH(vlm::session(*core), "Session is absent from the Game");
}

TEST(VlmDeathTest, ARoutineThatWaitsDoesNotReturnWithinItsField) {
    StubMachine m;
    // The scripted routine waits one field. fieldCallActive marks that the call must return within
    // the current field, so the wait aborts with the turn and cycle count.
    m.script().add(vlmtest::waiting(kRoutine, 1));
    m.session().fieldCallActive = true;
    EXPECT_DEATH(vlm::callGuestToReturn(m.core(), {.site = {kRoutine, 0x8007AABC}, .owner = "waiting test"}),
                 "guest call waiting test at 0x8003FCE8 did not return inside one display field: frame-boundary \\(1 "
                 "turn\\(s\\), [0-9]+ cycles, stopped at 0x");
}

// Calls the routine with one argument, returning through the same fixed site for every test.
std::uint32_t callRoutine(Core& core, std::uint32_t routine, std::uint32_t a0 = 0) {
    const std::array<std::uint32_t, 1> arguments{a0};
    return vlm::callGuestToReturn(core, {.site = {routine, 0x8007A9E8}, .arguments = arguments, .owner = "test"});
}

TEST(VlmDeathTest, ABarrierWithinAFieldMayNotAskForMoreThanWasSupplied) {
    StubMachine m;
    m.core().mem_w32(0x800A1174, 7, kMapped);
    // Asking the barrier for 5 fields exceeds the 4 the message reports as supplied, given the
    // word seeded above.
    EXPECT_DEATH(callRoutine(m.core(), 0x8003FA68, 5),
                 "field barrier requested 5 fields after the native owner supplied only 4");
}

TEST(VlmDeathTest, TheDeferredFieldServiceMustAcknowledge) {
    StubMachine m;
    // The script replaces the deferred service at 0x80021028 with a store to 0x800A10F8. After
    // that, neither the barrier nor the outer loop's later step sees the acknowledgement it waits
    // for.
    m.script().add(vlmtest::storing(0x80021028, 0x800A10F8, 1, 4));
    EXPECT_DEATH(callRoutine(m.core(), 0x8003FA68, 0),
                 "native field barrier did not receive deferred-display acknowledgement");
    m.start();
    m.driver().calls().outerLoop.step = vlm::OuterStep::ended;
    EXPECT_DEATH(m.step(), "deferred field service 0x80021028 did not acknowledge request 0x800A10F8");
}

TEST(VlmDeathTest, OnlyDigitalPadsAreDecoded) {
    StubMachine m;
    vlm::PadOwner::initialize(m.core());
    // The check reports the high nibble of the kind byte, 0x53 masked to 0x50, which is not the
    // digital kind.
    m.core().mem_w8(0x800CF8A0, 0, kMapped);
    m.core().mem_w8(0x800CF8A1, 0x53, kMapped);
    EXPECT_DEATH(vlm::PadOwner::decode(m.core()),
                 "native pad producer emitted unsupported packet kind 0x50 at 0x800CF8A1");
}

TEST(VlmDeathTest, TheFirstPresentationOverrideNeverFiresInNormalPlay) {
    StubMachine m;
    vlm::LevelStartPresentation::arm(m.core(), 1);
    // Demo mode 0 at the word the override reads means normal play, where an installed override
    // must not fire.
    m.core().mem_w32(0x800A120C, 0, kMapped);
    EXPECT_DEATH(callRoutine(m.core(), 0x8007C278),
                 "the level start's first-presentation override fired with demo mode 0");
}

TEST(VlmDeathTest, TheOuterLoopRefusesWhatTheGameCannotHaveLeft) {
    StubMachine m;
    m.start();
    m.script().clear();
    vlm::FrameCallState& calls = m.driver().calls();
    // The boundary is built on the running driver's call state and draw replay, so its checks read
    // live guest memory.
    vlm::CoreFrameBoundary boundary(m.core(), calls, m.driver().drawReplay());
    // 5 is outside the playback phases the boundary accepts, so selecting a level aborts.
    m.core().mem_w32(0x800A14D8, 5, kMapped);
    EXPECT_DEATH(boundary.selectPlaybackLevel(), "invalid playback phase 5 at 0x800A14D8");
    // A play loop that returns instead of waiting for its first field.
    EXPECT_DEATH(calls.preparation.step(m.core(), 3, 0),
                 "resident play-loop entry left the guest loop without waiting at its field barrier");
}

}  // namespace
