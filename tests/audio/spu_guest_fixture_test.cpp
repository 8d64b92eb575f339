#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "audio_machine.h"
#include "cpu/ExecutionBudget.h"
#include "cpu/ExecutionResult.h"
#include "cpu/guest_call.h"
#include "psx/cpu/psx_exe.h"
#include "support/guest_program.h"

// A guest program plays a sample as a title does (guest/spu_dma_voice.c):
// DMA into sound RAM, voice 0 keyed on at pitch 0x1000, the IRQ address armed
// inside the loop. It runs before the first field opens, as a title's start-up
// does, so its key-on is the kit's first step.
namespace audiotest {
namespace {

constexpr std::size_t kBlockBytes = 16;

// The blocks the guest sent, read back from its RAM up to the one with the
// end flag.
std::vector<AdpcmBlock> guestSample(Core& core, std::uint32_t address) {
    std::vector<AdpcmBlock> blocks;
    for (bool end = false; !end && blocks.size() < 64; address += kBlockBytes) {
        AdpcmBlock& block = blocks.emplace_back();
        const auto byte = [&](std::uint32_t at) { return static_cast<std::uint8_t>(core.mem_r8(address + at)); };
        block.shift = byte(0) & 0xF;
        block.filter = byte(0) >> 4;
        block.flags = byte(1);
        for (std::uint32_t i = 0; i < block.nibbles.size(); i += 2) {
            block.nibbles[i] = byte(2 + i / 2) & 0xF;
            block.nibbles[i + 1] = byte(2 + i / 2) >> 4;
        }
        end = (block.flags & 0x01) != 0;
    }
    return blocks;
}

class SpuGuestFixture : public ::testing::Test {
protected:
    void SetUp() override {
        const psx::cpu::PsxExeLoad load =
            psx::cpu::loadTopLevelPsxExe(core(), testsupport::guestExecutable("spu_dma_voice"), "spu_dma_voice");
        ASSERT_TRUE(load.ok) << load.error;
        const psx::cpu::ExecutionResult result =
            psx::cpu::dispatchGuestUntilExit(core(), core().pc(), psx::cpu::ExecutionBudget{10'000'000, 10'000});
        ASSERT_EQ(result.reason, psx::cpu::ExecutionExitReason::host_service) << result.detail;
        ASSERT_EQ(result.detail, "break");
        sample = guestSample(core(), psx::cpu::guestReturnValue(core()));
    }

    Core& core() { return game->core; }

    RecordingRuntime runtime;
    std::unique_ptr<Game> game = makeBoundGame(runtime);
    std::vector<AdpcmBlock> sample;
};

TEST_F(SpuGuestFixture, TheSampleItSentPlaysBackAsTheTestsOwnDecode) {
    ASSERT_EQ(sample.size(), 6u);
    ASSERT_EQ(sample[1].flags, 0x04) << "the loop starts at block 1";
    ASSERT_EQ(sample[5].flags, 0x03) << "and repeats from block 5";

    runField(*game);

    expectFieldPlaysLoopFromBlockOne(runtime.samples, sample);
}

TEST_F(SpuGuestFixture, ItsIrqAddressRaisesInterruptNineOnceOnTheRisingEdge) {
    EXPECT_FALSE(spuInterruptPending(*game)) << "nothing has played yet";
    runField(*game);
    EXPECT_TRUE(spuInterruptPending(*game));
    EXPECT_EQ(game->spuDevice.lineLevels(), psx::audio::SpuDevice::kIrqLineBit);

    acknowledgeSpuInterrupt(*game);
    runField(*game);
    runField(*game);
    EXPECT_FALSE(spuInterruptPending(*game)) << "the voice passes the address again, but the line stayed high";
}

}  // namespace
}  // namespace audiotest
