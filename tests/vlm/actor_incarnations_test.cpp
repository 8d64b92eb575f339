// Actor incarnations on the stub: resets counted per physical record, and
// neither a reset nor a camera placement that only a replay reaches leaves
// a host-side trace.
#include <gtest/gtest.h>

#include <array>

#include "game/execution/guest_calls.h"
#include "vlm/replay_machine.h"

namespace {

using vlmtest::ReplayMachine;

constexpr std::uint32_t kActorReset = 0x8006A9FC;
constexpr std::uint32_t kCameraPlacement = 0x80065CD0;
constexpr std::uint32_t kDrawScene = 0x8002A070;
constexpr std::uint32_t kDrawFade = 0x8003EFD4;
constexpr std::uint32_t kDrawFinish = 0x8002DC2C;
constexpr std::uint32_t kOverlayModeA = 0x800A1260;
constexpr std::uint32_t kActor = 0x800C2EA0;

TEST(ActorIncarnations, ResetsOfEveryMirrorOfARecordCountTogether) {
    ReplayMachine m;
    m.script().trace(true);
    const auto lines = testsupport::captureLines("guest", [&] {
        for (std::uint32_t record : {kActor, kActor & 0x1FFFFF}) {
            const std::array<std::uint32_t, 1> arguments{record};
            vlm::callGuestToReturn(m.core(),
                                   {.site = {kActorReset, 0x8007B254}, .arguments = arguments, .owner = "test"});
        }
    });
    EXPECT_EQ(vlmtest::callsOf(lines, kActorReset).size(), 2u) << "the game's own reset ran";
    const vlm::ActorIncarnations& incarnations = m.session().actorIncarnations;
    EXPECT_EQ(incarnations.generation(0xA00C2EA0), 2u);
    EXPECT_EQ(incarnations.generation(kActor + 152), 0u) << "never reset";
}

// A fade that only replays draw: the scene step asks for it after the
// game's own draw has read its modes, and the finishing step takes it back.
void fadeOnlyInReplays(ReplayMachine& m, std::uint32_t fadeCalls, std::uint32_t argument) {
    m.script().add(vlmtest::storing(kDrawScene, kOverlayModeA, 2, 2));
    m.script().add(vlmtest::storing(kDrawFinish, kOverlayModeA, 0, 2));
    m.script().add({.routine = kDrawFade, .calls = fadeCalls, .callArgument = argument});
}

TEST(ActorIncarnations, AResetInsideAReplayIsNotCounted) {
    ReplayMachine m;
    fadeOnlyInReplays(m, kActorReset, kActor);
    const auto lines = m.stepLogged(3);
    EXPECT_EQ(vlmtest::countOf(lines, "vlm section step 0x8003EFD4: returned"), 2u);
    EXPECT_EQ(m.session().actorIncarnations.generation(kActor), 0u);
}

TEST(FrameCut, ACameraPlacementOnlyAReplayReachesIsNoCut) {
    ReplayMachine m;
    fadeOnlyInReplays(m, kCameraPlacement, 0);
    m.stepLogged(2);
    const auto lines = m.stepLogged(2);
    EXPECT_EQ(vlmtest::countOf(lines, "vlm section step 0x8003EFD4: returned"), 2u);
    EXPECT_FALSE(vlmtest::runtime().sealedFrameIsCut(m.core()));
}

}  // namespace
