// Saved states: a whole state round-trips, and a load refuses bytes that are
// not one (outside input) without touching the state it has.
#include <vector>

#include "gpu_fixture.h"
#include "support/kit_state.h"

namespace gpu_test {
namespace {

using testsupport::loadKitState;
using testsupport::saveKitState;

class StateTest : public GpuTest {
protected:
    // An upload of 4x1 half received, and some registers and pixels.
    void SetUp() override {
        GpuTest::SetUp();
        gp0({0xE5000123, 0x020000FF, 0, 0x00010010, 0xA0000000, 0x00100010, 0x00010004, 0x22221111});
    }
};

// The upload cursor lies just before the CLUT tags, the CLUT cache and VRAM.
constexpr std::size_t kCursorFromEnd = 1024 * 512 * 2 + 256 * 2 + 4 + 4 + 4;

TEST_F(StateTest, RoundTripsMidUpload) {
    const std::vector<std::uint8_t> saved = saveKitState(GPU_StateAction);
    gp0({0x44443333, 0xE5000000, 0x02FFFFFF, 0, 0x00010010});
    const std::uint16_t* vram = GPU_get_vram();
    ASSERT_EQ(loadKitState(GPU_StateAction, saved), 1);
    EXPECT_EQ(GPU_get_vram(), vram) << "the device's probe keeps pointing at VRAM";
    EXPECT_EQ(saveKitState(GPU_StateAction), saved);
    EXPECT_EQ(GPU_GetCommandState(), GPU_COMMAND_UPLOAD);
    gp0({0x44443333});
    EXPECT_EQ(pixel(16 + 3, 16), 0x4444);
    EXPECT_EQ(pixel(0, 0), 0x001F);
}

TEST_F(StateTest, RefusesBytesThatAreNotAWholeStateOfThisModel) {
    const std::vector<std::uint8_t> saved = saveKitState(GPU_StateAction);
    std::vector<std::uint8_t> badCursor = saved;
    badCursor[saved.size() - kCursorFromEnd] = 4;  // past the upload's 4 pixels
    std::vector<std::uint8_t> longer = saved;
    longer.push_back(0);
    std::vector<std::uint8_t> otherVersion = saved;
    otherVersion[8] ^= 1;
    for (const auto& bytes :
         {badCursor, longer, otherVersion, std::vector<std::uint8_t>(saved.begin(), saved.begin() + 100)}) {
        EXPECT_EQ(loadKitState(GPU_StateAction, bytes), 0);
    }
    EXPECT_EQ(saveKitState(GPU_StateAction), saved);
}

}  // namespace
}  // namespace gpu_test
