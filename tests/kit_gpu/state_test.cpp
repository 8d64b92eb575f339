// Saved states: a whole state round-trips, and a load refuses bytes that are
// not one (outside input) without touching the state it has.
#include <cstdint>
#include <vector>

#include "gpu_fixture.h"
#include "keplin/little_endian.h"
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

// A loaded time stamp is one GPU_Update can have left (never negative), and
// the next event at the top of int32 stops there instead of wrapping.
TEST_F(StateTest, TimeStampsAreBoundedAtLoadAndNeverWrap) {
    GPU_ResetTS();
    GPU_Update(0x01234567);
    const std::vector<std::uint8_t> saved = saveKitState(GPU_StateAction);
    std::vector<std::size_t> places;
    for (std::size_t i = 0; i + 4 <= saved.size(); ++i) {
        if (keplin::load_le32(&saved[i]) == 0x01234567) {
            places.push_back(i);
        }
    }
    ASSERT_EQ(places.size(), 1u);
    const auto withTimestamp = [&](std::int32_t timestamp) {
        std::vector<std::uint8_t> bytes = saved;
        keplin::store_le32(&bytes[places[0]], static_cast<std::uint32_t>(timestamp));
        return bytes;
    };
    EXPECT_EQ(loadKitState(GPU_StateAction, withTimestamp(INT32_MIN)), 0);
    EXPECT_EQ(loadKitState(GPU_StateAction, withTimestamp(-1)), 0);
    EXPECT_EQ(saveKitState(GPU_StateAction), saved);
    ASSERT_EQ(loadKitState(GPU_StateAction, withTimestamp(INT32_MAX - 1)), 1);
    EXPECT_EQ(GPU_Update(INT32_MAX), INT32_MAX);
    EXPECT_GT(GPU_Update(INT32_MIN), INT32_MIN) << "a time stamp before the last one runs nothing";
}

}  // namespace
}  // namespace gpu_test
