/*
 * Checks the mixing path end to end through the SpuTest fixture: CD input volume and capture,
 * voice muting, a reverb kept inside its work area, sound RAM transfers that wrap at the end of
 * RAM, frame timing against the CD clock, and calls made with no state bound. Each test drives the
 * unit only through register writes, DMA and the render call, then inspects the rendered samples
 * or sound RAM read back by DMA.
 */
#include <algorithm>

#include "spu_fixture.h"

namespace spu_test {
namespace {

// Q15 multiply: scale(1000, 0x7FFF) = 32,767,000 >> 15 = 999, and scale(-2000, 0x4000) = -1000
// exactly.
std::int32_t scale(std::int32_t a, std::int32_t b) { return (a * b) >> 15; }

TEST_F(SpuTest, CdInputIsTakenEveryFrameCapturedAndMixedOnlyWhenEnabled) {
    cdSource = [] { return std::array<int, 2>{1000, -2000}; };
    write(0x1B0, 0x7FFF);
    write(0x1B2, 0x4000);
    const std::int16_t left = static_cast<std::int16_t>(scale(1000, 0x7FFF));
    const std::int16_t right = static_cast<std::int16_t>(scale(-2000, 0x4000));

    // With CD audio not enabled in the control word, a sample is still pulled each frame, so
    // cdPulls counts frames, but the output stays silent.
    const std::vector<std::int16_t> off = play(10);
    EXPECT_EQ(cdPulls, 10);
    EXPECT_TRUE(std::all_of(off.begin(), off.end(), [](std::int16_t s) { return s == 0; }));

    write(0x1AA, kRunning | 0x0001);
    const std::vector<std::int16_t> on = play(10);
    EXPECT_EQ(cdPulls, 20);
    // The output is the CD value after the CD volume, scaled again by main volume; the fixture
    // writes 0x3FFF, which acts as 0x7FFE.
    for (std::size_t i = 0; i < on.size(); i += 2) {
        EXPECT_EQ(on[i], scale(left, 0x7FFE));
        EXPECT_EQ(on[i + 1], scale(right, 0x7FFE));
    }

    const std::vector<std::uint8_t> captureLeft = download(0x000, 4);
    const std::vector<std::uint8_t> captureRight = download(0x400, 4);
    // The capture buffers hold the CD value after the CD volume only, before main volume; left is
    // at 0x000 and right at 0x400, one little-endian halfword per frame.
    EXPECT_EQ(static_cast<std::int16_t>(captureLeft[0] | captureLeft[1] << 8), left);
    EXPECT_EQ(static_cast<std::int16_t>(captureRight[2] | captureRight[3] << 8), right);
}

TEST_F(SpuTest, CdInputPassesWhileTheVoicesAreMuted) {
    cdSource = [] { return std::array<int, 2>{3000, 3000}; };
    write(0x1B0, 0x7FFF);
    write(0x1B2, 0x7FFF);
    Block loud;
    loud.flags = 0x07;
    loud.nibbles.fill(7);
    upload(0x1000, encode({loud}));
    setUpVoice(0, 0x1000, 0x1000);
    keyOn(1);
    // Clears bit 14 of kRunning but keeps CD enable, so the loud looping voice is silenced while
    // the CD still reaches the output through both volumes.
    write(0x1AA, (kRunning & ~0x4000) | 0x0001);
    const std::vector<std::int16_t> muted = play(20);
    EXPECT_EQ(muted.back(), scale(scale(3000, 0x7FFF), 0x7FFE));
}

// A reverb of our own making: taps up to 6 KiB apart in an 8 KiB work area
// at the end of sound RAM, which the unit's position walks round in 8,192
// frames.
void configureReverb(SpuTest& t, std::uint16_t baseUnits) {
    const std::uint16_t regs[32] = {
        0x0020, 0x0010, 0x6000, 0x5000, 0x4000, 0x3000, 0x2000, 0x5000, 0x5000, 0x4000, 0x0300,
        0x02A0, 0x0280, 0x0260, 0x0240, 0x0220, 0x0200, 0x01E0, 0x01C0, 0x01A0, 0x0180, 0x0160,
        0x0140, 0x0120, 0x0100, 0x00E0, 0x00C0, 0x00A0, 0x0080, 0x0060, 0x7000, 0x7000,
    };
    // Register i goes to 0x1C0 + 2 * i, in table order.
    for (unsigned i = 0; i < 32; ++i) {
        t.write(0x1C0 + 2 * i, regs[i]);
    }
    // The work area base is given in 8-byte units, so kBase / 8 puts it at 0x7E000, 8 KiB before
    // the end of sound RAM.
    t.write(0x1A2, baseUnits);
    t.write(0x184, 0x6000);
    t.write(0x186, 0x6000);
}

// Everything from the end of the capture buffers to the work area is a
// known pattern with the sample in its middle, and must stay so while the
// reverb walks round its area more than once.
TEST_F(SpuTest, ReverbStaysInItsWorkAreaAndLeavesATail) {
    constexpr std::uint32_t kBase = 0x7E000;
    constexpr std::uint32_t kOutside = 0x1000;
    constexpr std::uint32_t kSample = 0x40000;
    std::vector<Block> blocks = makeBlocks(8, 7);
    blocks[0].flags = 0x04;
    blocks[7].flags = 0x03;
    const std::vector<std::uint8_t> sample = encode(blocks);
    // Fills 0x1000 up to the work area with 0x5A, then places the sample at 0x40000, so any stray
    // reverb write shows up as a changed byte.
    std::vector<std::uint8_t> outside(kBase - kOutside, 0x5A);
    std::copy(sample.begin(), sample.end(), outside.begin() + (kSample - kOutside));

    struct Case {
        const char* name;
        std::uint16_t reverbEnable;
        std::uint16_t voiceReverb;
        bool tail;
    };
    const Case cases[] = {
        {"reverb on", 0x0080, 0x0001, true},
        {"voice not routed", 0x0080, 0x0000, false},
        {"reverb disabled", 0x0000, 0x0001, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SPU_Init();
        SPU_Power();
        const std::uint16_t control = kRunning | c.reverbEnable;
        upload(kOutside, outside, control);
        configureReverb(*this, kBase / 8);
        write(0x180, 0x3FFF);
        write(0x182, 0x3FFF);
        write(0x198, c.voiceReverb);
        // Flags 0x04 on block 0 and 0x03 on block 7 make the voice loop over all eight blocks for
        // as long as it is keyed on.
        setUpVoice(0, kSample, 0x1000);
        keyOn(1);
        // 9,000 frames, more than the 8,192 the reverb position needs to go round its area once.
        for (int i = 0; i < 3; ++i) {
            play(3000);
        }
        keyOff(1);  // release shift 0: silent within two frames
        play(2);
        const std::vector<std::int16_t> tail = play(400);
        // Any nonzero sample 400 frames after the voice has gone silent can only come from the
        // reverb.
        const bool sounding = std::any_of(tail.begin(), tail.end(), [](std::int16_t s) { return s != 0; });
        EXPECT_EQ(sounding, c.tail);

        EXPECT_EQ(download(kOutside, outside.size(), control), outside) << "outside the work area";
        const std::vector<std::uint8_t> area = download(kBase, 0x80000 - kBase, control);
        // Sound RAM starts zeroed after power-on, so the area stays all zero unless the reverb
        // writes into it.
        const bool areaWritten = std::any_of(area.begin(), area.end(), [](std::uint8_t b) { return b != 0; });
        EXPECT_EQ(areaWritten, c.tail) << "the work area";
    }
}

TEST_F(SpuTest, TransfersWriteAndReadSoundRamAndWrapAtItsEnd) {
    write(0x1A6, 0x2000 / 8);
    for (std::uint16_t v : {0x1111, 0x2222, 0x3333}) {
        write(0x1A8, v);
    }
    // Writing mode 0x10 is what sends the three queued halfwords to 0x2000.
    write(0x1AA, kRunning | 0x10);
    EXPECT_EQ(read(0x1AE) & 0x3F, 0x10) << "SPUSTAT mirrors the transfer mode";
    EXPECT_EQ(download(0x2000, 6), (std::vector<std::uint8_t>{0x11, 0x11, 0x22, 0x22, 0x33, 0x33}));

    // Twelve bytes from 0x7FFF8 run past the end: the first 8 fill the last bytes of RAM and the
    // last 4 wrap to address 0.
    upload(0x7FFF8, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12});
    EXPECT_EQ(download(0x7FFF8, 8), (std::vector<std::uint8_t>{1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(download(0x0, 4), (std::vector<std::uint8_t>{9, 10, 11, 12}));
    write(0x1AA, kRunning | 0x20);
    EXPECT_EQ(read(0x1AE) & 0x3A0, 0x1A0) << "DMA write request";
    write(0x1AA, kRunning | 0x30);
    EXPECT_EQ(read(0x1AE) & 0x3A0, 0x2A0) << "DMA read request";
}

TEST_F(SpuTest, MakesOneFramePer768ClocksAndRendersWhatWasMade) {
    // The return value is the number of clocks until the next frame: 768 - 100 = 668, with no
    // frame made yet.
    EXPECT_EQ(SPU_UpdateFromCDC(100), 668);
    std::int16_t buffer[2 * 800];
    EXPECT_EQ(SPU_Render(buffer, 800), 0);
    // The 668 clocks complete one frame and leave a full 768 to the next.
    EXPECT_EQ(SPU_UpdateFromCDC(668), 768);
    EXPECT_EQ(SPU_Render(buffer, 800), 1);
    EXPECT_EQ(SPU_UpdateFromCDC(-5), 768) << "negative clocks are no time";

    // One NTSC field: 566,203 clocks = 737 frames and 187 clocks.
    EXPECT_EQ(SPU_UpdateFromCDC(566203), 768 - 187);
    // 737 frames are waiting; a render takes at most the count asked for, and the rest stay
    // queued.
    EXPECT_EQ(SPU_Render(buffer, 700), 700);
    EXPECT_EQ(SPU_Render(buffer, 700), 37) << "frames past the limit wait for the next render";
    EXPECT_EQ(SPU_Render(buffer, 700), 0);
}

TEST_F(SpuTest, WithNothingBoundCallsAreIgnored) {
    SPU_BindState(nullptr);
    SPU_Write(0, 0x1AA, 0xC000);
    EXPECT_EQ(SPU_Read(0, 0x1AA), 0);
    EXPECT_EQ(SPU_ReadDMA(), 0u);
    // Unbound, no time passes and no frame is made, so 7,680 clocks still report a full 768.
    EXPECT_EQ(SPU_UpdateFromCDC(768 * 10), 768);
    std::int16_t buffer[2];
    EXPECT_EQ(SPU_Render(buffer, 1), 0);
    SPU_BindState(state_);
    // The calls made while unbound left the bound state's control word untouched.
    EXPECT_EQ(read(0x1AA), kRunning);

    SPU_State* other = SPU_NewState();
    SPU_BindState(other);
    SPU_FreeState(other);
    EXPECT_EQ(SPU_Read(0, 0x1AA), 0) << "freeing the bound state unbinds it";
    SPU_BindState(state_);
}

}  // namespace
}  // namespace spu_test
