#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "card_fixture.h"
#include "cpu/ImageCatalog.h"
#include "cpu/MipsrecExecutor.h"

namespace {

using cardtest::CardTest;
using cardtest::fileBytes;

std::uint32_t wordAt(const std::vector<unsigned char>& bytes, std::size_t offset) {
    return bytes[offset] | bytes[offset + 1] << 8 | bytes[offset + 2] << 16 | std::uint32_t{bytes[offset + 3]} << 24;
}

// The fixture program makes, writes, reads, lists and erases saves through the
// BIOS calls; it returns 0 when every step behaved, else the failing step.
TEST_F(CardTest, SavesThroughTheBiosCallsOfAGuestProgram) {
    std::ifstream in(ORVANTA_GUEST_DIR "/card_files.exe", std::ios::binary);
    const std::vector<unsigned char> exe{std::istreambuf_iterator<char>(in), {}};
    ASSERT_GT(exe.size(), 0x800u);
    const std::uint32_t entry = wordAt(exe, 0x10);
    const std::uint32_t text = wordAt(exe, 0x18);
    const std::uint32_t textSize = wordAt(exe, 0x1C);
    core().mem_write(text, {exe.data() + 0x800, textSize}, psx::cpu::ExecutableWriteSource::module_load);
    core().imageCatalog().activate("card_files", {text & 0x1FFFFFFF, (text & 0x1FFFFFFF) + textSize}, 0xCA4D);
    card().install();
    core().gpr(29) = 0x801FFF00;

    const psx::cpu::ExecutionResult result =
        core().mipsrecExecutor().executeUntilExit(entry, psx::cpu::ExecutionBudget{50'000'000, 1'000'000});
    EXPECT_EQ(result.detail, "break");
    EXPECT_EQ(core().gpr(2), 0u) << "the first step that failed";

    const std::vector<std::uint8_t> image = fileBytes(cardPath);
    ASSERT_EQ(image.size(), 131072u);
    EXPECT_EQ(image[128], 0xA0) << "the first save was erased";
    EXPECT_EQ(image[256], 0x51) << "the second save begins in block 2";
    EXPECT_EQ(image[64 * 128 + 1], 4) << "the first save's data stays in block 1's first frame";
}

}  // namespace
