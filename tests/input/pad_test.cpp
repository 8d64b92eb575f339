/*
 * Tests Pad's per-frame service on a Game built over a RecordingRuntime. Each serviceFrame reads
 * host input (keys pushed as SDL events, forced values from runtime knobs, injected presses),
 * builds a PadDelivery and hands it to the runtime. The runtime keeps the delivery and writes it
 * into guest memory through StockPadBuffers. The PadService cases check masks, edges, forcing,
 * suppression, BIOS pad start and stop, injected presses and hotkeys, while StockBuffers checks
 * where deliveries land in guest memory. SetUp attaches the HostInput and calls init before any
 * frame is serviced.
 */
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "config/knob_testing.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/input/HostInput.h"
#include "psx/input/StockPadBuffers.h"
#include "psx/input/pad_buttons.h"
#include "sdl_events.h"
#include "support/dbg_server_probe.h"
#include "support/log_capture.h"
#include "support/null_runtime.h"

namespace {

using inputtest::pushKey;
using knobtesting::RuntimeValue;
using psx::input::InjectedPress;
using psx::input::PadDelivery;
namespace button = psx::input::button;

constexpr auto kMapped = psx::cpu::ExecutableWriteSource::mapped_store;

// Keeps every delivery and, as a title does, writes it to the guest's pad buffers.
struct RecordingRuntime : testsupport::NullRuntime {
    // The delivery is stored first and then written to the buffers, so tests can check both the
    // delivery and the guest memory it produced.
    void deliverPad(Core& core, const PadDelivery& delivery) override {
        deliveries.push_back(delivery);
        buffers.deliver(core, delivery);
    }
    int padPorts() const override { return ports; }

    int ports = 1;
    // Fixed buffers at 0x80010000 for port 1 and 0x80010100 for port 2, with no pointer table.
    psx::input::StockPadBuffers buffers{0x80010000, 0x80010100, 0, 0};
    std::vector<PadDelivery> deliveries;
};

// Each port record is 4 bytes: 0x00, 0x41, then the mask's low and high bytes. Bytes 2 and 3
// therefore hold port 1's mask.
std::uint16_t port1Of(const PadDelivery& d) { return static_cast<std::uint16_t>(d.records[2] | d.records[3] << 8); }

class PadService : public ::testing::Test {
protected:
    void SetUp() override {
        // The HostInput is attached before init runs.
        game->pad.hostInput = &input;
        game->pad.init();
    }

    void frames(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            game->pad.serviceFrame();
        }
    }

    RecordingRuntime runtime;
    psx::input::HostInput input;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    Pad& pad = game->pad;
};

TEST_F(PadService, DeliversBothRecordsAndTracksEdges) {
    pushKey(SDL_SCANCODE_K, true);
    frames(1);
    ASSERT_EQ(runtime.deliveries.size(), 1u);
    const PadDelivery& first = runtime.deliveries[0];
    // K presses cross, so port 1's record carries 0xBFFF as FF BF; the absent port 2 still gets a
    // neutral record in the delivery.
    EXPECT_EQ(first.records, (std::array<std::uint8_t, 8>{0x00, 0x41, 0xFF, 0xBF, 0x00, 0x41, 0xFF, 0xFF}));
    EXPECT_FALSE(first.port2Present);
    EXPECT_EQ(pad.pressedEdges, button::cross);
    EXPECT_EQ(game->pad.port1, 0xBFFF) << "the serial port reads the same live buttons";

    frames(1);
    // An edge lasts one frame: with K still held, the second frame reports no new press.
    EXPECT_EQ(pad.pressedEdges, 0);
    pushKey(SDL_SCANCODE_K, false);
    frames(1);
    EXPECT_EQ(pad.releasedEdges, button::cross);
    EXPECT_EQ(pad.frameCount, 3u);
}

TEST_F(PadService, ForcedButtonsPressEightFramesOfEveryThirtyTwoUntilTheStopFrame) {
    // Cross is forced for the first 8 frames of every 32 until frame 100. For example, frame 33 is
    // forced (33 % 32 = 1) and frame 40 is not (40 % 32 = 8).
    RuntimeValue buttons("ORVANTA_FORCE_BUTTONS", "BFFF");
    RuntimeValue stop("ORVANTA_FORCE_STOP_AT", "100");
    pushKey(SDL_SCANCODE_L, true);  // circle from the host, seen only where nothing is forced
    frames(110);
    ASSERT_EQ(runtime.deliveries.size(), 110u);
    for (unsigned frame = 0; frame < 110; ++frame) {
        const bool crossFrame = frame < 100 && (frame % 32) < 8;
        // Before frame 100 the held circle key (0xDFFF) never appears, not even in unforced
        // frames; from frame 100 on it passes through.
        const std::uint16_t expected = frame >= 100 ? 0xDFFF : crossFrame ? 0xBFFF : 0xFFFF;
        EXPECT_EQ(port1Of(runtime.deliveries[frame]), expected) << "frame " << frame;
    }
    // hostPort1 keeps the host's own mask, whatever was forced.
    EXPECT_EQ(pad.hostPort1, 0xDFFF);
}

TEST_F(PadService, ForcedHoldReplacesInputFromItsFrame) {
    RuntimeValue hold("ORVANTA_FORCE_HOLD", "FFF7");
    RuntimeValue holdAt("ORVANTA_FORCE_HOLD_AT", "50");
    frames(60);
    for (unsigned frame = 0; frame < 60; ++frame) {
        EXPECT_EQ(port1Of(runtime.deliveries[frame]), frame < 50 ? 0xFFFF : 0xFFF7) << "frame " << frame;
    }
}

TEST_F(PadService, SuppressedInputDeliversNothingPressedAndRefusesPresses) {
    RmlOverlay& overlay = game->overlay;
    input.attachOverlay(&overlay);
    // Suppressing input detaches the overlay from HostInput, and lifting the suppression attaches
    // it again.
    pad.setPlayerInputSuppressed(true);
    EXPECT_EQ(input.liveOverlay(), nullptr);
    pushKey(SDL_SCANCODE_J, true);
    frames(1);
    EXPECT_EQ(port1Of(runtime.deliveries.back()), 0xFFFF);
    // Byte 6 is port 2's mask low byte, which is also neutral.
    EXPECT_EQ(runtime.deliveries.back().records[6], 0xFF);
    EXPECT_EQ(pad.injectButtons(button::cross, InjectedPress::down, 0, 0),
              "pad: this Game does not hold the player's input; nothing was pressed");
    // Only presses are refused, so a release can never leave a button stuck down.
    EXPECT_NE(pad.injectButtons(button::cross, InjectedPress::up, 0, 0),
              "pad: this Game does not hold the player's input; nothing was pressed")
        << "a release always passes";

    pad.setPlayerInputSuppressed(false);
    EXPECT_EQ(input.liveOverlay(), &overlay);
    frames(1);
    // J is still held, so once input is back it reaches the title as 0x7FFF.
    EXPECT_EQ(port1Of(runtime.deliveries.back()), 0x7FFF);
    input.detachOverlay(&overlay);
}

TEST_F(PadService, AbsentSecondPadIsDeliveredAsNoController) {
    runtime.ports = 2;
    // Fills port 2's buffer so that the bytes left untouched can be seen.
    game->core.mem_w32(0x80010100, 0x12345678, kMapped);
    pushKey(SDL_SCANCODE_I, true);
    frames(1);
    EXPECT_FALSE(runtime.deliveries.back().port2Present);
    EXPECT_EQ(game->core.mem_r32(0x80010000), 0xEFFF4100u);
    EXPECT_EQ(game->core.mem_r32(0x80010100), 0x123456FFu) << "one 0xFF byte, nothing else";
}

TEST_F(PadService, BiosPadStoppedByTheGuestWithholdsDeliveryButEdgesAdvance) {
    game->core.gpr(2) = 0;
    ASSERT_TRUE(game->hle.dispatchBios('B', 0x12));  // pad init, not started
    // The guest has set up the pad through the BIOS without starting it, so this frame withholds
    // delivery.
    pushKey(SDL_SCANCODE_K, true);
    frames(1);
    EXPECT_TRUE(runtime.deliveries.empty());
    // Edges still advance even though nothing was delivered.
    EXPECT_EQ(pad.pressedEdges, button::cross);
    ASSERT_TRUE(game->hle.dispatchBios('B', 0x13));  // pad start
    frames(1);
    EXPECT_EQ(runtime.deliveries.size(), 1u);
}

TEST_F(PadService, PressOnAPortTheTitleDoesNotReadIsRefused) {
    // Port index 1 is port 2, while the runtime reports only one port.
    EXPECT_EQ(pad.injectButtons(button::start, InjectedPress::tap, 4, 1),
              "pad: this title reads 1 controller port(s); port 2 was not pressed");
}

TEST_F(PadService, AnInjectedTapPressesCrossOnTheVirtualPadForExactlyItsPadFrames) {
    testsupport::LogCapture log;
    // A tap holds cross for exactly 4 pad frames and then releases, so frames 5 to 7 are neutral.
    EXPECT_EQ(pad.injectButtons(button::cross, InjectedPress::tap, 4, 0), "gamepad a tap for 4 pad frame(s)");
    frames(7);
    std::vector<std::uint16_t> delivered;
    for (const PadDelivery& delivery : runtime.deliveries) {
        delivered.push_back(port1Of(delivery));
    }
    EXPECT_EQ(delivered, (std::vector<std::uint16_t>{0xBFFF, 0xBFFF, 0xBFFF, 0xBFFF, 0xFFFF, 0xFFFF, 0xFFFF}));
    EXPECT_TRUE(log.contains("opened in slot 0: orvanta injected gamepad"));
}

TEST_F(PadService, HotkeysReachTheDebugServerAndTheBugReport) {
    pushKey(SDL_SCANCODE_P, true);
    frames(1);
    // P pauses the debug server during the frame's service.
    EXPECT_TRUE(DbgServerProbe{game->dbgServer}.paused());
    pushKey(SDL_SCANCODE_PERIOD, true);
    // Period and B are pushed before the same frame, which gives one step credit and a bug report
    // request.
    pushKey(SDL_SCANCODE_B, true);
    frames(1);
    EXPECT_EQ(DbgServerProbe{game->dbgServer}.stepCredit(), 1);
    EXPECT_EQ(game->bugReports.state(), psx::debug::BugReportSession::State::requested);
}

class StockBuffers : public ::testing::Test {
protected:
    std::vector<unsigned> bytesAt(unsigned address, unsigned count) {
        std::vector<unsigned> bytes;
        for (unsigned i = 0; i < count; ++i) {
            bytes.push_back(core.mem_r8(address + i));
        }
        return bytes;
    }

    RecordingRuntime runtime;
    std::unique_ptr<Game> game = std::make_unique<Game>(runtime);
    Core& core = game->core;
};

TEST_F(StockBuffers, FixedBuffersTakeBothRecordsAndAnAbsentPortTwoOneByte) {
    // No pointer table is set, so both ports use their fixed buffers.
    const psx::input::StockPadBuffers buffers{0x80010000, 0x80010100, 0, 0};
    core.mem_w32(0x80010100, 0x12345678, kMapped);
    buffers.deliver(core, PadDelivery::of(0xBFFF, 0xFFEF, false));
    EXPECT_EQ(bytesAt(0x80010000, 4), (std::vector<unsigned>{0x00, 0x41, 0xFF, 0xBF}));
    // Port 2 is absent, so only its first byte becomes 0xFF and the rest of 0x12345678 stays.
    EXPECT_EQ(bytesAt(0x80010100, 4), (std::vector<unsigned>{0xFF, 0x56, 0x34, 0x12})) << "one 0xFF byte only";

    buffers.deliver(core, PadDelivery::of(0xFFFF, 0xFFEF, true));
    // A present port 2 gets the full record 00 41 EF FF.
    EXPECT_EQ(bytesAt(0x80010100, 4), (std::vector<unsigned>{0x00, 0x41, 0xEF, 0xFF}));
}

TEST_F(StockBuffers, GuestPointersInTheTableWinOverTheFixedBuffers) {
    // With a table at 0x80020000, a nonzero guest pointer in it replaces that port's fixed buffer.
    const psx::input::StockPadBuffers buffers{0x80010000, 0x80010100, 0x80020000, 0};
    core.mem_w32(0x80020000, 0x80030000, kMapped);
    core.mem_w32(0x80020004, 0, kMapped);  // port 2 pointer unset: its fixed buffer
    buffers.deliver(core, PadDelivery::of(0xFFFE, 0xFFFD, true));
    EXPECT_EQ(bytesAt(0x80030000, 4), (std::vector<unsigned>{0x00, 0x41, 0xFE, 0xFF}));
    // The fixed port-1 buffer stays zero because the guest pointer took the record.
    EXPECT_EQ(bytesAt(0x80010000, 4), (std::vector<unsigned>{0, 0, 0, 0}));
    EXPECT_EQ(bytesAt(0x80010100, 4), (std::vector<unsigned>{0x00, 0x41, 0xFD, 0xFF}));

    // With 8 as the fourth field, port 2's pointer is read from 0x80020008; port 1 has neither a
    // table pointer nor a fixed buffer.
    const psx::input::StockPadBuffers noPort1{0, 0x80010200, 0x80020000, 8};
    core.mem_w32(0x80020000, 0, kMapped);
    core.mem_w32(0x80020008, 0x80030100, kMapped);
    noPort1.deliver(core, PadDelivery::of(0x0000, 0xFFFB, true));
    EXPECT_EQ(bytesAt(0x80030100, 4), (std::vector<unsigned>{0x00, 0x41, 0xFB, 0xFF}));
    // 0x80030000 still holds the earlier record, so port 1's 0x0000 mask was not written there.
    EXPECT_EQ(bytesAt(0x80030000, 4), (std::vector<unsigned>{0x00, 0x41, 0xFE, 0xFF})) << "port 1 skipped";
}

}  // namespace
