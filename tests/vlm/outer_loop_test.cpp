#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/frame/CoreFrameBoundary.h"
#include "game/frame/OuterLoop.h"
#include "vlm/stub_machine.h"

namespace {

using vlm::OuterLoopState;
using vlm::OuterStep;
using vlmtest::kMapped;
using vlmtest::StubMachine;
using Calls = std::vector<std::string>;

// Answers as configured and notes every operation the loop asks for.
struct ScriptedBoundary final : vlm::OuterLoopBoundary {
    void initializeFrontEnd() override { note("initializeFrontEnd"); }
    bool stepColdFrontEnd() override { return note("stepColdFrontEnd"), true; }
    bool stepIntroMovies() override { return note("stepIntroMovies"), true; }
    void finishColdFrontEnd() override { note("finishColdFrontEnd"); }
    void prepareFrontEnd() override { note("prepareFrontEnd"); }
    std::optional<int> pollFrontEndEvent() override { return note("poll"), event; }
    void acknowledgeResidentEntry() override { note("acknowledge"); }
    void finishFrontEndPoll() override { note("finishFrontEndPoll"); }
    bool playbackMode() const override { return playback; }
    void setPlaybackMode(bool value) override {
        note(value ? "setPlaybackMode(1)" : "setPlaybackMode(0)");
        playback = value;
    }
    void selectPlaybackLevel() override { note("selectPlaybackLevel"); }
    void selectWarpLevel(std::uint16_t index) override { note("selectWarpLevel(" + std::to_string(index) + ")"); }
    bool needsInteractiveSelection() const override { return interactive; }
    int stepInteractiveSelection() override { return note("stepInteractiveSelection"), selection; }
    int prepareResident() override { return note("prepareResident"), preparation; }
    void showMemoryDialog() override { note("showMemoryDialog"); }
    bool stepMemoryScreen() override { return note("stepMemoryScreen"), true; }
    void beginMemorySelection() override { note("beginMemorySelection"); }
    void beginLoadSaveSelection() override { note("beginLoadSaveSelection"); }
    void restartFrontEnd() override { note("restartFrontEnd"); }
    bool residentActive() const override { return active; }
    void updateResident() override { note("updateResident"); }
    int finishResident() override { return note("finishResident"), exit; }
    std::optional<int> pollLevelTransitionEvent() override { return note("pollLevelTransition"), transition; }
    void shutdown() override { note("shutdown"); }

    void note(std::string call) const { calls.push_back(std::move(call)); }

    std::optional<int> event;
    bool playback = false;
    bool interactive = true;
    int selection = 0;
    int preparation = 0;
    bool active = false;
    int exit = 0;
    std::optional<int> transition;
    mutable Calls calls;
};

struct LoopCase {
    const char* name;
    OuterStep from;
    std::optional<std::uint16_t> warp;
    void (*configure)(ScriptedBoundary&);
    OuterStep to;
    Calls calls;
};

TEST(OuterLoop, StepsByTheTable) {
    const std::vector<LoopCase> cases = {
        {"no event", OuterStep::frontEndPoll, {}, [](ScriptedBoundary&) {}, OuterStep::frontEndPoll, {"poll"}},
        {"an event word below 0",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = -1; },
         OuterStep::frontEndPoll,
         {"poll"}},
        {"event 1 plays",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = 1; },
         OuterStep::interactiveSelection,
         {"poll", "setPlaybackMode(0)", "acknowledge"}},
        {"event 0 plays back",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = 0; },
         OuterStep::prepareResident,
         {"poll", "setPlaybackMode(1)", "acknowledge", "selectPlaybackLevel"}},
        {"event 7 keeps the mode",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) {
             b.event = 7;
             b.interactive = false;
         },
         OuterStep::prepareResident,
         {"poll", "acknowledge"}},
        {"event 2 shows the memory dialog",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = 2; },
         OuterStep::frontEndPoll,
         {"poll", "showMemoryDialog", "finishFrontEndPoll"}},
        {"event 4 loads or saves",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = 4; },
         OuterStep::memoryScreen,
         {"poll", "beginLoadSaveSelection"}},
        {"event 9 ends",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = 9; },
         OuterStep::ended,
         {"poll", "shutdown"}},
        {"a level plays",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.active = true; },
         OuterStep::residentPlay,
         {"updateResident"}},
        {"a level leaves for a transition",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.exit = 3; },
         OuterStep::levelTransition,
         {"finishResident"}},
        {"an unknown exit stays",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.exit = 7; },
         OuterStep::residentPlay,
         {"finishResident"}},
        {"a warp takes the next level",
         OuterStep::residentPlay,
         5,
         [](ScriptedBoundary& b) { b.exit = 2; },
         OuterStep::prepareResident,
         {"finishResident", "selectWarpLevel(5)"}},
        {"a warp is dropped when the game ends",
         OuterStep::residentPlay,
         5,
         [](ScriptedBoundary& b) { b.exit = 4; },
         OuterStep::ended,
         {"finishResident", "shutdown"}},
        {"a failed level start ends",
         OuterStep::prepareResident,
         {},
         [](ScriptedBoundary& b) { b.preparation = 2; },
         OuterStep::ended,
         {"prepareResident", "shutdown"}},
        {"a transition back to the front end ends",
         OuterStep::levelTransition,
         {},
         [](ScriptedBoundary& b) { b.transition = 0; },
         OuterStep::ended,
         {"pollLevelTransition", "shutdown"}},
        {"the end is never left",
         OuterStep::ended,
         {},
         [](ScriptedBoundary& b) {
             b.event = 1;
             b.active = true;
         },
         OuterStep::ended,
         {}},
    };
    for (const LoopCase& c : cases) {
        ScriptedBoundary boundary;
        c.configure(boundary);
        OuterLoopState state{c.from, c.warp};
        vlm::stepOuterLoop(state, boundary);
        EXPECT_EQ(state.step, c.to) << c.name;
        EXPECT_EQ(boundary.calls, c.calls) << c.name;
        EXPECT_FALSE(state.warpLevel) << c.name;
    }
}

// The frame boundary of a started stub machine.
struct BoundaryOnStub {
    BoundaryOnStub() { m.start(); }
    StubMachine m;
    vlm::CoreFrameBoundary boundary{m.core(), m.driver().calls(), m.driver().drawReplay()};
};

TEST(OuterLoop, TheLastPlaybackPhaseSelectsIndex13AndWraps) {
    BoundaryOnStub b;
    Core& core = b.m.core();
    core.mem_w32(0x800A14D8, 4, kMapped);
    testsupport::LogCapture log;
    b.boundary.selectPlaybackLevel();
    EXPECT_EQ(core.mem_r16(0x800A1530), 13u);
    EXPECT_EQ(core.mem_r32(0x800A14D8), 0u);
    EXPECT_EQ(core.mem_r32(0x800A16A8), 14u);
    EXPECT_TRUE(log.contains("attract rotation step 4 selects level index 13, level id 0x0000000E"));
}

TEST(OuterLoop, ASelectionOffTheThirdsQueuesItsScreenFirst) {
    struct Case {
        std::uint16_t index;
        int answer;
        std::uint32_t queued;  // 0: none
    };
    for (const Case c : {Case{2, 1, 0}, Case{3, 0, 4}, Case{11, 0, 16}}) {
        BoundaryOnStub b;
        b.m.script().clear();
        b.m.script().add(vlmtest::storing(0x80041240, 0x800A1530, c.index, 2));
        EXPECT_EQ(b.boundary.stepInteractiveSelection(), c.answer) << c.index;
        if (c.queued == 0) {
            continue;
        }
        const auto lines =
            testsupport::captureLines("guest", [&] { EXPECT_EQ(b.boundary.stepInteractiveSelection(), 1) << c.index; });
        const auto screens = vlmtest::callsOf(lines, 0x80073408);
        ASSERT_EQ(screens.size(), 1u) << c.index;
        EXPECT_EQ(screens.front().substr(0, screens.front().find(',')), fmt::format("80073408({:X}", c.queued));
    }
}

TEST(OuterLoop, TheStubPlaysItsFrontEndIntoResidentPlay) {
    StubMachine m;
    m.start();
    const auto lines = testsupport::captureLines("guest", [&] {
        for (int frame = 0; frame < 12 && m.driver().calls().outerLoop.step != OuterStep::residentPlay; ++frame) {
            m.step();
        }
        m.step();
    });
    EXPECT_EQ(m.driver().calls().outerLoop.step, OuterStep::residentPlay);
    EXPECT_TRUE(testsupport::anyLineContains(lines, "front-end poll returned event 1"));
    EXPECT_EQ(m.core().mem_r32(0x800A16A8), 3u) << "level index 2";
    EXPECT_EQ(vlmtest::callsOf(lines, 0x8007B254).size(), 1u);
    EXPECT_FALSE(m.session().fieldCallActive);
}

}  // namespace
