/*
 * Drives the serial port through its memory-mapped registers against a digital pad on port 1. It
 * checks byte timing, the pad's answers, the acknowledge pulse and the interrupt that pulse
 * raises. The SerialPort fixture programs mode, baud reload and control before each test.
 * exchange() writes a byte, lets guest time pass for one byte transfer and reads the answer. Time
 * moves only when a test calls advance(), so every check of status or iStat is pinned to an exact
 * tick count after the byte was written.
 */
#include <gtest/gtest.h>

#include <vector>

#include "machine.h"

namespace {

using coretest::kMapped;
using coretest::makeGame;

constexpr unsigned kData = 0x1F801040;
constexpr unsigned kStatus = 0x1F801044;
constexpr unsigned kMode = 0x1F801048;
constexpr unsigned kControl = 0x1F80104A;
constexpr unsigned kBaud = 0x1F80104E;
constexpr unsigned kIStat = 0x1F801070;

constexpr unsigned kTxReady = 1u << 0;
constexpr unsigned kRxNotEmpty = 1u << 1;
constexpr unsigned kAckLow = 1u << 7;
constexpr unsigned kInterrupt = 1u << 9;

constexpr unsigned kSelectPort1WithAckIrq = 0x1003;
// Expected byte time is 8 ticks per reload step times the mode's factor: 8 * 0x88 = 1088 ticks,
// matching the reload SetUp writes.
constexpr psx::frame::CpuTicks kByteTicks = 8 * 0x88;  // reload 0x88, factor 1

class SerialPort : public ::testing::Test {
protected:
    // Mode and baud are written before control, so the port is configured before port 1 is
    // selected; port1 holds the button word the pad reports.
    void SetUp() override {
        core.mem_w16(kMode, 0x0D, kMapped);
        core.mem_w16(kBaud, 0x88, kMapped);
        core.mem_w16(kControl, kSelectPort1WithAckIrq, kMapped);
        game->pad.port1 = 0xBFEF;  // cross and R1 pressed (active low)
    }

    void advance(psx::frame::CpuTicks ticks) {
        game->timing.advanceGuestInstructionTicks(static_cast<unsigned>(ticks));
    }

    // Sends one byte, waits for it, and returns the answer.
    unsigned exchange(unsigned byte) {
        core.mem_w8(kData, static_cast<unsigned char>(byte), kMapped);
        // Reading right after kByteTicks takes the received byte; reading earlier sees 0xFF
        // without consuming it, as a test below shows.
        advance(kByteTicks);
        return core.mem_r8(kData);
    }

    std::unique_ptr<Game> game = makeGame();
    Core& core = game->core;
};

TEST_F(SerialPort, ByteTimeFollowsTheReloadAndTheModeFactor) {
    psx::core::Sio0& sio = game->sio0;
    EXPECT_EQ(sio.byteTicks(), kByteTicks);
    struct Case {
        unsigned mode, reload;
        psx::frame::CpuTicks ticks;
    };
    // Each case sets mode and reload and expects a time. Modes 0x0E and 0x0F scale 8 * 0x88 by 16
    // and 64, giving 17408 and 69632 ticks. Reloads 0 and 1 under 0x0D, and 0x20 under 0x0C, all
    // expect 256.
    for (const Case& c : {Case{0x0D, 0, 256}, Case{0x0D, 1, 256}, Case{0x0E, 0x88, 8 * 0x88 * 16},
                          Case{0x0F, 0x88, 8 * 0x88 * 64}, Case{0x0C, 0x20, 256}}) {
        sio.setMode(c.mode);
        sio.setBaudReload(c.reload);
        EXPECT_EQ(sio.byteTicks(), c.ticks) << c.mode << "/" << c.reload;
    }
}

TEST_F(SerialPort, DigitalPadAnswersTheReadCommandWithAckAndInterruptSeven) {
    const unsigned sent[] = {0x01, 0x42, 0x00, 0x00, 0x00};
    // The pad answers 0xFF to the opening byte, then 0x41 and 0x5A, then the two bytes of port1
    // low first: 0xBFEF gives 0xEF, then 0xBF.
    const unsigned expected[] = {0xFF, 0x41, 0x5A, 0xEF, 0xBF};
    for (int i = 0; i < 5; ++i) {
        game->core.iStat = 0;
        EXPECT_EQ(exchange(sent[i]), expected[i]) << "byte " << i;
        // The acknowledge fires 64 ticks after the byte. The last byte of the read is never
        // acknowledged, so i < 4 decides the expectation.
        advance(64);
        const bool acknowledged = i < 4;
        EXPECT_EQ((game->core.iStat >> kIrqController) & 1, acknowledged ? 1u : 0u) << "byte " << i;
        EXPECT_EQ((core.mem_r16(kStatus) & kInterrupt) != 0, acknowledged) << "byte " << i;
        core.mem_w16(kControl, kSelectPort1WithAckIrq | 0x10, kMapped);  // acknowledge the port's flag
    }
}

TEST_F(SerialPort, AckIsLowForThirtyTwoTicksAfterItsDelay) {
    core.mem_w8(kData, 0x01, kMapped);
    // One tick short of 64 after the byte completes, neither the ack line nor the interrupt flag
    // is set, and no interrupt is pending.
    advance(kByteTicks + 63);
    EXPECT_EQ(core.mem_r16(kStatus) & (kAckLow | kInterrupt), 0u);
    EXPECT_EQ(game->core.iStat, 0u);
    advance(1);
    EXPECT_EQ(core.mem_r16(kStatus) & (kAckLow | kInterrupt), kAckLow | kInterrupt);
    EXPECT_EQ(core.mem_r32(kIStat), 1u << kIrqController);
    // The ack stays low for 32 ticks: it is still low after 31 more and released at the 32nd.
    advance(31);
    EXPECT_NE(core.mem_r16(kStatus) & kAckLow, 0u);
    advance(1);
    EXPECT_EQ(core.mem_r16(kStatus) & kAckLow, 0u);
}

TEST_F(SerialPort, AByteReadBeforeItArrivesReadsFFAndLeavesIt) {
    EXPECT_EQ(exchange(0x01), 0xFFu);
    advance(64);
    core.mem_w8(kData, 0x42, kMapped);
    // While the byte travels, transmit-ready and receive-not-empty both read clear, and reading
    // data returns 0xFF without taking the answer.
    EXPECT_EQ(core.mem_r16(kStatus) & (kTxReady | kRxNotEmpty), 0u);
    advance(kByteTicks - 1);
    EXPECT_EQ(core.mem_r8(kData), 0xFFu);
    advance(1);
    EXPECT_EQ(core.mem_r16(kStatus) & (kTxReady | kRxNotEmpty), kTxReady | kRxNotEmpty);
    // Reading the arrived byte clears receive-not-empty; a second read finds nothing and again
    // yields 0xFF.
    EXPECT_EQ(core.mem_r8(kData), 0x41u);
    EXPECT_EQ(core.mem_r16(kStatus) & kRxNotEmpty, 0u);
    EXPECT_EQ(core.mem_r8(kData), 0xFFu);
}

TEST_F(SerialPort, AnUnknownCommandEndsTheExchangeWithoutAck) {
    EXPECT_EQ(exchange(0x01), 0xFFu);
    advance(64);
    game->core.iStat = 0;
    // 0x43 still gets the pad's 0x41, but 200 ticks pass without an ack and the exchange is over.
    EXPECT_EQ(exchange(0x43), 0x41u);
    advance(200);
    EXPECT_EQ(game->core.iStat, 0u);
    EXPECT_EQ(exchange(0x42), 0xFFu);  // idle again: only 0x01 starts an exchange
}

TEST_F(SerialPort, WithoutTheAckInterruptEnableTheAckOnlyShowsInTheStatus) {
    // This control value lacks the ack-interrupt enable of kSelectPort1WithAckIrq but still
    // selects port 1. The ack line drops, but neither the status interrupt flag nor iStat is set.
    core.mem_w16(kControl, 0x0003, kMapped);
    core.mem_w8(kData, 0x01, kMapped);
    advance(kByteTicks + 64);
    EXPECT_EQ(core.mem_r16(kStatus) & (kAckLow | kInterrupt), kAckLow);
    EXPECT_EQ(game->core.iStat, 0u);
}

TEST_F(SerialPort, PortTwoNeverAnswers) {
    // Adding 0x2000 to the control value selects port 2, where the test expects every byte to read
    // 0xFF and no interrupt to be raised.
    core.mem_w16(kControl, kSelectPort1WithAckIrq | 0x2000, kMapped);
    for (unsigned byte : {0x01u, 0x42u, 0x00u}) {
        EXPECT_EQ(exchange(byte), 0xFFu);
        advance(64);
    }
    EXPECT_EQ(game->core.iStat, 0u);
}

TEST_F(SerialPort, DeselectingEndsTheExchange) {
    EXPECT_EQ(exchange(0x01), 0xFFu);
    advance(64);
    core.mem_w16(kControl, 0x1001, kMapped);  // /JOY released
    core.mem_w16(kControl, kSelectPort1WithAckIrq, kMapped);
    // With port 1 selected again the pad is idle, so 0x42 no longer continues the read begun with
    // 0x01.
    EXPECT_EQ(exchange(0x42), 0xFFu);
    core.mem_w16(kControl, 0x0040, kMapped);  // reset clears the registers too
    EXPECT_EQ(core.mem_r16(kControl), 0u);
    EXPECT_EQ(core.mem_r16(kBaud), 0u);
    EXPECT_EQ(core.mem_r16(kMode), 0u);
}

}  // namespace
