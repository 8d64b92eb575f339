// The title's draw replay on the stub: the draw section's chain of steps,
// which chain heads it owns, one replay per logic frame before the game's
// first draw, and the breaks in pairing (no draw, a mode flip, a restore).
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <optional>

#include "game/execution/guest_calls.h"
#include "game/render/DrawReplay.h"
#include "game/render/DrawSection.h"
#include "vlm/replay_machine.h"

namespace {

using ::testing::ElementsAreArray;
using vlmtest::countOf;
using vlmtest::ReplayMachine;

constexpr std::uint32_t kDrawMode = 0x80046A88;
constexpr std::uint32_t kOverlayModeA = 0x800A1260;
constexpr std::uint32_t kOverlayModeB = 0x800A12E8;
constexpr std::uint32_t kAlternateUpdate = 0x800A10F4;
constexpr std::uint32_t kGp1 = 0x1F801814;
// Every chain the section dispatches begins with step 0x8002A070, so counting this line counts
// replays.
constexpr const char* kReplayed = "vlm section step 0x8002A070: returned";

// Gives the whole line as captured, with its tag prefix, so ElementsAreArray compares full lines
// in order.
std::string stepLine(std::uint32_t step) { return fmt::format("[replay] vlm section step 0x{:08X}: returned", step); }

// The section run once in a sandbox: its result and its step lines.
struct SectionRun {
    // Left empty when a step is refused, as the device-store test expects.
    std::optional<std::uint32_t> chain;
    std::vector<std::string> lines;
};

// Sets alternateUpdate before draw and builds a fresh GuestRedraw on the core for this one draw.
// Lines logged under "replay" are collected only while the lambda runs.
SectionRun runSection(ReplayMachine& m, bool alternate) {
    vlm::DrawSection section;
    section.alternateUpdate = alternate;
    SectionRun run;
    run.lines = testsupport::captureLines("replay", [&] {
        psx::present::GuestRedraw redraw(m.core());
        run.chain = section.draw(m.core(), redraw);
    });
    return run;
}

// The two mode halfwords pick the middle step. A=2 with B=0 adds 0x8003EFD4; A=2 with B=1, or A=1
// with B=5, adds 0x8003E498; A of 0, -1 or 3 adds nothing. alternate inserts 0x800742C4 after the
// first step, and every case answers kChainHead.
TEST(DrawSection, DispatchesTheStepsTheModesAskForAndAnswersTheChainHead) {
    struct Case {
        std::int16_t a;
        std::int16_t b;
        bool alternate;
        std::vector<std::uint32_t> steps;
    };
    const Case cases[] = {
        {0, 0, false, {0x8002A070, 0x8003DEC4, 0x8002DC2C}},
        {-1, 1, false, {0x8002A070, 0x8003DEC4, 0x8002DC2C}},
        {2, 0, false, {0x8002A070, 0x8003DEC4, 0x8003EFD4, 0x8002DC2C}},
        {2, 1, false, {0x8002A070, 0x8003DEC4, 0x8003E498, 0x8002DC2C}},
        {1, 5, false, {0x8002A070, 0x8003DEC4, 0x8003E498, 0x8002DC2C}},
        {3, 0, false, {0x8002A070, 0x8003DEC4, 0x8002DC2C}},
        {0, 0, true, {0x8002A070, 0x800742C4, 0x8003DEC4, 0x8002DC2C}},
    };
    // One machine serves all cases and only the two halfwords are rewritten, so the cases also
    // show the section reads them afresh on each draw.
    ReplayMachine m;
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "A " << c.a << ", B " << c.b << ", alternate " << c.alternate);
        // -1 is stored as its 16-bit pattern 0xFFFF through the cast.
        m.writeHalf(kOverlayModeA, static_cast<std::uint16_t>(c.a));
        m.writeHalf(kOverlayModeB, static_cast<std::uint16_t>(c.b));
        const SectionRun run = runSection(m, c.alternate);
        std::vector<std::string> expected;
        for (std::uint32_t step : c.steps) {
            expected.push_back(stepLine(step));
        }
        EXPECT_THAT(run.lines, ElementsAreArray(expected));
        EXPECT_EQ(run.chain, vlmtest::kChainHead);
    }
}

TEST(DrawSection, AStepThatTouchesADeviceEndsTheChainEmpty) {
    ReplayMachine m;
    // Scripts step 0x8003DEC4 to store a 4-byte word to kGp1, a device address.
    m.script().add(vlmtest::storing(0x8003DEC4, kGp1, 0x03000000, 4));
    const SectionRun run = runSection(m, false);
    EXPECT_FALSE(run.chain);
    EXPECT_TRUE(testsupport::anyLineContains(run.lines, "vlm section step 0x8003DEC4: refused"));
    // Once a step is refused, the finishing step 0x8002DC2C never runs.
    EXPECT_FALSE(testsupport::anyLineContains(run.lines, "0x8002DC2C"));
}

TEST(DrawSection, OwnsTheTwoChainHeadsInEveryMirrorAndAtEveryByte) {
    const vlm::DrawSection section;
    // The cases cover the bare physical address, both cached and uncached mirrors, and each of the
    // four bytes of one head's word.
    for (std::uint32_t address : {0x001DEABCu, 0xA01BD5C9u, 0x801DEABCu, 0x801DEABDu, 0x801DEABEu, 0x801DEABFu}) {
        EXPECT_TRUE(section.linked(address)) << std::hex << address;
    }
    // The words on either side of that head are not owned.
    EXPECT_FALSE(section.linked(0x801DEAB8));
    EXPECT_FALSE(section.linked(0x801DEAC0));
}

TEST(DrawReplay, ReplaysOncePerLogicFrameBeforeTheFirstDraw) {
    ReplayMachine m;
    // The finishing step draws the mode a second time.
    m.script().add({.routine = 0x8002DC2C, .calls = kDrawMode});
    // Each stepLogged runs logic frames and returns their lines. The first frame draws nothing to
    // replay against.
    auto lines = m.stepLogged();
    EXPECT_EQ(countOf(lines, kReplayed), 0u) << "the first frame has nothing to pair with";
    lines = m.stepLogged();
    EXPECT_EQ(countOf(lines, kReplayed), 1u) << "one in-between of a two-field frame, once";
    EXPECT_EQ(countOf(lines, "refused"), 0u);
    // Three more frames give three replays, one per frame.
    lines = m.stepLogged(3);
    EXPECT_EQ(countOf(lines, kReplayed), 3u);
}

TEST(DrawReplay, AnAlternateUpdateReplaysItsExtraStepAfterTheScene) {
    ReplayMachine m;
    // The word is set before any frame, so every drawn frame takes the alternate update.
    m.write(kAlternateUpdate, 1);
    const auto lines = m.stepLogged(2);
    std::vector<std::string> steps;
    for (const std::string& line : lines) {
        if (line.find("vlm section step") != std::string::npos) {
            steps.push_back(line);
        }
    }
    // Matches the alternate row of the table test: 0x800742C4 comes right after the first step.
    EXPECT_THAT(steps, ElementsAreArray(
                           {stepLine(0x8002A070), stepLine(0x800742C4), stepLine(0x8003DEC4), stepLine(0x8002DC2C)}));
}

// Refused at every interval, the replay says so each time, with the redraw's
// reason, after the redraw's own warning.
TEST(DrawReplay, ARefusedReplayIsShownAsDrawnAndSaysWhyEachTime) {
    ReplayMachine m;
    // The same device store as above, so every replay is refused.
    m.script().add(vlmtest::storing(0x8003DEC4, kGp1, 0x03000000, 4));
    // Six frames give five replays, because the first frame has nothing to pair with.
    const auto lines = m.stepLogged(6);
    EXPECT_EQ(countOf(lines,
                      "[replay:warn] the draw section's replay at 1/2 refused; the interval is shown as drawn: "
                      "the redraw of 0x"),
              5u)
        << "the first frame has nothing to pair with";
    // Each refusal also brings the redraw's own warning, one per interval.
    EXPECT_EQ(countOf(lines, "[redraw:warn] the redraw of 0x"), 5u);
    // Ten warnings in all, so nothing else in those frames warned.
    EXPECT_EQ(countOf(lines, ":warn]"), 10u) << ::testing::PrintToString(lines);
}

TEST(DrawReplay, AFrameWithoutADrawAModeFlipAndARestoreEachBreakThePairing) {
    struct Case {
        const char* name;
        void (*breakPairing)(ReplayMachine&);
    };
    const Case cases[] = {
        {"a frame without a draw",
         [](ReplayMachine& m) {
             // Ending the outer loop for one step makes a frame with no draw. Restoring
             // residentPlay afterwards lets the following frames draw again.
             m.driver().calls().outerLoop.step = vlm::OuterStep::ended;
             m.step();
             m.driver().calls().outerLoop.step = vlm::OuterStep::residentPlay;
         }},
        {"a flip to the alternate update", [](ReplayMachine& m) { m.write(kAlternateUpdate, 1); }},
        {"a restored state", [](ReplayMachine& m) { m.session().titleState.restored(m.core()); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ReplayMachine m;
        // Two frames establish the pairing, giving one replay before the break.
        EXPECT_EQ(countOf(m.stepLogged(2), kReplayed), 1u);
        c.breakPairing(m);
        // The frame after the break has nothing to pair with, and the one after that replays
        // again.
        EXPECT_EQ(countOf(m.stepLogged(), kReplayed), 0u) << "the next drawn frame has no in-betweens";
        EXPECT_EQ(countOf(m.stepLogged(), kReplayed), 1u);
    }
}

TEST(DrawReplay, WithoutTheTitlesFrameDriverOnlyTheGuestsRoutineRuns) {
    ReplayMachine m;
    // With no frame driver, a guest call to the draw routine runs only the scripted stub.
    m.game->frameDriver.reset();
    // The draw steps print nothing: the routine marks that it ran in a mode word nothing here reads.
    m.script().add(vlmtest::storing(kDrawMode, kOverlayModeA, 7, 2));
    std::vector<std::string> lines;
    lines = testsupport::captureLines("replay", [&] {
        vlm::callGuestToReturn(m.core(), {.site = {kDrawMode, 0x8007B254}, .owner = "test"});
        // Checked inside the call, where a section replay would be running if one had started.
        EXPECT_FALSE(vlm::replaying(m.core()));
    });
    EXPECT_EQ(m.core().mem_r16(kOverlayModeA), 7u);
    EXPECT_FALSE(testsupport::anyLineContains(lines, "vlm section step"));
}

}  // namespace
