#include <gtest/gtest.h>

#include "game/execution/guest_calls.h"
#include "stub_machine.h"
#include "support/null_runtime.h"

namespace {

using vlmtest::StubMachine;

constexpr std::uint32_t kRoutine = 0x8003FCE8;

TEST(VlmDeathTest, TitleCodeNeedsTheTitlesSession) {
    const std::unique_ptr<Game> game = testsupport::makeGame();
    EXPECT_DEATH(vlm::session(game->core), "Session is absent from the Game");
    const std::unique_ptr<Core> core = testsupport::makeCore();
    EXPECT_DEATH(vlm::session(*core), "Session is absent from the Game");
}

TEST(VlmDeathTest, ARoutineThatWaitsDoesNotReturnWithinItsField) {
    StubMachine m;
    m.script().add(vlmtest::waiting(kRoutine, 1));
    m.session().fieldCallActive = true;
    EXPECT_DEATH(vlm::callGuestToReturn(m.core(), {.site = {kRoutine, 0x8007AABC}, .owner = "waiting test"}),
                 "guest call waiting test at 0x8003FCE8 did not return inside one display field: frame-boundary \\(1 "
                 "turn\\(s\\), [0-9]+ cycles, stopped at 0x");
}

}  // namespace
