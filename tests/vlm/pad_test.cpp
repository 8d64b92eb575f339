/*
 * Checks the pad decoding PadOwner does over guest memory and the pad routines the title calls. A
 * test writes a receive record, either with deliver or through the runtime, then reads back the
 * decoded buttons and the missed-frame and error words at fixed guest addresses. Ownership gates
 * everything: decode returns 0 and leaves both counters alone until initialize or the owning
 * routine sets the owned word. The last test checks that the runtime's input phase and a fresh
 * InputPhase pack the same guest words.
 */
#include <gtest/gtest.h>

#include "game/execution/guest_calls.h"
#include "game/input/InputPhase.h"
#include "game/input/PadOwner.h"
#include "psx/hle/gpr.h"
#include "vlm/stub_machine.h"

namespace {

using vlm::PadOwner;
using vlmtest::kMapped;
using vlmtest::StubMachine;

constexpr std::uint32_t kReceiveBuffer = 0x800CF8A0;
constexpr std::uint32_t kPadOwned = 0x800A109C;
constexpr std::uint32_t kMissedFrames = 0x800A1580;
constexpr std::uint32_t kPadError = 0x800A0CF4;

// Lays out a receive record as decode reads it: the status byte at offset 0, a fixed 0x41 at
// offset 1 and the button halfword at offset 2. A status of 0xFF is the no-answer case the
// missing-controller test counts.
void deliver(Core& core, std::uint8_t status, std::uint16_t buttons) {
    core.mem_w8(kReceiveBuffer, status, kMapped);
    core.mem_w8(kReceiveBuffer + 1, 0x41, kMapped);
    core.mem_w16(kReceiveBuffer + 2, buttons, kMapped);
}

TEST(PadOwner, ANotOwnedPadDecodesToNothingAndTouchesNothing) {
    StubMachine m;
    Core& core = m.core();
    core.mem_w16(kMissedFrames, 3, kMapped);
    core.mem_w32(kPadError, 7, kMapped);
    deliver(core, 0xFF, 0xFFFF);
    EXPECT_EQ(PadOwner::decode(core), 0);
    EXPECT_EQ(core.mem_r16(kMissedFrames), 3u);
    EXPECT_EQ(core.mem_r32(kPadError), 7u);

    // After the initialize and shutdown pair the owned word is 0 again, and the missed-frame count
    // reads 0 rather than the 3 written above.
    PadOwner::initialize(core);
    PadOwner::shutdown(core);
    EXPECT_EQ(core.mem_r16(kPadOwned), 0u);
    EXPECT_EQ(PadOwner::decode(core), 0);
    EXPECT_EQ(core.mem_r16(kMissedFrames), 0u);
}

TEST(PadOwner, AMissingControllerIsAnErrorAfterSixFramesUntilOneAnswers) {
    StubMachine m;
    Core& core = m.core();
    PadOwner::initialize(core);
    deliver(core, 0xFF, 0xFFFF);
    // Frames 1 to 6 without an answer only raise the count; the seventh decode sets the error word
    // to 3.
    for (std::uint32_t frame = 1; frame <= 6; ++frame) {
        EXPECT_EQ(PadOwner::decode(core), 0);
        EXPECT_EQ(core.mem_r16(kMissedFrames), frame);
        EXPECT_EQ(core.mem_r32(kPadError), 0u);
    }
    EXPECT_EQ(PadOwner::decode(core), 0);
    EXPECT_EQ(core.mem_r32(kPadError), 3u);

    // A status of 0 counts as an answer. In 0xFFFE only bit 0 is low, so it decodes to 0x0001, and
    // the count and the error are both cleared.
    deliver(core, 0x00, 0xFFFE);
    EXPECT_EQ(PadOwner::decode(core), 0x0001) << "buttons are active low";
    EXPECT_EQ(core.mem_r16(kMissedFrames), 0u);
    EXPECT_EQ(core.mem_r32(kPadError), 0u);
}

TEST(PadOwner, TheGamesPadRoutinesRunNatively) {
    StubMachine m;
    Core& core = m.core();
    const auto call = [&](std::uint32_t routine) {
        return vlm::callGuestToReturn(core, {.site = {routine, 0x8007A9E8}, .owner = "pad test"});
    };
    call(0x8003EEF0);
    EXPECT_EQ(core.mem_r16(kPadOwned), 1u);
    vlmtest::runtime().deliverPad(core, psx::input::PadDelivery::of(0xBFFF, 0xFFFF, false));
    // In 0xBFFF only bit 14 is low, so the routine at 0x8003AC58 returns 0x4000.
    EXPECT_EQ(call(0x8003AC58), 0x4000u);
    call(0x8003EF78);
    EXPECT_EQ(core.mem_r16(kPadOwned), 0u);
}

TEST(InputPhase, KeysLevelFlagsAndPlaybackMode) {
    StubMachine m;
    Core& core = m.core();
    core.mem_w32(0x800A16A8, 0x00030007, kMapped);
    core.mem_w32(0x800A1420, 1, kMapped);
    core.mem_w32(0x800A1670, 0, kMapped);
    core.mem_w32(0x800A120C, 1, kMapped);
    // Both results keep 0x0007, the low half of the word at 0x800A16A8, as their own low half.
    EXPECT_EQ(vlmtest::runtime().inputPhase(core), 0x50007);
    core.mem_w32(0x800A1670, 3, kMapped);
    core.mem_w32(0x800A120C, 0x1FF, kMapped);
    EXPECT_EQ(vlm::InputPhase{}.of(core), 0x3FF0007);
}

}  // namespace
