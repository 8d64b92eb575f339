/*
 * Checks the resident widescreen cull on a stub machine, with the picture plan latched directly
 * through latchWidth. With a picture no wider than native, the cull stays inactive, its drawn
 * columns stay 0 to 512, and both guest routines see the arguments they were called with. With a
 * wider picture, the cull turns active, its columns grow by the draw margin on each side, and both
 * routines reach the stub with some arguments rewritten. cullAndPublish makes the calls, and
 * callsOf picks each routine's logged line out of the captured guest output.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/execution/guest_calls.h"
#include "game/widescreen/ResidentWidescreenCull.h"
#include "support/null_runtime.h"
#include "vlm/stub_machine.h"

namespace {

using vlm::ResidentWidescreenCull;
using vlmtest::StubMachine;
using Columns = ResidentWidescreenCull::Columns;

constexpr std::uint32_t kObjectCull = 0x80027AF0;
constexpr std::uint32_t kScreenRectPublisher = 0x80010000;

// The two routines' traced calls, each entered with a0 = 1, a1 = 2, a2 = 3 (a3 is left as it was).
std::vector<std::string> cullAndPublish(StubMachine& m) {
    const std::array<std::uint32_t, 3> arguments{1, 2, 3};
    return testsupport::captureLines("guest", [&] {
        // Each routine is run to its return with a0..a2 set to 1, 2, 3, so any argument that
        // differs in the logged line was changed on the way to the stub.
        for (const std::uint32_t routine : {kObjectCull, kScreenRectPublisher}) {
            vlm::callGuestToReturn(m.core(),
                                   {.site = {routine, 0x8007B254}, .arguments = arguments, .owner = "widescreen test"});
        }
    });
}

void latchWidth(StubMachine& m, std::int32_t wide, std::int32_t margin) {
    psx::present::GuestProjectionPlan& plan = m.game->guestPresentation.plan;
    plan.native = {320, 240};
    plan.wideNative = {wide, 240};
    plan.drawMargin = margin;
}

TEST(ResidentWidescreenCull, NarrowPicturesCullToTheConsolesScreen) {
    // A bare core with no plan latched is also inactive and reports the full 0 to 512 columns.
    const std::unique_ptr<Core> bare = testsupport::makeCore();
    EXPECT_FALSE(ResidentWidescreenCull::active(*bare));
    EXPECT_EQ(ResidentWidescreenCull::drawnColumns(*bare), (Columns{0, 512}));

    StubMachine m;
    // The wide width equals the native 320, so the 64-column margin plays no part.
    latchWidth(m, 320, 64);
    EXPECT_FALSE(ResidentWidescreenCull::active(m.core())) << "as wide as the native picture";
    EXPECT_EQ(ResidentWidescreenCull::drawnColumns(m.core()), (Columns{0, 512}));
    const auto lines = cullAndPublish(m);
    ASSERT_EQ(vlmtest::callsOf(lines, kObjectCull).size(), 1u);
    // The 18 characters cover the address and the first three arguments, leaving a3 unchecked.
    EXPECT_EQ(vlmtest::callsOf(lines, kObjectCull).front().substr(0, 18), "80027AF0(1, 2, 3, ");
    ASSERT_EQ(vlmtest::callsOf(lines, kScreenRectPublisher).size(), 1u);
    EXPECT_EQ(vlmtest::callsOf(lines, kScreenRectPublisher).front().substr(0, 18), "80010000(1, 2, 3, ");
}

TEST(ResidentWidescreenCull, WidePicturesWidenTheCullAndTheScreenRectangle) {
    StubMachine m;
    latchWidth(m, 426, 64);
    EXPECT_TRUE(ResidentWidescreenCull::active(m.core()));
    // 426 is wider than 320, so the cull is active, and its columns are 0 - 64 = -64 to 512 + 64 =
    // 576.
    EXPECT_EQ(ResidentWidescreenCull::drawnColumns(m.core()), (Columns{-64, 576}));
    const auto lines = cullAndPublish(m);
    ASSERT_EQ(vlmtest::callsOf(lines, kObjectCull).size(), 1u);
    // In the cull's line a0 stays 1 while a1 and a2 are replaced. In the publisher's line a0 and
    // a1 are replaced while a2 stays 3.
    EXPECT_EQ(vlmtest::callsOf(lines, kObjectCull).front().substr(0, 28), "80027AF0(1, FFFF8000, 7FFF, ");
    ASSERT_EQ(vlmtest::callsOf(lines, kScreenRectPublisher).size(), 1u);
    EXPECT_EQ(vlmtest::callsOf(lines, kScreenRectPublisher).front().substr(0, 28), "80010000(FFFFF000, 1000, 3, ");
}

}  // namespace
