/*
 * Checks which card calls raise the card's completion events. SetUp opens an end event and an
 * error event for each of two classes in mark mode, and enables each one. fired() then polls all
 * four through the BIOS, requires both classes to agree, and reduces the result to "end", "error"
 * or "". Each test makes one call through the fixture's b0 and polls right after, so every poll
 * judges only the calls made since the previous poll. A seek after a write reads as silent, which
 * shows that a poll clears what it saw.
 */
#include <gtest/gtest.h>

#include "card_fixture.h"

namespace {

using cardtest::CardTest;

// The all-ones word the card calls leave in v0 when they refuse.
constexpr std::uint32_t kFail = 0xFFFFFFFF;
constexpr unsigned kCardClass = 0xF4000001, kSoftCardClass = 0xF0000011;
constexpr unsigned kIoEnd = 0x0004, kIoError = 0x8000;
constexpr unsigned kMarkOnly = 0x2000;

// The card's four events, opened and enabled through the BIOS as a title does.
class CardEvents : public CardTest {
protected:
    void SetUp() override {
        for (Event& event : events) {
            // The open returns its handle in v0, and the handle is enabled at once; mark mode
            // gives no handler, so the event is only recorded for polling.
            event.handle = bios(0x08, event.cls, event.spec, kMarkOnly);
            bios(0x0C, event.handle);
        }
    }

    // Unlike the fixture's b0, this also fills a3, and it fails the test, naming fn, when the
    // dispatcher does not serve the call.
    std::uint32_t bios(unsigned fn, std::uint32_t a0, std::uint32_t a1 = 0, std::uint32_t a2 = 0,
                       std::uint32_t a3 = 0) {
        core().gpr(4) = a0;
        core().gpr(5) = a1;
        core().gpr(6) = a2;
        core().gpr(7) = a3;
        EXPECT_TRUE(game->hle.dispatchBios('B', fn)) << fn;
        return core().gpr(2);
    }

    // Which events fired since the last look, as "end" / "error" per class: both
    // classes must agree.
    std::string fired() {
        std::string seen;
        for (Event& event : events) {
            // Only a result of exactly 1 counts as fired.
            event.fired = bios(0x0B, event.handle) == 1;
        }
        EXPECT_EQ(events[0].fired, events[1].fired) << "both classes complete together";
        EXPECT_EQ(events[2].fired, events[3].fired) << "both classes fail together";
        if (events[0].fired) {
            seen += "end";
        }
        if (events[2].fired) {
            seen += "error";
        }
        return seen;
    }

    struct Event {
        unsigned cls, spec;
        std::uint32_t handle = 0;
        bool fired = false;
    };
    // fired() reads indices 0 and 2 as end and error, and 1 and 3 as their partners in the other
    // class, so this order matters.
    Event events[4] = {
        {kCardClass, kIoEnd}, {kSoftCardClass, kIoEnd}, {kCardClass, kIoError}, {kSoftCardClass, kIoError}};
};

TEST_F(CardEvents, TransfersAndScansCompleteWhileOpenSeekCloseAndEraseAreSilent) {
    ASSERT_EQ(open("bu00:EV", 0x200), 3u);
    EXPECT_EQ(fired(), "");
    EXPECT_EQ(b0(0x35, 3, kBuffer, 64), 0u);
    EXPECT_EQ(fired(), "end");
    EXPECT_EQ(b0(0x33, 3, 0, 0), 0u);
    EXPECT_EQ(fired(), "");
    EXPECT_EQ(b0(0x34, 3, kBuffer, 64), 0u);
    EXPECT_EQ(fired(), "end");
    EXPECT_EQ(b0(0x42, guestText(kName, "bu00:NOTHING"), kDirent), 0u);
    EXPECT_EQ(fired(), "end") << "a scan that finds nothing still completes";
    EXPECT_EQ(b0(0x43, kDirent), 0u);
    EXPECT_EQ(fired(), "end");
    EXPECT_EQ(b0(0x36, 3), 3u);
    EXPECT_EQ(b0(0x45, guestText(kName, "bu00:EV")), 1u);
    EXPECT_EQ(fired(), "");
    core().gpr(4) = 0;
    EXPECT_TRUE(card().dispatchBiosA0(0xAB, core()));
    EXPECT_EQ(fired(), "end");
}

// Worked: a file made with kCreate alone is one block of 8192 bytes. Seeking to 8193 is refused
// and fires error. From 8000, a 193-byte transfer would end at 8193, so read and write both
// refuse. 192 bytes end exactly at 8192 and complete.
TEST_F(CardEvents, TransfersPastTheFilesBlocksAnswerTheErrorEvent) {
    ASSERT_EQ(open("bu00:EV", 0x200), 3u);
    EXPECT_EQ(b0(0x33, 3, 8193, 0), kFail);
    EXPECT_EQ(fired(), "error");
    EXPECT_EQ(b0(0x33, 3, 8000, 0), 8000u);
    EXPECT_EQ(b0(0x34, 3, kBuffer, 193), kFail);
    EXPECT_EQ(fired(), "error");
    EXPECT_EQ(b0(0x35, 3, kBuffer, 193), kFail);
    EXPECT_EQ(fired(), "error");
    EXPECT_EQ(b0(0x34, 3, kBuffer, 192), 0u);
    EXPECT_EQ(fired(), "end");
}

TEST_F(CardEvents, RawFrameCallsAnswerTheErrorEventWhenTheFrameDidNotMove) {
    EXPECT_EQ(b0(0x4E, 0, 200, kBuffer), 1u);
    EXPECT_EQ(fired(), "end");
    EXPECT_EQ(b0(0x4F, 0, 200, kBuffer), 1u);
    EXPECT_EQ(fired(), "end");
    EXPECT_EQ(b0(0x4E, 0, 1024, kBuffer), 1u);
    EXPECT_EQ(fired(), "error");
    // A nonzero word goes in first, so the zero check below proves that the refused read wrote its
    // zeros.
    core().mem_w32(kBuffer, 0x12345678, cardtest::kMapped);
    EXPECT_EQ(b0(0x4F, 0, 5000, kBuffer), 1u);
    EXPECT_EQ(fired(), "error");
    EXPECT_EQ(core().mem_r32(kBuffer), 0u) << "the destination gets zeros";
}

TEST_F(CardEvents, InstallRegistersDeviceBuAndFirstFileUnhooksItsScanRoutines) {
    card().install();
    const unsigned dcb = game->hle.deviceFind("bu");
    ASSERT_NE(dcb, 0u);
    // Both words are made nonzero here, so zeros after the first scan can only come from that
    // scan.
    core().mem_w32(dcb + 0x34, 0x80011111, cardtest::kMapped);
    core().mem_w32(dcb + 0x38, 0x80022222, cardtest::kMapped);
    b0(0x42, guestText(kName, "bu00:*"), kDirent);
    EXPECT_EQ(core().mem_r32(dcb + 0x34), 0u);
    EXPECT_EQ(core().mem_r32(dcb + 0x38), 0u);
}

}  // namespace
