/*
 * Tests that run guest routines on a stub machine and check what each routine calls, the arguments
 * it passes and the RAM it leaves behind. Most tests enter a routine through callRoutine and
 * record the "[guest] " trace with captureLines. routines() reduces that trace to the order in
 * which routines were entered. The barrier tests first seed the field count in RAM, then read it
 * back after the call. The last test steps a FieldCall one field at a time, so it can see the turn
 * end after the fields are served.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/execution/FieldCall.h"
#include "game/execution/guest_calls.h"
#include "game/frame/GraphicsSync.h"
#include "psx/hle/gpr.h"
#include "vlm/stub_machine.h"

namespace {

using namespace psx::hle::gpr;
using testing::StartsWith;
using testsupport::captureLines;
using vlmtest::kMapped;
using vlmtest::StubMachine;

constexpr std::uint32_t kFrameBase = 0x800A1468;
constexpr std::uint32_t kFieldCount = 0x800A1174;
constexpr std::uint32_t kDeferredFieldService = 0x80021028;
constexpr std::uint32_t kFieldBarrier = 0x8003FA68;
constexpr std::uint32_t kDeferredDisplayRequest = 0x800A10F8;

// Passes a0 as the only argument and runs the routine to its return. It returns the guest's
// result, paired with a fixed return address.
std::uint32_t callRoutine(Core& core, std::uint32_t routine, std::uint32_t a0 = 0) {
    const std::array<std::uint32_t, 1> arguments{a0};
    return vlm::callGuestToReturn(core, {.site = {routine, 0x8007A9E8}, .arguments = arguments, .owner = "test"});
}

// The routine each traced call entered, in order.
std::vector<std::string> routines(const std::vector<std::string>& lines) {
    std::vector<std::string> called;
    for (const std::string& line : testsupport::linesStartingWith(lines, "[guest] ")) {
        // The "[guest] " prefix is 8 characters, so "[guest] 80085BE8(..." gives "80085BE8". A
        // line with no '(' keeps everything after the prefix.
        called.push_back(line.substr(8, line.find('(') - 8));
    }
    return called;
}

TEST(GraphicsSync, GraphicsInitSetsUpBothBuffersThroughTheGamesLibrary) {
    StubMachine m;
    Core& core = m.core();
    // The stack pointer is set to a known value so the last check can show the routine restored
    // it.
    core.gpr(kSp) = 0x801FFF00;
    core.mem_w32(0x800A1150, 0x1234, kMapped);
    core.mem_w16(0x800CD3D0, 0xFFFE, kMapped);
    const auto lines = captureLines("guest", [&] { callRoutine(core, 0x8003A218); });

    EXPECT_EQ(routines(lines), (std::vector<std::string>{"80085BE8", "80085BE8", "80084DAC", "80084E64", "80085F5C",
                                                         "80084DAC", "80084E64", "80085F5C", "80086320", "80086054",
                                                         "80086320", "80086054", "80086960", "80086960"}));
    // Exactly two clear calls are expected: the first with a tall rectangle and the second with a
    // one-line rectangle.
    const auto clears = vlmtest::callsOf(lines, 0x80085BE8);
    ASSERT_EQ(clears.size(), 2u);
    EXPECT_NE(clears[0].find("rect {0, 256, 640, 255}"), std::string::npos) << clears[0];
    EXPECT_NE(clears[1].find("rect {0, 511, 640, 1}"), std::string::npos) << clears[1];
    EXPECT_THAT(vlmtest::callsOf(lines, 0x80084DAC).front(), StartsWith("80084DAC(801BBD28, 140, 100, 140) [F0]"));
    EXPECT_THAT(vlmtest::callsOf(lines, 0x80084E64).back(), StartsWith("80084E64(801DD48C, 140, 100, 140) [F0]"));
    EXPECT_THAT(vlmtest::callsOf(lines, 0x80086960).front(), StartsWith("80086960(801BBFB8, 1, 1, FFFFFFFE)"));

    // From a frame base of neither buffer the two selections end at B.
    EXPECT_EQ(core.mem_r32(kFrameBase), 0x801DD21Cu);
    EXPECT_EQ(core.mem_r32(0x800A11D0), 0x1234u);
    EXPECT_EQ(core.mem_r32(0x800A13F0), 0x801E6F14u);
    EXPECT_EQ(core.mem_r32(0x800A142C), 0x801C5A20u);
    EXPECT_EQ(core.mem_r32(0x800A14B4), 0u);
    EXPECT_EQ(core.mem_r16(0x801BBFA6), 240u);
    EXPECT_EQ(core.mem_r32(0x801BBD3E), 0x40010001u);
    EXPECT_EQ(core.gpr(kSp), 0x801FFF00u) << "the guest's registers are as they were";
}

TEST(GraphicsSync, TheResidentSetUpKeepsTheTexturePageAndMarksItself) {
    StubMachine m;
    Core& core = m.core();
    // The frame base starts at buffer A. The checks below expect it back at A after both buffers
    // are put once.
    core.mem_w32(kFrameBase, 0x801BBD28, kMapped);
    // The scripted answer 0x1A2B is the value the test then expects in a halfword of each buffer.
    m.script().add(vlmtest::answering(0x80084EA0, 0x1A2B));
    callRoutine(core, 0x80039D9C);
    EXPECT_EQ(core.mem_r16(0x801BBD98), 0x1A2Bu);
    EXPECT_EQ(core.mem_r16(0x801DD28C), 0x1A2Bu);
    EXPECT_EQ(core.mem_r32(kFrameBase), 0x801BBD28u) << "each buffer put once, back at A";
    EXPECT_EQ(core.mem_r32(0x800A13F0), 0x801C5A20u);
    EXPECT_EQ(core.mem_r32(0x800A14B4), 1u);
}

TEST(GraphicsSync, ShutdownReleasesThePad) {
    StubMachine m;
    Core& core = m.core();
    core.mem_w16(0x800A109C, 1, kMapped);
    const auto lines = captureLines("guest", [&] { callRoutine(core, 0x8003A838); });
    EXPECT_EQ(routines(lines), (std::vector<std::string>{"80088920", "80085594"}));
    EXPECT_THAT(vlmtest::callsOf(lines, 0x80085594).front(), StartsWith("80085594(3, 0, 0, 0)"));
    EXPECT_EQ(core.mem_r16(0x800A109C), 0u);
}

TEST(GraphicsSync, ABarrierWithinAFieldIsServedFromTheFieldsSupplied) {
    StubMachine m;
    Core& core = m.core();
    // There are 7 fields counted before a barrier that asks for 4. The count read afterwards is 4,
    // not 7.
    core.mem_w32(kFieldCount, 7, kMapped);
    const auto lines = captureLines("guest", [&] { callRoutine(core, kFieldBarrier, 4); });
    EXPECT_EQ(vlmtest::callsOf(lines, kDeferredFieldService).size(), 1u);
    EXPECT_EQ(core.mem_r32(kFieldCount), 4u) << "at most 4 supplied";
    EXPECT_EQ(core.mem_r32(kDeferredDisplayRequest), 0u);
    // Without an active field call, the barrier is served in place, so the session is not marked
    // as serviced.
    EXPECT_FALSE(m.session().fieldServiced);

    // With 2 supplied and 1 requested, the count stays at 2 rather than dropping to the request.
    core.mem_w32(kFieldCount, 2, kMapped);
    callRoutine(core, kFieldBarrier, 1);
    EXPECT_EQ(core.mem_r32(kFieldCount), 2u) << "a smaller request is served with what was supplied";
}

TEST(GraphicsSync, ABarrierInAFieldCallEndsTheTurnAfterServingTheFields) {
    StubMachine m;
    Core& core = m.core();
    // The routine waits 3 fields. fieldCallActive must be set so the first advance stops at a
    // field instead of running on.
    m.script().add(vlmtest::waiting(0x8003FCE8, 3));
    m.session().fieldCallActive = true;
    vlm::FieldCall call;
    call.begin(core, {.site = {0x8003FCE8, 0x8007A9E8}, .owner = "test"});
    EXPECT_EQ(call.advance(core), vlm::FieldCall::Step::atField);
    EXPECT_EQ(core.mem_r32(kFieldCount), 3u) << "as many fields as asked";
    EXPECT_TRUE(m.session().fieldServiced);
    // The second advance finishes the routine once its fields are served.
    EXPECT_EQ(call.advance(core), vlm::FieldCall::Step::returned);
}

}  // namespace
