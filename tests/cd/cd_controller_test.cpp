/*
 * Drives a CdController through its guest-visible registers to check command timing, responses,
 * seeks, reads into the data FIFO and by DMA, XA-ADPCM routing and owed read completions. The
 * Drive helper owns a disc, an XA stream and the controller, and feeds the controller a tick
 * counter that the tests move by hand. runUntil steps that clock to each deadline the controller
 * reports and calls service there, so every event lands at an exact tick count. Register access
 * follows an index pattern: writing register 0 picks the bank, and later accesses to registers 1
 * to 3 reach that bank. The last test goes through a whole Game to check the memory-mapped
 * addresses and the interrupt line.
 */
#include "psx/cd/CdController.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "cd/test_discs.h"
#include "psx/audio/XaStream.h"
#include "psx/cd/Disc.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "support/null_runtime.h"

namespace {

using psx::cd::CdController;
using psx::cd::Disc;
using psx::frame::CpuTicks;
using Bytes = std::vector<std::uint8_t>;

// The no-parameter execute delay: 12,315 ticks to the first move plus 8,500 to execute gives
// 20,815.
constexpr CpuTicks kNoParameters = 20'815;
// One sector period at single speed; a read announces one sector every this many ticks.
constexpr CpuTicks kSingle = CdController::kSinglePeriod;

// A controller over a disc and an XA stream, with a tick counter of the
// test's own as its clock; the guest's register accesses are spelled out.
class Drive {
public:
    explicit Drive(const std::filesystem::path& image) {
        // An empty path makes a drive with no disc: the controller gets nullptr, while the XA
        // stream still points at the unopened Disc.
        if (!image.empty()) {
            EXPECT_TRUE(disc.openImage(image.string()));
        }
        // The tick source is bound after reset, and the waiting-head test binds it again after its
        // own reset.
        cdc.reset();
        // The clock is the Drive's own ticks field, read through a captureless lambda that gets
        // its address as context, so tests move time just by assigning ticks.
        cdc.bindTickSource(&ticks, [](void* context) { return *static_cast<CpuTicks*>(context); });
        cdc.setDisc(image.empty() ? nullptr : &disc);
        cdc.setXaStream(xa.get());
        xa->reset();
        xa->setDisc(&disc);
        xa->setController(&cdc);
    }

    void command(std::uint8_t c, std::initializer_list<std::uint8_t> parameters = {}) {
        // Parameters go through register 2 before the command byte reaches register 1, because
        // writing the command starts it.
        cdc.write(0, 0);
        for (const std::uint8_t p : parameters) {
            cdc.write(2, p);
        }
        cdc.write(1, c);
    }

    // Moves the clock to `end`, stopping at every deadline on the way.
    void runUntil(CpuTicks end) {
        CpuTicks deadline = 0;
        // Only deadlines strictly after now and no later than end are visited; a deadline at or
        // before ticks would not advance the clock, so the loop stops and falls through to the
        // final service.
        while (cdc.nextDeadlineTicks(deadline) && deadline > ticks && deadline <= end) {
            ticks = deadline;
            cdc.service();
        }
        // The final service at end handles events due exactly now, which is why runFor(0) delivers
        // anything already owed.
        ticks = end;
        cdc.service();
    }
    void runFor(CpuTicks span) { runUntil(ticks + span); }

    std::uint8_t irqType() {
        // The interrupt type is in the low three bits of register 3 in bank 1; bank 0 is restored
        // so later command writes land correctly.
        cdc.write(0, 1);
        const std::uint8_t type = cdc.read(3) & 7;
        cdc.write(0, 0);
        return type;
    }

    // The current response's bytes, read through the response FIFO.
    Bytes response() {
        Bytes bytes;
        // Status bit 0x20 is read as response bytes waiting; register 1 is popped until it clears.
        while ((cdc.read(0) & 0x20) != 0) {
            bytes.push_back(cdc.read(1));
        }
        return bytes;
    }

    // The current response's type and bytes, then acknowledged.
    std::pair<std::uint8_t, Bytes> take() {
        const std::uint8_t type = irqType();
        Bytes bytes = response();
        // Writing 0x07 to register 3 in bank 1 acknowledges the interrupt, which is the only step
        // that lets a queued or delayed response appear next.
        cdc.write(0, 1);
        cdc.write(3, 0x07);
        cdc.write(0, 0);
        return {type, bytes};
    }

    void requestData() {
        // Bit 0x80 of register 3 in bank 0 asks for the announced sector; in the waiting-head test
        // this is the moment the sector is loaded.
        cdc.write(0, 0);
        cdc.write(3, 0x80);
    }

    Bytes readData(std::size_t count) {
        Bytes bytes;
        for (std::size_t i = 0; i < count; ++i) {
            // One data FIFO byte per read of register 2; an emptied FIFO reads 0, as the reading
            // tests check.
            bytes.push_back(cdc.read(2));
        }
        return bytes;
    }

    // Runs a command to its first response and takes it.
    std::pair<std::uint8_t, Bytes> run(std::uint8_t c, std::initializer_list<std::uint8_t> parameters = {}) {
        command(c, parameters);
        // Waits exactly the execute time, for example three parameters: 12,315 + 3 × 1,815 + 8,500
        // = 26,260.
        runFor(12'315 + parameters.size() * 1'815 + 8'500);
        return take();
    }

    // Tests measure from a saved copy of this clock, never from zero.
    CpuTicks ticks = 1'000;
    Disc disc;
    // The Drive keeps ownership; the controller only gets the raw pointer.
    std::unique_ptr<psx::audio::XaStream> xa = std::make_unique<psx::audio::XaStream>();
    CdController cdc;
};

// The reference the FIFO contents are compared to: user data is taken from raw offset 24 and the
// sector header from offset 12.
Bytes rawSector(Disc& disc, std::uint32_t lba) {
    Bytes raw(Disc::kRawSectorBytes);
    EXPECT_TRUE(disc.readRaw(lba, raw.data(), raw.size()));
    return raw;
}

// No bounds check; callers keep offset + count inside the vector.
Bytes slice(const Bytes& bytes, std::size_t offset, std::size_t count) {
    return Bytes(bytes.begin() + static_cast<std::ptrdiff_t>(offset),
                 bytes.begin() + static_cast<std::ptrdiff_t>(offset + count));
}

// ---- commands and their timing --------------------------------------------

TEST(CdController, CommandsExecuteAfterTheirParametersMoved) {
    struct Case {
        std::uint8_t command;
        std::initializer_list<std::uint8_t> parameters;
        CpuTicks executesAfter;
    };
    // 12,315 ticks to the first move, 1,815 per parameter, 8,500 to execute.
    for (const Case& c : {Case{0x01, {}, 20'815}, Case{0x0E, {0x00}, 22'630}, Case{0x02, {0x00, 0x02, 0x00}, 26'260}}) {
        Drive drive("");
        const CpuTicks written = drive.ticks;
        drive.command(c.command, c.parameters);
        EXPECT_EQ(drive.cdc.read(0) & 0x80, 0x80) << "busy";
        // One tick early: SetLoc with three parameters, 26,259 ticks after the write, has no
        // interrupt yet.
        drive.runUntil(written + c.executesAfter - 1);
        EXPECT_EQ(drive.irqType(), 0) << int(c.command);
        EXPECT_EQ(drive.cdc.read(0) & 0x88, 0x88) << "busy, parameters all moved";
        drive.runUntil(written + c.executesAfter);
        EXPECT_EQ(drive.irqType(), 3) << int(c.command);
        EXPECT_EQ(drive.response(), Bytes{0x02}) << int(c.command);
        EXPECT_EQ(drive.cdc.read(0) & 0x80, 0) << "no longer busy";
    }
}

TEST(CdController, AnswersTestIdAndWrongCommandsTheConsolesWay) {
    Drive drive("");
    // Subcommand 0x20 answers four version bytes; 0x04 gets only the status byte.
    EXPECT_EQ(drive.run(0x19, {0x20}), (std::pair<std::uint8_t, Bytes>{3, {0x94, 0x09, 0x19, 0xC0}}));
    EXPECT_EQ(drive.run(0x19, {0x04}), (std::pair<std::uint8_t, Bytes>{3, {0x02}}));
    struct Bad {
        std::uint8_t command;
        std::initializer_list<std::uint8_t> parameters;
    };
    // Each case has a wrong parameter count or a command number the controller rejects; all answer
    // INT5 with status 0x03 and error 0x20.
    for (const Bad& bad : {Bad{0x02, {0x00, 0x02}}, Bad{0x01, {0x01}}, Bad{0x14, {}}, Bad{0x00, {}}, Bad{0x17, {}},
                           Bad{0x18, {}}, Bad{0x1F, {}}, Bad{0x0D, {1}}}) {
        const CpuTicks written = drive.ticks;
        EXPECT_EQ(drive.run(bad.command, bad.parameters), (std::pair<std::uint8_t, Bytes>{5, {0x03, 0x20}}))
            << int(bad.command);
        // Ten million quiet ticks show that the error response ends the command.
        drive.runFor(10'000'000);
        EXPECT_EQ(drive.irqType(), 0) << "no second response " << int(bad.command);
        EXPECT_GT(drive.ticks, written);
    }
}

TEST(CdController, GetIdAnswersOnlyAfterTheFirstResponseWasAcknowledged) {
    Drive drive("");
    const CpuTicks written = drive.ticks;
    drive.command(0x1A);
    drive.runUntil(written + kNoParameters);
    ASSERT_EQ(drive.irqType(), 3);
    // The second response is held for as long as the first stays unacknowledged.
    drive.runFor(10'000'000);
    EXPECT_EQ(drive.irqType(), 3) << "still the first response";
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{3, {0x02}}));
    // Servicing at the current tick delivers the held second response at once.
    drive.runFor(0);
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{2, {0x02, 0x00, 0x20, 0x00, 'S', 'C', 'E', 'A'}}));

    // Acknowledged at once, the second response keeps its own time.
    const CpuTicks second = drive.ticks;
    drive.command(0x1A);
    drive.runUntil(second + kNoParameters);
    drive.take();
    // Acknowledged in time, the second response comes 33,868 ticks after the first; one tick short
    // there is none.
    drive.runUntil(second + kNoParameters + 33'867);
    EXPECT_EQ(drive.irqType(), 0);
    drive.runUntil(second + kNoParameters + 33'868);
    EXPECT_EQ(drive.irqType(), 2);
}

TEST(CdController, AcknowledgingRetiresOneResponseAtATime) {
    Drive drive("");
    // Three commands are issued without acknowledging, so their responses queue and each take
    // exposes the next one.
    drive.command(0x01);
    drive.runFor(kNoParameters);
    drive.command(0x19, {0x20});
    // Test carries one parameter, so its execute time is 1,815 ticks longer.
    drive.runFor(kNoParameters + 1'815);
    drive.command(0x0B);
    drive.runFor(kNoParameters);
    ASSERT_EQ(drive.irqType(), 3);
    EXPECT_EQ(drive.take().second, Bytes{0x02});
    EXPECT_EQ(drive.take().second, (Bytes{0x94, 0x09, 0x19, 0xC0}));
    EXPECT_EQ(drive.take().second, Bytes{0x02});
    EXPECT_EQ(drive.irqType(), 0);
}

TEST(CdController, InterruptEdgeFollowsTheEnableRegister) {
    Drive drive("");
    // Register 2 in bank 1 is the interrupt enable; 0x00 masks every type while the command runs.
    drive.cdc.write(0, 1);
    drive.cdc.write(2, 0x00);
    drive.command(0x01);
    drive.runFor(kNoParameters);
    EXPECT_EQ(drive.irqType(), 3);
    EXPECT_FALSE(drive.cdc.irqPending()) << "INT3 not enabled";
    drive.cdc.write(0, 1);
    drive.cdc.write(2, 0x1F);
    EXPECT_TRUE(drive.cdc.irqPending()) << "enabling a waiting response raises the edge";
    // clearIrqPending stands for the machine taking the edge; writing the same enable again must
    // not raise a new one.
    drive.cdc.clearIrqPending();
    drive.cdc.write(2, 0x1F);
    EXPECT_FALSE(drive.cdc.irqPending()) << "it was enabled already";
}

// Setloc then SeekL: a target of LBA 0 from the motor-on head at LBA 0 takes
// the minimum travel plus the single-speed settle time.
TEST(CdController, SeeksTakeTheirTravelAndSettleTime) {
    Drive drive("");
    drive.run(0x02, {0x00, 0x02, 0x00});
    drive.command(0x15);
    // The seek's first response comes at the usual no-parameter delay, and the completion is timed
    // from that execute point.
    const CpuTicks executed = drive.ticks + kNoParameters;
    drive.runUntil(executed);
    ASSERT_EQ(drive.take().first, 3);
    drive.runUntil(executed + 20'000 + 2'475'904 - 1);
    EXPECT_EQ(drive.irqType(), 0);
    drive.runUntil(executed + 20'000 + 2'475'904);
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{2, {0x02}}));

    // A target inside the lead-in lies 150 sectors behind LBA 0, not four
    // billion ahead of it.
    drive.run(0x02, {0x00, 0x00, 0x00});
    drive.command(0x15);
    const CpuTicks leadIn = drive.ticks + kNoParameters;
    drive.runUntil(leadIn);
    drive.take();
    // Reaching INT2 by the same tick as the LBA 0 seek shows the backwards distance costs no extra
    // travel here.
    drive.runUntil(leadIn + 20'000 + 2'475'904);
    EXPECT_EQ(drive.irqType(), 2);
}

TEST(CdController, PausingAFarReadWaitsInWideTicks) {
    Drive drive("");
    // 66:40:00 is LBA 299,850: its pause delay overflows 32 bits on the way.
    drive.run(0x02, {0x66, 0x40, 0x00});
    // Reading starts before the pause, so Pause first answers status 0x22, with the reading bit
    // set.
    drive.run(0x06);
    drive.command(0x09);
    const CpuTicks executed = drive.ticks + kNoParameters;
    drive.runUntil(executed);
    ASSERT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{3, {0x22}}));
    // 299,850 × 42,596 = 12,772,410,600 passes 2^32 before the division; the delay is (2,838,313 +
    // 1,124,584) × 2 = 7,925,794 ticks.
    const CpuTicks delay = (CpuTicks{299'850} * 42'596 / 4'500 + 1'124'584) * 2;
    drive.runUntil(executed + delay - 1);
    EXPECT_EQ(drive.irqType(), 0);
    drive.runUntil(executed + delay);
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{2, {0x02}}));
}

TEST(CdController, AnswersPositionAndTableOfContentsQuestions) {
    Drive drive(cdtest::discs().twoTrack);
    // Status, then first and last track, 1 and 2.
    EXPECT_EQ(drive.run(0x13), (std::pair<std::uint8_t, Bytes>{3, {0x02, 0x01, 0x02}}));
    // Track 2 starts at 00:08 and track 0 gives the disc end at 00:09, while 0x1A is no valid
    // track and gets error 0x10.
    EXPECT_EQ(drive.run(0x14, {0x02}), (std::pair<std::uint8_t, Bytes>{3, {0x02, 0x00, 0x08}}));
    EXPECT_EQ(drive.run(0x14, {0x00}), (std::pair<std::uint8_t, Bytes>{3, {0x02, 0x00, 0x09}}));
    EXPECT_EQ(drive.run(0x14, {0x1A}), (std::pair<std::uint8_t, Bytes>{5, {0x03, 0x10}}));
    EXPECT_EQ(drive.run(0x10), (std::pair<std::uint8_t, Bytes>{5, {0x03, 0x80}})) << "no sector header yet";
    EXPECT_EQ(drive.run(0x11), (std::pair<std::uint8_t, Bytes>{3, {0x01, 0x01, 0x00, 0x00, 0x00, 0x00, 0x02, 0x00}}));

    // Seek into track 2's pregap: 10 sectors before index 1.
    drive.run(0x02, {0x00, 0x07, 0x66});
    drive.run(0x15);
    drive.runFor(20'000'000);
    drive.take();
    // Track 2, index 0, ten sectors of relative time inside the pregap, then the absolute position
    // that was sought.
    EXPECT_EQ(drive.run(0x11), (std::pair<std::uint8_t, Bytes>{3, {0x02, 0x00, 0x00, 0x00, 0x10, 0x00, 0x07, 0x66}}));

    Drive empty("");
    // With no disc the table question fails with 0x10 and the position question with 0x80.
    EXPECT_EQ(empty.run(0x13), (std::pair<std::uint8_t, Bytes>{5, {0x03, 0x10}}));
    EXPECT_EQ(empty.run(0x11), (std::pair<std::uint8_t, Bytes>{5, {0x03, 0x80}}));
}

// ---- reading ---------------------------------------------------------------

TEST(CdController, ReadsSectorsIntoTheDataFifoOnePeriodApart) {
    Drive drive(cdtest::discs().data);
    drive.run(0x02, {0x00, 0x02, 0x16});  // LBA 16
    drive.command(0x06);
    const CpuTicks executed = drive.ticks + kNoParameters;
    drive.runUntil(executed);
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{3, {0x02}}));
    drive.runUntil(executed + kSingle - 1);
    EXPECT_EQ(drive.irqType(), 0);
    drive.runUntil(executed + kSingle);
    // Each announced sector raises INT1 with status 0x22 while reading.
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{1, {0x22}}));

    drive.requestData();
    // Status bit 0x40 reads as data waiting once the sector is requested.
    EXPECT_NE(drive.cdc.read(0) & 0x40, 0);
    const Bytes raw16 = rawSector(drive.disc, 16);
    // In the default mode the FIFO holds the 2,048 user bytes from raw offset 24.
    EXPECT_EQ(drive.readData(2048), slice(raw16, 24, 2048));
    EXPECT_EQ(drive.cdc.read(0) & 0x40, 0) << "the FIFO emptied";
    EXPECT_EQ(drive.cdc.read(2), 0);
    EXPECT_EQ(drive.run(0x10).second, slice(raw16, 12, 8)) << "GetlocL: the last header";

    // The next sector is announced a period later and loaded when asked for, by DMA here.
    drive.runUntil(executed + 2 * kSingle);
    EXPECT_EQ(drive.take().first, 1);
    drive.requestData();
    std::vector<std::uint32_t> words(600, 0xDEADBEEF);
    // dmaRead stops at 512 words, one sector's 2,048 bytes, although 600 were offered; words[512]
    // reading 0 shows the word after the sector is overwritten with zero.
    EXPECT_EQ(drive.cdc.dmaRead(words.data(), 600), 512u);
    Bytes bytes(2048);
    std::memcpy(bytes.data(), words.data(), bytes.size());
    EXPECT_EQ(bytes, slice(rawSector(drive.disc, 17), 24, 2048));
    EXPECT_EQ(words[512], 0u);
    // The head stays on the sector that was just handed over.
    EXPECT_EQ(drive.cdc.headLba(), 17u);
}

TEST(CdController, WholeSectorModeHandsOverTheNextSectorAfter2060Bytes) {
    Drive drive(cdtest::discs().data);
    drive.run(0x0E, {CdController::kModeWholeSector});
    drive.run(0x02, {0x00, 0x02, 0x20});  // LBA 20
    drive.run(0x06);
    drive.runFor(kSingle);
    ASSERT_EQ(drive.take().first, 1);
    drive.requestData();
    // Only 2,060 bytes of this sector are read; the next request still gets the next sector from
    // its first byte.
    EXPECT_EQ(drive.readData(2060), slice(rawSector(drive.disc, 20), 12, 2060));
    drive.runFor(kSingle);
    ASSERT_EQ(drive.take().first, 1);
    drive.requestData();
    // A whole read: the raw sector from its header at offset 12 for 2,340 bytes.
    EXPECT_EQ(drive.readData(2340), slice(rawSector(drive.disc, 21), 12, 2340));

    // Bits 6 and 7 clear discard the rest; asking again reads the sector once more.
    drive.runFor(kSingle);
    ASSERT_EQ(drive.take().first, 1);
    drive.requestData();
    drive.readData(10);
    drive.cdc.write(3, 0x00);
    EXPECT_EQ(drive.cdc.read(2), 0);
    drive.requestData();
    EXPECT_EQ(drive.readData(4), slice(rawSector(drive.disc, 22), 12, 4));
}

TEST(CdController, AnUntakenSectorIsPassedUnlessTheHeadWaitsForTheGuest) {
    Drive drive(cdtest::discs().data);
    drive.run(0x02, {0x00, 0x02, 0x30});  // LBA 30
    drive.run(0x06);
    drive.runFor(kSingle);
    drive.take();
    // Nothing is taken for three periods, so the head moves on past sectors the guest never asked
    // for.
    drive.runFor(3 * kSingle);
    EXPECT_EQ(drive.cdc.headLba(), 32u) << "two sectors announced and passed";

    Drive waiting(cdtest::discs().data);
    // The flag is set before reset to show that reset keeps it; the tick source is then bound
    // again.
    waiting.cdc.setHeadWaitsForGuest(true);
    waiting.cdc.reset();
    EXPECT_TRUE(waiting.cdc.headWaitsForGuest()) << "kept across a reset";
    waiting.cdc.bindTickSource(&waiting.ticks, [](void* context) { return *static_cast<CpuTicks*>(context); });
    waiting.run(0x02, {0x00, 0x02, 0x30});
    waiting.run(0x06);
    waiting.runFor(kSingle);
    waiting.take();
    waiting.requestData();
    waiting.readData(2048);
    waiting.runFor(kSingle);
    waiting.take();
    waiting.runFor(kSingle);
    CpuTicks deadline = 0;
    EXPECT_FALSE(waiting.cdc.nextDeadlineTicks(deadline)) << "no sector event while a sector is pending";
    // Ten more periods bring neither a deadline nor an interrupt; the head stays on LBA 30 while
    // the announced sector waits.
    waiting.runFor(10 * kSingle);
    EXPECT_EQ(waiting.cdc.headLba(), 30u);
    EXPECT_EQ(waiting.irqType(), 0);
    const CpuTicks asked = waiting.ticks;
    waiting.requestData();
    EXPECT_EQ(waiting.cdc.headLba(), 31u);
    EXPECT_EQ(waiting.readData(2048), slice(rawSector(waiting.disc, 31), 24, 2048));
    ASSERT_TRUE(waiting.cdc.nextDeadlineTicks(deadline));
    EXPECT_EQ(deadline, asked + kSingle) << "re-armed from the request";
}

TEST(CdController, AReadPastTheEndOfTheDiscStopsWithAFinalDataReady) {
    Drive drive(cdtest::discs().twoTrack);
    drive.run(0x02, {0x00, 0x09, 0x25});  // LBA 550, two sectors before the end
    drive.run(0x06);
    for (int sector = 0; sector < 2; ++sector) {
        drive.runFor(kSingle);
        EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{1, {0x22}}));
        drive.requestData();
        drive.readData(2048);
    }
    // The third INT1 announces LBA 552, past the end; requesting it logs the miss and ends the
    // read with a final INT1 whose status lacks the reading bit 0x20.
    drive.runFor(kSingle);
    EXPECT_EQ(drive.take().first, 1);
    cdtest::LogCapture log;
    drive.requestData();
    EXPECT_TRUE(log.contains("read: no data for LBA 552; data FIFO left empty"));
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{1, {0x02}})) << "the reading bit is clear";
    EXPECT_FALSE(drive.cdc.reading());
}

// In XA-ADPCM mode the movie's audio sectors go to the XA stream without an
// interrupt; its video sectors raise INT1.
TEST(CdController, XaAdpcmReadsRouteAudioToTheStreamAndDataToTheGuest) {
    struct Case {
        std::uint8_t mode;
        std::uint8_t filterChannel;
        bool audioDecoded;
    };
    // 0xC0 and 0xC8 with channel 0 decode the movie's audio; 0xC8 with channel 1 decodes none;
    // 0x80, without bit 0x40, decodes none.
    for (const Case& c : {Case{0xC0, 0, true}, Case{0xC8, 0, true}, Case{0xC8, 1, false}, Case{0x80, 0, false}}) {
        Drive drive(cdtest::discs().data);
        const std::optional<psx::cd::IsoExtent> movie = drive.disc.findFile("\\MOVIES\\intro.str;1");
        ASSERT_TRUE(movie);
        const std::uint32_t sectors = movie->size / Disc::kUserBytes;
        std::uint32_t video = 0;
        std::uint32_t audio = 0;
        for (std::uint32_t i = 0; i < sectors; ++i) {
            const Bytes raw = rawSector(drive.disc, movie->lba + i);
            // The submode byte at raw offset 18: 0x48 is counted as video and bit 0x04 as audio.
            video += raw[18] == 0x48 ? 1 : 0;
            audio += (raw[18] & 0x04) != 0 ? 1 : 0;
        }
        drive.run(0x0D, {0x01, c.filterChannel});
        drive.run(0x0E, {c.mode});
        // Setloc takes absolute time, 150 sectors ahead of the LBA; for example LBA 1,000 becomes
        // 1,150 = 00:15:25, sent as 0x00, 0x15, 0x25.
        const std::uint32_t absolute = movie->lba + 150;
        auto bcd = [](std::uint32_t v) { return static_cast<std::uint8_t>(v / 10 * 16 + v % 10); };
        drive.run(0x02, {bcd(absolute / 4500), bcd(absolute / 75 % 60), bcd(absolute % 75)});
        drive.run(0x1B);
        std::uint32_t dataReady = 0;
        for (std::uint32_t i = 0; i < sectors; ++i) {
            // Every case sets mode bit 0x80, and the loop waits one kDoublePeriod per sector.
            drive.runFor(CdController::kDoublePeriod);
            if (drive.irqType() == 1) {
                ++dataReady;
                drive.take();
                drive.requestData();
                const Bytes data = drive.readData(2048);
                // headLba is the sector just announced, so each data sector's user bytes are
                // checked against the disc.
                EXPECT_EQ(data, slice(rawSector(drive.disc, drive.cdc.headLba()), 24, 2048));
            }
        }
        const bool xaMode = (c.mode & 0x40) != 0;
        // With bit 0x40 set, every audio sector is withheld from the guest even when the filter
        // drops it; without it every sector raises INT1.
        EXPECT_EQ(dataReady, xaMode ? sectors - audio : sectors) << int(c.mode);
        EXPECT_GE(dataReady, video) << int(c.mode);
        EXPECT_EQ(drive.xa->decodedSectors(), c.audioDecoded ? audio : 0u) << int(c.mode);
    }
}

TEST(CdController, ClearingXaAdpcmStopsTheStream) {
    Drive drive(cdtest::discs().data);
    // setMode sets XA-ADPCM directly, with no command, so the stream can be started by hand.
    drive.cdc.setMode(CdController::kModeXaAdpcm);
    drive.xa->start();
    EXPECT_TRUE(drive.xa->isActive());
    // Setmode with 0x80 clears bit 0x40 and so stops the active stream.
    drive.run(0x0E, {0x80});
    EXPECT_FALSE(drive.xa->isActive());
}

// ---- owed read completions -----------------------------------------------

TEST(CdController, OwedReadCompletionsArriveAfterTheDriveTime) {
    Drive drive("");
    const CpuTicks posted = drive.ticks;
    // The post moves the head at once, here to LBA 2.
    EXPECT_TRUE(drive.cdc.postDataReadyAfterRead(0, 2, 0x80, psx::cd::ReadTiming::afterDriveTime));
    EXPECT_EQ(drive.cdc.headLba(), 2u);
    // The due time is the seek time from LBA 0, 20,000 + 2,475,904 ticks, plus 2 × kDoublePeriod.
    const CpuTicks due = posted + 20'000 + 2'475'904 + 2 * CdController::kDoublePeriod;
    drive.runUntil(due - 1);
    EXPECT_EQ(drive.irqType(), 0);
    drive.runUntil(due);
    EXPECT_EQ(drive.take(), (std::pair<std::uint8_t, Bytes>{1, {0x02}}));

    // At most four completions can be owed at once; a fifth post is refused, and so is a post with
    // a count of zero.
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(drive.cdc.postDataReadyAfterRead(10, 1, 0, psx::cd::ReadTiming::atOnce));
    }
    EXPECT_FALSE(drive.cdc.postDataReadyAfterRead(10, 1, 0, psx::cd::ReadTiming::atOnce)) << "four are owed";
    EXPECT_FALSE(drive.cdc.postDataReadyAfterRead(10, 0, 0, psx::cd::ReadTiming::atOnce));
    // While the hold is on, due completions stay queued; once released, each runFor(0) delivers
    // one after the previous one is taken.
    drive.cdc.setOwedCompletionHold(true);
    drive.runFor(0);
    EXPECT_EQ(drive.irqType(), 0) << "held";
    drive.cdc.setOwedCompletionHold(false);
    for (int i = 0; i < 4; ++i) {
        drive.runFor(0);
        EXPECT_EQ(drive.take().first, 1) << i;
    }
    drive.runFor(0);
    EXPECT_EQ(drive.irqType(), 0);
}

// ---- through the machine --------------------------------------------------

class NoRuntime : public testsupport::NullRuntime {};

TEST(CdController, TheMachineSeesItsRegistersAndItsInterrupt) {
    NoRuntime runtime;
    auto game = std::make_unique<Game>(runtime);
    Core& core = game->core;
    // Only bit 2 is unmasked, the interrupt line this test watches in iStat.
    game->core.iMask = 1u << 2;
    // Addresses 0x1F801800 to 0x1F801803 reach the controller's registers 0 to 3.
    core.mem_w8(0x1F801800, 0, psx::cpu::ExecutableWriteSource::mapped_store);
    core.mem_w8(0x1F801802, 0x20, psx::cpu::ExecutableWriteSource::mapped_store);
    core.mem_w8(0x1F801801, 0x19, psx::cpu::ExecutableWriteSource::mapped_store);
    EXPECT_EQ(core.mem_r8(0x1F801800) & 0x80, 0x80u);
    // Test with one parameter executes 22,630 ticks after the write; one tick short, iStat bit 2
    // stays clear.
    game->timing.advanceGuestInstructionTicks(static_cast<unsigned>(kNoParameters + 1'815 - 1));
    EXPECT_EQ(game->core.iStat & (1u << 2), 0u);
    game->timing.advanceGuestInstructionTicks(1);
    EXPECT_EQ(game->core.iStat & (1u << 2), 1u << 2);
    core.mem_w8(0x1F801800, 1, psx::cpu::ExecutableWriteSource::mapped_store);
    // In bank 1, register 3 reads 0xE3: the low three bits give INT3 and the upper bits read as
    // set.
    EXPECT_EQ(core.mem_r8(0x1F801803), 0xE3u);
    Bytes answer;
    for (int i = 0; i < 4; ++i) {
        answer.push_back(static_cast<std::uint8_t>(core.mem_r8(0x1F801801)));
    }
    EXPECT_EQ(answer, (Bytes{0x94, 0x09, 0x19, 0xC0}));
}

}  // namespace
