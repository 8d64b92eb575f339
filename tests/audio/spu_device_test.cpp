/*
 * Tests the SPU device that connects the emulated core to the sound kit. It covers the DMA and
 * key-on path a title uses, interrupt 9 from the IRQ address, the field run, the saved field-run
 * image and its bounds, write diagnostics, binding and release, and a saved state that renders the
 * same samples. Inside a field, each register access catches the kit up to the current tick, never
 * past two field lengths. A key write that collides with a pending one first runs the kit one
 * step. The FieldRun fixture opens a field with beginField at the current tick, moves guest time
 * with elapse, and forces a catch-up by reading the control register.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

#include "audio_machine.h"
#include "config/knob_testing.h"
#include "kit/spu/spu.h"
#include "psx/audio/spu_kit.h"
#include "psx/platform/BlobReader.h"
#include "psx/platform/BlobWriter.h"
#include "support/kit_state.h"

namespace audiotest {
namespace {

// This is the sound RAM address the guest program in this directory also uses.
constexpr std::uint32_t kSampleAddress = 0x2000;

// Six blocks; blocks 1-5 repeat (start flag on block 1, end and repeat on 5).
std::vector<AdpcmBlock> loopingSample() {
    std::vector<AdpcmBlock> blocks = makeBlocks(6, 0xA0D10);
    blocks[1].flags = 0x04;
    blocks[5].flags = 0x03;
    return blocks;
}

void keyOnVoiceZero(Core& core, const std::vector<AdpcmBlock>& blocks) {
    // Sets up the same path as the guest program's main: DMA, main volumes, voice 0 at pitch
    // 0x1000, then key-on. It does not arm the IRQ.
    dmaToSoundRam(core, kSampleAddress, encode(blocks));
    spuWrite(core, kMainVolumeLeft, 0x3FFF);
    spuWrite(core, kMainVolumeRight, 0x3FFF);
    setUpVoice(core, 0, kSampleAddress, 0x1000);
    spuWrite(core, kKeyOnLow, 0x0001);
}

TEST(SpuFixture, ASampleSentByDmaPlaysBackAsItsDecodeAtUnitPitch) {
    RecordingRuntime runtime;
    auto game = makeBoundGame(runtime);
    const std::vector<AdpcmBlock> blocks = loopingSample();
    keyOnVoiceZero(game->core, blocks);

    runField(*game);

    expectFieldPlaysLoopFromBlockOne(runtime.samples, blocks);
    EXPECT_GT(game->spuAudio.summary().nonzero, 0u);
}

TEST(SpuFixture, TheIrqAddressRaisesInterruptNineOnceOnItsRisingEdge) {
    auto game = makeBoundGame();
    keyOnVoiceZero(game->core, loopingSample());
    // Block 3 lies inside the loop, so the voice hits it again every pass.
    spuWrite(game->core, kIrqAddress, static_cast<std::uint16_t>((kSampleAddress + 3 * 16) / 8));
    spuWrite(game->core, kControl, kRunning | kIrqEnable);

    runField(*game);
    EXPECT_TRUE(spuInterruptPending(*game));
    // The line level bit stays set while the voice keeps passing the IRQ block.
    EXPECT_EQ(game->spuDevice.lineLevels(), psx::audio::SpuDevice::kIrqLineBit);

    acknowledgeSpuInterrupt(*game);
    runField(*game);
    runField(*game);
    EXPECT_FALSE(spuInterruptPending(*game)) << "the line stayed high: no second interrupt";

    // Clearing IRQ enable in SPUCNT drops the line, so the next enable can make a new rising edge.
    spuWrite(game->core, kControl, kRunning);
    EXPECT_EQ(game->spuDevice.lineLevels(), 0u) << "acknowledged in SPUCNT";
    spuWrite(game->core, kControl, kRunning | kIrqEnable);
    runField(*game);
    EXPECT_TRUE(spuInterruptPending(*game)) << "a new rising edge";
}

TEST(SpuIrqLine, OnlyARisingEdgeOfLineNineOnTheBoundDeviceRaises) {
    auto game = makeBoundGame();
    // Only a change from low to high raises, so a repeated high level after the acknowledge raises
    // nothing.
    IRQ_Assert(9, 1);
    EXPECT_TRUE(spuInterruptPending(*game));
    acknowledgeSpuInterrupt(*game);
    IRQ_Assert(9, 1);
    EXPECT_FALSE(spuInterruptPending(*game));
    IRQ_Assert(9, 0);
    IRQ_Assert(9, 0x100);  // only the low byte is the level
    EXPECT_FALSE(spuInterruptPending(*game));
    IRQ_Assert(9, 1);
    EXPECT_TRUE(spuInterruptPending(*game));

    acknowledgeSpuInterrupt(*game);
    IRQ_Assert(9, 0);
    // Another line number does not reach the SPU interrupt at all.
    IRQ_Assert(2, 1);
    EXPECT_EQ(game->core.iStat, 0u) << "another line";
    game->spuDevice.release();
    IRQ_Assert(9, 1);
    EXPECT_EQ(game->core.iStat, 0u) << "no bound device";
}

// ---- field run ---------------------------------------------------------

class FieldRun : public ::testing::Test {
protected:
    // device refers to the spuDevice of the Game that game owns. game is declared first, so it is
    // built before device is bound to it; reordering the two members would break that.
    FieldRun() : game(makeBoundGame()), device(game->spuDevice) {}

    void open(std::int32_t fieldClocks = kNtscFieldClocks) {
        psx::audio::spu::beginField(game->timing.emulatedCpuTicks(), fieldClocks);
    }
    void elapse(std::uint32_t clocks) { game->timing.advanceGuestInstructionTicks(clocks); }
    void poke(std::uint32_t address, std::uint16_t value) { spuWrite(game->core, address, value); }
    // A 16-bit read of the control register is an access, so it catches the kit up to now.
    void touch() { game->core.mem_r16(kControl); }
    const psx::audio::SpuDevice::FieldRun& run() const { return device.fieldRun(); }

    std::unique_ptr<Game> game;
    psx::audio::SpuDevice& device;
};

// Two register writes, first and second. steps says whether the second must run the kit one step
// (kClocksPerFrame clocks) before it is taken.
struct KeyCase {
    const char* name;
    std::uint32_t first;
    std::uint16_t firstValue;
    std::uint32_t second;
    std::uint16_t secondValue;
    bool steps;
};

// Test listings and failure messages show the case by its name, not its bytes.
void PrintTo(const KeyCase& c, std::ostream* os) { *os << c.name; }

class KeyCoalescing : public FieldRun, public ::testing::WithParamInterface<KeyCase> {};

TEST_P(KeyCoalescing, ACollidingKeyWriteRunsTheKitOneStepFirst) {
    const KeyCase& c = GetParam();
    open();
    poke(c.first, c.firstValue);
    EXPECT_EQ(run().advanced, 0);
    poke(c.second, c.secondValue);
    EXPECT_EQ(run().advanced, c.steps ? psx::audio::SpuDevice::kClocksPerFrame : 0);
    // pendingKeys holds the four key words in register order. For key-off low (0x18C), k = (0x18C
    // − 0x188) / 2 = 2.
    const std::size_t k = (c.second - kKeyOnLow) / 2;
    EXPECT_EQ(run().pendingKeys[k], c.secondValue);
    if (c.steps) {
        std::array<std::uint16_t, 4> onlySecond{};
        onlySecond[k] = c.secondValue;
        // After the step, only the second write is pending. The earlier word went into the kit
        // step.
        EXPECT_EQ(run().pendingKeys, onlySecond) << "the step took the earlier key words";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, KeyCoalescing,
    ::testing::Values(KeyCase{"TwoKeyOnsOfOneWord", kKeyOnLow, 0x0001, kKeyOnLow, 0x0002, true},
                      KeyCase{"KeyOffOverItsPendingKeyOn", kKeyOnLow, 0x0001, kKeyOffLow, 0x0001, true},
                      KeyCase{"KeyOffOfAnotherVoice", kKeyOnLow, 0x0001, kKeyOffLow, 0x0002, false},
                      KeyCase{"KeyOnsOfBothHalves", kKeyOnLow, 0x0001, kKeyOnHigh, 0x0001, false},
                      KeyCase{"KeyOffOfTheOtherHalf", kKeyOnHigh, 0x0001, kKeyOffLow, 0x0001, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FieldRun, ACatchUpThatReachesTheKitsNextStepClearsThePendingKeys) {
    open();
    elapse(100);
    touch();
    // After 100 clocks, the kit's next step is 768 − 100 = 668 clocks away.
    ASSERT_EQ(run().nextEvent, 668);

    poke(kKeyOnLow, 0x0001);
    elapse(500);
    touch();
    poke(kKeyOnLow, 0x0002);
    // After 600 clocks, the colliding key-on runs the kit to its step boundary: 600 + 168 = 768.
    EXPECT_EQ(run().advanced, 600 + 168) << "still within the kit's step: coalesced";

    // 936 more clocks bring the kit from 768 to 1,704, past its step at 1,536. That step takes the
    // pending key-on, so the next write finds nothing to collide with.
    elapse(768 + 168);
    touch();
    EXPECT_EQ(run().pendingKeys, (std::array<std::uint16_t, 4>{}));
    const std::int32_t before = run().advanced;
    poke(kKeyOnLow, 0x0004);
    EXPECT_EQ(run().advanced, before) << "the step was taken: not coalesced";
}

TEST_F(FieldRun, AccessesAdvanceTheKitToNowButNeverPastTwoFieldLengths) {
    open(1000);
    elapse(300);
    touch();
    EXPECT_EQ(run().advanced, 300);
    elapse(3000);
    touch();
    // 3,300 clocks have passed, but the kit stops at twice the field length, 2,000.
    EXPECT_EQ(run().advanced, 2000);
}

TEST_F(FieldRun, AccessesOutsideAFieldRunDoNotAdvanceTheKit) {
    // beginField was never called, so accesses and key writes leave the kit where it is.
    elapse(5000);
    touch();
    poke(kKeyOnLow, 1);
    EXPECT_EQ(run().advanced, 0);
}

TEST_F(FieldRun, FieldsFormOneTimelineUntilOneStraysByMoreThanAField) {
    psx::audio::spu::beginField(10'000, 1000);
    psx::audio::spu::finishField(1000);
    // The field was expected at 11,000. Starting 100 clocks late is within a field, so the
    // timeline continues from 11,000.
    psx::audio::spu::beginField(11'100, 1000);
    EXPECT_EQ(run().start, 11'000u);
    psx::audio::spu::finishField(1000);
    // Expected at 12,000 but 1,001 clocks late, more than the 1,000-clock field, so the run
    // restarts at the new tick.
    psx::audio::spu::beginField(12'000 + 1001, 1000);
    EXPECT_EQ(run().start, 13'001u);
}

TEST_F(FieldRun, ClocksRunBeyondAFieldAreCarriedIntoTheNext) {
    open(1000);
    elapse(800);
    touch();
    ASSERT_EQ(run().advanced, 800);
    // Finishing after 500 clocks leaves 800 − 500 = 300 clocks run ahead. They count toward the
    // next field.
    psx::audio::spu::finishField(500);
    EXPECT_EQ(run().advanced, 300);
    EXPECT_FALSE(run().active);

    open(1000);
    psx::audio::spu::finishField(1000);
    EXPECT_EQ(run().advanced, 0);
    std::array<std::int16_t, 2 * 8> frames{};
    // The kit ran 800 clocks in the first field and another 700 in the second, which finished at
    // 1,000 with 300 carried in. render returns one frame per 768 clocks: 1,500 / 768 = 1.
    EXPECT_EQ(psx::audio::spu::render(frames.data(), 8), (800 + 700) / 768);
}

TEST_F(FieldRun, RegisterReadsAreTheKitsHalfwordZeroExtended) {
    poke(kTransferAddress, 0x9ABC);
    // A 32-bit read gets the kit's halfword with the upper half zero.
    EXPECT_EQ(game->core.mem_r32(kTransferAddress), 0x9ABCu);
    EXPECT_EQ(game->core.mem_r16(kTransferAddress), 0x9ABCu);
}

TEST_F(FieldRun, TheFieldRunImageRoundTripsAndRefusesBadFields) {
    open(1234);
    poke(kKeyOnLow, 0x00F0);
    elapse(900);
    touch();
    psx::platform::BlobWriter writer;
    device.saveField(writer);
    const std::vector<std::uint8_t> image = writer.take();
    // The image is 30 bytes. The last three fields are 4-byte words at offsets 18, 22 and 26.
    ASSERT_EQ(image.size(), 30u);

    Game other(nullRuntime());
    std::string error;
    psx::platform::BlobReader reader(image);
    ASSERT_TRUE(other.spuDevice.loadField(reader, error)) << error;
    const psx::audio::SpuDevice::FieldRun& loaded = other.spuDevice.fieldRun();
    EXPECT_EQ(loaded.pendingKeys, run().pendingKeys);
    EXPECT_EQ(loaded.active, run().active);
    EXPECT_EQ(loaded.hasPrev, run().hasPrev);
    EXPECT_EQ(loaded.start, run().start);
    EXPECT_EQ(loaded.fieldLen, 1234);
    EXPECT_EQ(loaded.advanced, run().advanced);
    EXPECT_EQ(loaded.nextEvent, run().nextEvent);

    // Each bad image leaves the device as the good one left it, and the
    // refusal names the field.
    const auto withWord = [&image](std::size_t offset, std::int32_t value) {
        // Copies the good image and overwrites one word at the offset, low byte first.
        std::vector<std::uint8_t> bytes = image;
        for (std::size_t i = 0; i < 4; ++i) {
            bytes.at(offset + i) = static_cast<std::uint8_t>(static_cast<std::uint32_t>(value) >> (8 * i));
        }
        return bytes;
    };
    constexpr std::size_t kFieldLen = 18;
    constexpr std::size_t kAdvanced = 22;
    constexpr std::size_t kNextEvent = 26;
    struct Bad {
        const char* name;
        std::vector<std::uint8_t> bytes;
        const char* cause;
    };
    const std::vector<Bad> bad = {
        {"advanced -1", withWord(kAdvanced, -1), "-1 clocks advanced is outside 0-524234480"},
        // The next key-on would add to it past int32.
        {"advanced near the top of int32", withWord(kAdvanced, INT32_MAX - 100),
         "2147483547 clocks advanced is outside 0-524234480"},
        {"fieldLen negative", withWord(kFieldLen, INT32_MIN), "field length -2147483648 clocks is outside 0-680824"},
        {"fieldLen past the longest field", withWord(kFieldLen, 680'825),
         "field length 680825 clocks is outside 0-680824"},
        {"nextEvent past one kit step", withWord(kNextEvent, 769),
         "the kit's next step 769 clocks away is outside 0-768"},
        {"nextEvent negative", withWord(kNextEvent, -1), "the kit's next step -1 clocks away is outside 0-768"},
        {"short", std::vector<std::uint8_t>(image.begin(), image.end() - 1), "the image ends before its last field"}};
    for (const Bad& b : bad) {
        SCOPED_TRACE(b.name);
        psx::platform::BlobReader badReader(b.bytes);
        error.clear();
        EXPECT_FALSE(other.spuDevice.loadField(badReader, error));
        EXPECT_EQ(error, std::string("kit.spu section: the SPU's field run does not decode: ") + b.cause);
        // loaded refers to other's field run, so these checks see what each refused load left
        // behind.
        EXPECT_EQ(loaded.fieldLen, 1234) << "a refused image changes nothing";
        EXPECT_EQ(loaded.advanced, run().advanced);
        EXPECT_EQ(loaded.nextEvent, run().nextEvent);
    }
    const std::vector<std::uint8_t> longestField = withWord(kFieldLen, 680'824);
    psx::platform::BlobReader longestReader(longestField);
    // The ranges are inclusive: each upper bound itself loads.
    EXPECT_TRUE(other.spuDevice.loadField(longestReader, error)) << "the longest PAL field loads: " << error;
    const std::vector<std::uint8_t> mostAdvanced = withWord(kAdvanced, psx::audio::SpuDevice::kMostAdvancedClocks);
    psx::platform::BlobReader mostAdvancedReader(mostAdvanced);
    EXPECT_TRUE(other.spuDevice.loadField(mostAdvancedReader, error)) << error;
}

// ---- diagnostics -------------------------------------------------------

TEST(SpuDiagnostics, WritesAreCountedAndDescribedOnlyWhileTheChannelIsOn) {
    auto game = makeBoundGame();
    Core& core = game->core;
    // Channel off: the write is neither described nor counted.
    spuWrite(core, kSpuBase + 0x34, 0x1000);
    EXPECT_EQ(game->spuDevice.counters().writes, 0u);

    keplin::enable_channels("spu");
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        // Offset 0x34 is voice 3 (3 × 0x10) plus register 4, so it is logged as V03 pitch.
        spuWrite(core, kSpuBase + 0x34, 0x1000);
        spuWrite(core, kSpuBase + 0x36, 0x0200);
        spuWrite(core, kSpuBase + 0x3A, 0x4DC5);
        spuWrite(core, kKeyOnLow, 0x0008);
        spuWrite(core, kKeyOffLow, 0x0004);
        spuWrite(core, kControl, 0xC0A1);
        spuWrite(core, 0x1F801DB0, 0x3000);
        spuWrite(core, kReverbBase, 0xF000);
        // The log shows the byte address 0x0400 × 8 = 0x2000.
        spuWrite(core, kTransferAddress, 0x0400);
        spuWrite(core, 0x1F801DA8, 0x1234);
        // Both data-port writes are counted, but only the first is described.
        spuWrite(core, 0x1F801DA8, 0x5678);
        const std::uint32_t words[3] = {1, 2, 3};
        psx::audio::spu::dmaWrite(words, 3);
    });
    keplin::enable_channels("");
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "[spu] [spudbg] V03 pitch=1000",
                         "[spu] [spudbg] V03 start=0200",
                         "[spu] [spudbg] V03 adsr2=4DC5",
                         "[spu] [spudbg] KON off=188 val=0008 (writes=4) field+0",
                         "[spu] [spudbg] KOFF off=18C val=0004 (writes=5) field+0",
                         "[spu] [spudbg] SPUCNT=C0A1 enable=1 cdaudio=1 reverb=1 xfermode=2 (writes=6)",
                         "[spu] [spudbg] CDVOL off=1B0 val=3000 (writes=7)",
                         "[spu] [spudbg] REVERB off=1A2 val=F000 (writes=8)",
                         "[spu] [spudbg] SPU xfer ADDR=0x02000",
                         "[spu] [spudbg] SPU DATA-port write #1 (val=1234)",
                         "[spu] [spudbg] SPU-RAM DMA write: 3 words (call 1, total 3 words)",
                     }));
    const psx::audio::SpuDevice::WriteCounters& c = game->spuDevice.counters();
    // Eleven register writes; the DMA's three words are counted apart from them.
    EXPECT_EQ(c.writes, 11u);
    EXPECT_EQ(c.voice, 3u);
    EXPECT_EQ(c.keyOff, 1u);
    EXPECT_EQ(c.cdVolume, 1u);
    EXPECT_EQ(c.dataPort, 2u);
    EXPECT_EQ(c.dmaWords, 3u);
}

TEST(SpuDiagnostics, TheTracedRegistersWritesCarryAHostBacktrace) {
    // The knob names the register offset 0x18A. A write to 0x188 prints nothing, and the write to
    // 0x18A prints three lines.
    knobtesting::RuntimeValue traced("ORVANTA_SPUBT", "18a");
    auto game = makeBoundGame();
    const std::vector<std::string> lines = knobtesting::captureLines([&] {
        spuWrite(game->core, kKeyOnLow, 0x0001);
        spuWrite(game->core, kKeyOnHigh, 0x00F0);
    });
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[0], "[spubt] off=18A val=00F0");
    EXPECT_NE(lines[1].find("[spubt] host backtrace: "), std::string::npos) << lines[1];
    EXPECT_EQ(lines[2], "[spubt] ----");
}

// ---- binding -----------------------------------------------------------

TEST(SpuBinding, StartUpResetsTheBootingMachineAndLeavesTheBoundOneAlone) {
    auto running = makeBoundGame();
    spuWrite(running->core, kControl, kRunning | kIrqEnable);
    spuWrite(running->core, kTransferAddress, 0x1234);

    Game booting(nullRuntime());
    // Initializing another game's device leaves the bound one and its registers as they were.
    psx::audio::spu::init(booting.spuDevice);

    EXPECT_EQ(psx::audio::SpuDevice::bound(), &running->spuDevice);
    EXPECT_EQ(running->core.mem_r16(kControl), kRunning | kIrqEnable);
    EXPECT_EQ(running->core.mem_r16(kTransferAddress), 0x1234u);
    EXPECT_FALSE(booting.spuDevice.powered());

    // Binding powers the device, makes it the bound one and starts its control register at 0.
    booting.spuDevice.bind(booting.core);
    EXPECT_TRUE(booting.spuDevice.powered());
    EXPECT_EQ(psx::audio::SpuDevice::bound(), &booting.spuDevice);
    EXPECT_EQ(booting.core.mem_r16(kControl), 0u);
}

TEST(SpuBinding, ReleasingOrDestroyingTheBoundMachineUnbindsTheKit) {
    auto game = makeBoundGame();
    spuWrite(game->core, kTransferAddress, 0x0042);
    game->releaseHardwareBindings();
    EXPECT_EQ(psx::audio::SpuDevice::bound(), nullptr);
    // With nothing bound, kit reads return 0.
    EXPECT_EQ(psx::audio::spu::read(kTransferAddress), 0u) << "nothing bound: the kit reads 0";

    game = makeBoundGame();
    // Destroying the Game unbinds as well, without an explicit release.
    game.reset();
    EXPECT_EQ(psx::audio::SpuDevice::bound(), nullptr);
}

// ---- saved states ------------------------------------------------------

// The audio output's field bracket with fixed clocks, rendered.
std::vector<std::int16_t> playField(Game& game, std::uint64_t now) {
    // Binding this game's device first lets two games take turns on one kit. The bracket closes
    // the previous field and opens one at now.
    game.spuDevice.bind(game.core);
    psx::audio::spu::finishField(kNtscFieldClocks);
    psx::audio::spu::beginField(now, kNtscFieldClocks);
    std::vector<std::int16_t> samples(2 * 801);
    // The buffer has room for 801 frames. It is trimmed to the frame count render returns.
    samples.resize(2 * static_cast<std::size_t>(psx::audio::spu::render(samples.data(), 801)));
    return samples;
}

TEST(SpuState, AMachineLoadedFromASavedStateRendersTheSameSamples) {
    auto original = makeBoundGame();
    keyOnVoiceZero(original->core, loopingSample());
    setUpVoice(original->core, 9, kSampleAddress + 16, 0x0C37);
    // 0x0200 keys on voice 9. The reverb-on word 0x0201 covers voices 0 and 9.
    spuWrite(original->core, kKeyOnLow, 0x0200);
    spuWrite(original->core, kReverbBase, 0xF000);
    spuWrite(original->core, kReverbOnLow, 0x0201);
    spuWrite(original->core, kReverbVolumeLeft, 0x2000);
    spuWrite(original->core, kReverbVolumeRight, 0x2000);
    spuWrite(original->core, kControl, kRunning | kReverbEnable);
    std::uint64_t now = 0;
    for (int i = 0; i < 3; ++i) {
        playField(*original, now += kNtscFieldClocks);
    }

    const std::vector<std::uint8_t> kitBytes = testsupport::saveKitState(SPU_StateAction);
    psx::platform::BlobWriter writer;
    original->spuDevice.saveField(writer);
    const std::vector<std::uint8_t> fieldBytes = writer.take();

    auto loaded = makeBoundGame();
    // The kit's state and the device's field image are both restored. Either one alone would not
    // resume the same field run.
    ASSERT_EQ(testsupport::loadKitState(SPU_StateAction, kitBytes), 1);
    psx::platform::BlobReader reader(fieldBytes);
    std::string error;
    ASSERT_TRUE(loaded->spuDevice.loadField(reader, error)) << error;

    for (int i = 0; i < 4; ++i) {
        now += kNtscFieldClocks;
        const std::vector<std::int16_t> expected = playField(*original, now);
        ASSERT_FALSE(expected.empty());
        // Both machines get the same field brackets at identical ticks, one after the other, so
        // any difference comes from the loaded state.
        EXPECT_EQ(playField(*loaded, now), expected) << "field " << i;
    }
}

}  // namespace
}  // namespace audiotest
