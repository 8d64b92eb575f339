/*
 * Tests the native boot of the guest's main routine and the level-start presentation override on
 * the stub machine. Each test checks guest registers, memory words and the calls logged on the
 * "guest" channel. The main-prefix test runs Crt0Boot first, seeds the registers main saves, and
 * checks where initialize spills them relative to the incoming stack pointer. The override tests
 * check which demo modes force the loading card, and that a repeated arm keeps one installed
 * override that a later arm can remove.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "game/boot/GuestMainBoot.h"
#include "game/boot/LevelStartPresentation.h"
#include "game/execution/guest_calls.h"
#include "game/runtime/TitleData.h"
#include "psx/game/Crt0Boot.h"
#include "psx/hle/gpr.h"
#include "vlm/stub_machine.h"

namespace {

using namespace psx::hle::gpr;
using testing::StartsWith;
using testsupport::captureLines;
using vlm::LevelStartPresentation;
using vlmtest::kMapped;
using vlmtest::StubMachine;

TEST(GuestMainBoot, MainsPrefixRunsNativelyOnMainsOwnStackFrame) {
    StubMachine m;
    Core& core = m.core();
    // Crt0Boot sets up the stack pointer that main's prefix then grows by a frame.
    psx::game::Crt0Boot{vlm::kTitleIdentity.entry}.run(core);
    const std::uint32_t sp = core.gpr(kSp);
    // Distinct marker values, so each saved slot can be matched to the register it came from.
    core.gpr(kRa) = 0x11111111;
    core.gpr(17) = 0x22222222;
    core.gpr(kS0) = 0x33333333;
    const auto lines = captureLines("guest", [&] { vlm::GuestMainBoot::initialize(core); });

    // A 48-byte frame: sp-8, sp-12 and sp-16 from the old pointer are offsets 40, 36 and 32 of the
    // new frame, holding ra, register 17 and s0.
    EXPECT_EQ(core.gpr(kSp), sp - 48);
    EXPECT_EQ(core.mem_r32(sp - 8), 0x11111111u);
    EXPECT_EQ(core.mem_r32(sp - 12), 0x22222222u);
    EXPECT_EQ(core.mem_r32(sp - 16), 0x33333333u);
    EXPECT_EQ(core.gpr(kS0), 0x800C1610u);
    EXPECT_EQ(core.mem_r32(0x800C166C), 0xFFFFFFE2u) << "the boot countdown";
    EXPECT_EQ(core.mem_r32(0x800A1430), static_cast<std::uint32_t>(-60));
    EXPECT_EQ(core.mem_r8(0x800C160D), 8u);
    EXPECT_THAT(vlmtest::callsOf(lines, 0x80082D58), testing::ElementsAre(StartsWith("80082D58(0, 0,")));
    EXPECT_EQ(vlmtest::callsOf(lines, 0x8003A780).size(), 1u);
    EXPECT_EQ(core.mem_r32(0x800A1468), 0x801DD21Cu) << "the graphics set-up ran natively";
    EXPECT_TRUE(testsupport::anyLineContains(
        lines,
        "[vlm-boot] guest main 0x8007A9E8 synchronous prefix returned; finite FrameDriver boot owns overlay "
        "initialization and the outer loop"));
}

TEST(GuestMainBoot, OverlayInitializationPassesMainsStateToTheGame) {
    StubMachine m;
    // The machine is started first, so the arguments checked below come from the state the start
    // left in the guest.
    m.start();
    const auto lines = captureLines("guest", [&] { vlm::GuestMainBoot::finishOverlayInitialization(m.core()); });
    EXPECT_THAT(vlmtest::callsOf(lines, 0x8003FCE8), testing::ElementsAre(StartsWith("8003FCE8(0, 0,")));
    EXPECT_THAT(vlmtest::callsOf(lines, 0x8003FCB8), testing::ElementsAre(StartsWith("8003FCB8(1, 0,")));
    EXPECT_THAT(vlmtest::callsOf(lines, 0x80073018), testing::ElementsAre(StartsWith("80073018(8, 8,")));
    EXPECT_TRUE(testsupport::anyLineContains(
        lines, "[vlm-boot] finite FrameDriver completed guest main's overlay initialization"));
}

TEST(LevelStartPresentation, OnlyPlaybackModesOtherThan123ForceTheLoadingCard) {
    // Only 0 and 123 leave the card alone; negatives and the neighbour 122 still force it.
    for (const auto& [mode, forces] : {std::pair{0, false}, {123, false}, {1, true}, {-1, true}, {122, true}}) {
        EXPECT_EQ(LevelStartPresentation::demoGuardForcesLoadingCard(mode), forces) << mode;
    }
}

TEST(LevelStartPresentation, TheOverrideFollowsTheLatestLevelStart) {
    StubMachine m;
    Core& core = m.core();
    // Arming a second time with the same mode leaves the override installed.
    LevelStartPresentation::arm(core, 1);
    EXPECT_TRUE(LevelStartPresentation::firstPresentationInstalled(core));
    LevelStartPresentation::arm(core, 1);
    EXPECT_TRUE(LevelStartPresentation::firstPresentationInstalled(core));

    // A nonzero demo mode at this word lets the override run; the death tests show it aborts when
    // the word is 0.
    core.mem_w32(0x800A120C, 1, kMapped);
    core.mem_w32(0x800A0CE0, 5, kMapped);
    core.gpr(kV0) = 9;
    // With the override installed, this call is answered natively instead of by the game's
    // routine: it clears the word seeded with 5 and sets v0 to 0 in place of the seeded 9.
    const auto lines = captureLines("guest", [&] {
        vlm::callGuestToReturn(core, {.site = {0x8007C278, 0x8007BEC4}, .owner = "test"});
    });
    EXPECT_TRUE(vlmtest::callsOf(lines, 0x8007C278).empty()) << "the game's own does not run";
    EXPECT_EQ(core.mem_r32(0x800A0CE0), 0u);
    EXPECT_EQ(core.gpr(kV0), 0u);

    // Arming for mode 123 takes the override away again.
    LevelStartPresentation::arm(core, 123);
    EXPECT_FALSE(LevelStartPresentation::firstPresentationInstalled(core));
}

}  // namespace
