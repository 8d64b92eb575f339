#include <gtest/gtest.h>

#include "card_fixture.h"
#include "cpu/MipsrecExecutor.h"
#include "psx/cpu/psx_exe.h"
#include "support/guest_program.h"

namespace {

using cardtest::CardTest;
using cardtest::readBytes;

// The fixture program makes, writes, reads, lists and erases saves through the
// BIOS calls; it returns 0 when every step behaved, else the failing step.
TEST_F(CardTest, SavesThroughTheBiosCallsOfAGuestProgram) {
    const psx::cpu::PsxExeLoad load =
        psx::cpu::loadPsxExeImage(core(), testsupport::guestExecutable("card_files"), "card_files");
    ASSERT_TRUE(load.ok) << load.error;
    card().install();
    core().gpr(29) = 0x801FFF00;

    const psx::cpu::ExecutionResult result =
        core().mipsrecExecutor().executeUntilExit(load.image.entryPc, psx::cpu::ExecutionBudget{50'000'000, 1'000'000});
    EXPECT_EQ(result.detail, "break");
    EXPECT_EQ(core().gpr(2), 0u) << "the first step that failed";

    const std::vector<std::uint8_t> image = readBytes(cardPath);
    ASSERT_EQ(image.size(), 131072u);
    EXPECT_EQ(image[128], 0xA0) << "the first save was erased";
    EXPECT_EQ(image[256], 0x51) << "the second save begins in block 2";
    EXPECT_EQ(image[64 * 128 + 1], 4) << "the first save's data stays in block 1's first frame";
}

}  // namespace
