/*
 * Checks stepOuterLoop, the state machine that carries the game between the cold front end,
 * front-end polling, level selection, resident play, level transitions and the end. The first test
 * drives it over ScriptedBoundary, which answers from its fields and records each operation by
 * name, so each table row checks one transition and the calls it made. The following tests drive
 * it over a CoreFrameBoundary on a started StubMachine. There a Guest writes the game words the
 * boundary reads and adds stub script entries; loopCalls filters the traced guest lines, which are
 * compared as prefixes with strings built by traced, and Stored rows check the words left behind.
 * The last test steps the stub until its own front end reaches resident play.
 */
#include <fmt/ranges.h>
#include <gtest/gtest.h>

#include <array>
#include <initializer_list>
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
    // The comma operator notes the call and then yields the answer; every stepping operation here
    // reports true.
    bool stepColdFrontEnd() override { return note("stepColdFrontEnd"), true; }
    bool stepIntroMovies() override { return note("stepIntroMovies"), true; }
    void finishColdFrontEnd() override { note("finishColdFrontEnd"); }
    void prepareFrontEnd() override { note("prepareFrontEnd"); }
    // Returns the configured event; an empty optional means the poll found nothing.
    std::optional<int> pollFrontEndEvent() override { return note("poll"), event; }
    void acknowledgeResidentEntry() override { note("acknowledge"); }
    void finishFrontEndPoll() override { note("finishFrontEndPoll"); }
    // The const queries playbackMode, needsInteractiveSelection and residentActive are answered
    // without a note, so the call lists hold only operations.
    bool playbackMode() const override { return playback; }
    // The value is kept so later playbackMode reads see the mode just set, and the note records
    // which one.
    void setPlaybackMode(bool value) override {
        note(value ? "setPlaybackMode(1)" : "setPlaybackMode(0)");
        playback = value;
    }
    void selectPlaybackLevel() override { note("selectPlaybackLevel"); }
    // The index goes into the note so a row can pin the warp level passed.
    void selectWarpLevel(std::uint16_t index) override { note("selectWarpLevel(" + std::to_string(index) + ")"); }
    bool needsInteractiveSelection() const override { return interactive; }
    vlm::SelectionStep stepInteractiveSelection() override { return note("stepInteractiveSelection"), selection; }
    vlm::PreparationStep prepareResident() override { return note("prepareResident"), preparation; }
    void showMemoryDialog() override { note("showMemoryDialog"); }
    bool stepMemoryScreen() override { return note("stepMemoryScreen"), true; }
    void beginMemorySelection() override { note("beginMemorySelection"); }
    void beginLoadSaveSelection() override { note("beginLoadSaveSelection"); }
    void restartFrontEnd() override { note("restartFrontEnd"); }
    bool residentActive() const override { return active; }
    void updateResident() override { note("updateResident"); }
    vlm::ResidentExit finishResident() override { return note("finishResident"), exit; }
    std::optional<int> pollLevelTransitionEvent() override { return note("pollLevelTransition"), transition; }
    void shutdown() override { note("shutdown"); }

    // const with a mutable list, so it is callable from const members as well.
    void note(std::string call) const { calls.push_back(std::move(call)); }

    // Defaults make a quiet boundary: no event, interactive selection needed and still running,
    // preparation not done, resident play inactive (a residentPlay step then finishes the level
    // toward the cold front end), and no transition event.
    std::optional<int> event;
    bool playback = false;
    bool interactive = true;
    vlm::SelectionStep selection = vlm::SelectionStep::running;
    vlm::PreparationStep preparation = vlm::PreparationStep::preparing;
    bool active = false;
    vlm::ResidentExit exit = vlm::ResidentExit::toColdFrontEnd;
    std::optional<int> transition;
    mutable Calls calls;
};

// One transition: the step and pending warp before, how the boundary answers, the step expected
// after and the exact calls in order.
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
             // With interactive selection off, event 7 goes straight to preparing: no mode is set
             // and no level is selected.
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
        {"event 3 opens the memory-card selection",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = 3; },
         OuterStep::memoryScreen,
         {"poll", "beginMemorySelection"}},
        {"event 8 restarts the front end",
         OuterStep::frontEndPoll,
         {},
         [](ScriptedBoundary& b) { b.event = 8; },
         OuterStep::frontEndPoll,
         {"poll", "restartFrontEnd"}},
        {"the front end again prepares and polls",
         OuterStep::frontEndAgain,
         {},
         [](ScriptedBoundary&) {},
         OuterStep::frontEndPoll,
         {"prepareFrontEnd"}},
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
        {"a level leaves for the cold front end",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.exit = vlm::ResidentExit::toColdFrontEnd; },
         OuterStep::coldFrontEnd,
         {"finishResident"}},
        {"a level leaves for the front end",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.exit = vlm::ResidentExit::toFrontEnd; },
         OuterStep::frontEndAgain,
         {"finishResident"}},
        {"a level leaves for the next level",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.exit = vlm::ResidentExit::toNextLevel; },
         OuterStep::prepareResident,
         {"finishResident"}},
        {"a level leaves for a transition",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.exit = vlm::ResidentExit::toLevelTransition; },
         OuterStep::levelTransition,
         {"finishResident"}},
        {"an unknown exit stays",
         OuterStep::residentPlay,
         {},
         [](ScriptedBoundary& b) { b.exit = static_cast<vlm::ResidentExit>(7); },
         OuterStep::residentPlay,
         {"finishResident"}},
        {"a warp takes the next level",
         OuterStep::residentPlay,
         5,
         [](ScriptedBoundary& b) { b.exit = vlm::ResidentExit::toNextLevel; },
         OuterStep::prepareResident,
         {"finishResident", "selectWarpLevel(5)"}},
        {"a warp is dropped when the game ends",
         OuterStep::residentPlay,
         5,
         [](ScriptedBoundary& b) { b.exit = vlm::ResidentExit::toEnd; },
         OuterStep::ended,
         {"finishResident", "shutdown"}},
        {"a failed level start ends",
         OuterStep::prepareResident,
         {},
         [](ScriptedBoundary& b) { b.preparation = vlm::PreparationStep::failed; },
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
             // Even with an event and an active level, ended calls nothing and stays put.
             b.event = 1;
             b.active = true;
         },
         OuterStep::ended,
         {}},
    };
    for (const LoopCase& c : cases) {
        ScriptedBoundary boundary;
        // A fresh boundary per row, so the call lists and answers do not carry over.
        c.configure(boundary);
        OuterLoopState state{c.from, c.warp};
        vlm::stepOuterLoop(state, boundary);
        EXPECT_EQ(state.step, c.to) << c.name;
        EXPECT_EQ(boundary.calls, c.calls) << c.name;
        // Every row leaves no warp pending: a warp is either taken through selectWarpLevel or
        // dropped at shutdown.
        EXPECT_FALSE(state.warpLevel) << c.name;
    }
}

// The frame boundary of a started stub machine.
struct BoundaryOnStub {
    // Members are built before this body runs, so boundary receives the core, calls and draw
    // replay of a machine not yet started; start() runs only afterwards.
    BoundaryOnStub() { m.start(); }
    StubMachine m;
    vlm::CoreFrameBoundary boundary{m.core(), m.driver().calls(), m.driver().drawReplay()};
};

// Rotation step 4 at 0x800A14D8 selects index 13, writes level id 14 (index + 1) and wraps the
// step to 0, as the log line reports.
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
        vlm::SelectionStep answer;
        std::uint32_t queued;  // 0: none
    };
    // The stub stores the halfword index at 0x800A1530 when it reaches 0x80041240. Index 2 answers
    // chosen at once; 3 and 11 answer running, then on the next step queue screen 4 and 16 through
    // 0x80073408 before answering chosen.
    for (const Case c : {Case{2, vlm::SelectionStep::chosen, 0}, Case{3, vlm::SelectionStep::running, 4},
                         Case{11, vlm::SelectionStep::running, 16}}) {
        BoundaryOnStub b;
        // The script is cleared so that only the storing entry shapes this run.
        b.m.script().clear();
        b.m.script().add(vlmtest::storing(0x80041240, 0x800A1530, c.index, 2));
        EXPECT_EQ(b.boundary.stepInteractiveSelection(), c.answer) << c.index;
        if (c.queued == 0) {
            continue;
        }
        const auto lines = testsupport::captureLines(
            "guest", [&] { EXPECT_EQ(b.boundary.stepInteractiveSelection(), vlm::SelectionStep::chosen) << c.index; });
        const auto screens = vlmtest::callsOf(lines, 0x80073408);
        ASSERT_EQ(screens.size(), 1u) << c.index;
        // Only the routine and first argument are compared, up to the first comma: "80073408(4"
        // for index 3.
        EXPECT_EQ(screens.front().substr(0, screens.front().find(',')), fmt::format("80073408({:X}", c.queued));
    }
}

// The guest words the outer loop reads and writes.
constexpr std::uint32_t kFrontEndEvent = 0x800A1374;
constexpr std::uint32_t kPlaybackMode = 0x800A120C;
constexpr std::uint32_t kSelectedLevel = 0x800A1530;
constexpr std::uint32_t kLevelId = 0x800A16A8;
// Guest::leave writes the exit mode, exit countdown and selected level as halfwords and the level
// id as a word.
constexpr std::uint32_t kExitMode = 0x800A136E;
constexpr std::uint32_t kExitCountdown = 0x800A155C;
constexpr std::uint32_t kBootCountdown = 0x800C166C;
constexpr std::uint32_t kSelectionFlag = 0x800A1420;
constexpr std::uint32_t kSequencePending = 0x800A1600;
constexpr std::uint32_t kFrontEndFlag = 0x800A1670;
constexpr std::uint32_t kTransitionMark = 0x800A1540;
// kLevelsSeen bytes are indexed by level index and kLevelMarks bytes by level id (index + 1), as
// the rows below use them.
constexpr std::uint32_t kLevelsSeen = 0x800C1628;
constexpr std::uint32_t kFinaleSeen = 0x800C1639;
constexpr std::uint32_t kLevelMarks = 0x800C1617;
constexpr std::uint32_t kSequenceWait = 0x800B221E;
constexpr std::uint32_t kSequenceCount = 0x800B2222;

// The game's routines the outer loop calls.
constexpr std::uint32_t kDispatcher = 0x8007BC74;
constexpr std::uint32_t kPlayMovie = 0x8003EE4C;
constexpr std::uint32_t kShowScreen = 0x80073408;
constexpr std::uint32_t kScreenStatus = 0x80073458;
constexpr std::uint32_t kPrepareMemory = 0x80078C34;
constexpr std::uint32_t kCommitMemory = 0x80078CC4;
constexpr std::uint32_t kPrepareFrontEnd = 0x8003A774;
constexpr std::uint32_t kCardSelection = 0x800415E4;
constexpr std::uint32_t kLoadSaveSelection = 0x8004171C;
constexpr std::uint32_t kSequenceScreen = 0x800412F0;
constexpr std::uint32_t kSequenceClose = 0x80041818;
constexpr std::uint32_t kLeave = 0x8003AA74;
constexpr std::uint32_t kRelease = 0x8007F010;
constexpr std::uint32_t kSoundStop = 0x8008214C;
constexpr std::uint32_t kRestart = 0x8007BCE4;
// loopCalls keeps only the traced calls of these routines; any other guest call the boundary makes
// is ignored.
constexpr std::array kLoopRoutines{kDispatcher,        kPlayMovie,      kShowScreen,      kScreenStatus,
                                   kPrepareMemory,     kCommitMemory,   kPrepareFrontEnd, kCardSelection,
                                   kLoadSaveSelection, kSequenceScreen, kSequenceClose,   kLeave,
                                   kRelease,           kSoundStop,      kRestart};

// A traced call as expected: the routine with the arguments the loop passes,
// "8007BC74(5, 40, 0, 0)"; a call given fewer than four leaves the other
// registers as they were, so only its own are compared.
std::string traced(std::uint32_t routine, std::initializer_list<std::uint32_t> arguments = {}) {
    // For example traced(kDispatcher, {5, 0x40, 0, 0}) gives "8007BC74(5, 40, 0, 0)".
    std::string text = fmt::format("{:X}(", routine);
    for (const std::uint32_t argument : arguments) {
        text += fmt::format("{:X}, ", argument);
    }
    // Only a full set of four is closed with ')', making an exact match; otherwise the trailing ",
    // " stays and the string matches as a prefix, so traced(kDispatcher, {2, 0}) is "8007BC74(2,
    // 0, " and traced(kLeave) matches any arguments.
    if (arguments.size() == 4) {
        text.resize(text.size() - 2);
        text += ')';
    }
    return text;
}

// The outer loop's guest calls among the stub's traced lines, as "8007BC74(5, 40, 0, 0)".
Calls loopCalls(const std::vector<std::string>& lines) {
    Calls calls;
    for (const std::string& line : lines) {
        for (const std::uint32_t routine : kLoopRoutines) {
            const std::string prefix = fmt::format("[guest] {:X}(", routine);
            // rfind at position 0 is a starts-with test.
            if (line.rfind(prefix, 0) == 0) {
                // Drops the 8-character "[guest] " tag and keeps everything through the first ')':
                // with ')' at position p the length is p - 8 + 1 = p - 7.
                calls.push_back(line.substr(8, line.find(')') - 7));
            }
        }
    }
    return calls;
}

// Same count and order, with each actual call starting with its expected prefix.
bool matches(const Calls& actual, const Calls& expected) {
    if (actual.size() != expected.size()) {
        return false;
    }
    for (std::size_t i = 0; i < actual.size(); ++i) {
        if (actual[i].rfind(expected[i], 0) != 0) {
            return false;
        }
    }
    return true;
}

// Joins the calls with "; " for the failure messages.
std::string listed(const Calls& calls) { return fmt::format("{}", fmt::join(calls, "; ")); }

// The guest of a boundary row: its words and the stub's script.
struct Guest {
    // Values are signed so rows can write -1; the casts keep the low bits, turning -1 into 0xFFFF
    // or 0xFFFFFFFF.
    void half(std::uint32_t address, std::int32_t value) {
        core.mem_w16(address, static_cast<std::uint16_t>(value), kMapped);
    }
    void word(std::uint32_t address, std::int32_t value) {
        core.mem_w32(address, static_cast<std::uint32_t>(value), kMapped);
    }
    void byte(std::uint32_t address, std::uint8_t value) { core.mem_w8(address, value, kMapped); }
    // A level whose play ended with exit `mode`, at level index `index` (the stub's id is index + 1).
    void leave(std::int16_t mode, std::uint16_t index) {
        half(kExitMode, mode);
        half(kExitCountdown, 0);
        half(kSelectedLevel, index);
        // The level id is written as index + 1, the same relation the stub's own ids follow.
        word(kLevelId, index + 1);
    }
    // Each row starts with -30 here; zero marks the countdown finished, which turns several exits
    // into ended.
    void bootCountdownFinished() { word(kBootCountdown, 0); }
    // The front-end poll leaves `event` in the event word.
    void polls(std::uint32_t event) {
        // A dispatcher call with a0 == 2, the front-end poll, stores event as a 4-byte word at
        // kFrontEndEvent.
        script.add(
            {.routine = kDispatcher, .a0 = 2, .flags = VLM_STUB_MATCHES_A0, .store = {kFrontEndEvent, event, 4}});
    }

    Core& core;
    vlmtest::Script script;
};

// A word to check after a row: its address, its width in bytes (1, 2 or 4) and its expected value.
struct Stored {
    std::uint32_t address;
    unsigned size;
    std::uint32_t value;
};

// Two-step rows pass through an intermediate state such as a memory screen; stored and warp
// default to none.
struct BoundaryCase {
    const char* name;
    OuterStep from;
    void (*setup)(Guest&);
    OuterStep to;
    Calls calls;
    std::vector<Stored> stored = {};
    std::optional<std::uint16_t> warp = {};
    int steps = 1;
};

constexpr std::uint16_t kWarpIndex = 7;
constexpr std::uint16_t kFinaleIndex = 14;  // level id 15

// The outer loop over the real boundary on the stub: each branch of leaving
// resident play, of the level transition and of the front end's cold load,
// restart and memory screens, by the loop's next state, the guest calls in
// their order with their arguments and the words left behind.
TEST(OuterLoop, TheBoundaryLeavesEachWayOnTheStub) {
    // Expected calls are built once; given no arguments, traced matches any arguments of that
    // routine.
    const std::string leave = traced(kLeave), release = traced(kRelease), soundStop = traced(kSoundStop);
    const std::string sequenceMemory = traced(kDispatcher, {5, 0x40, 0, 0});
    const std::string sequenceClose = traced(kSequenceClose);
    // Only the first argument, 0x800C1608, is pinned.
    const std::string prepare = traced(kPrepareMemory, {0x800C1608}), commit = traced(kCommitMemory, {0x800C1608});
    const std::string frontEnd = traced(kPrepareFrontEnd);
    const std::string transition = traced(kDispatcher, {4, 0x40});
    const std::vector<BoundaryCase> cases = {
        // Leaving resident play.
        {"a pending sequence after exit 2 stops the sound late and goes to the front end",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(2, 4);
             // With the pending word set, exit 2 leaves for frontEndAgain after the sound stop,
             // rather than restarting or loading sequence memory.
             g.word(kSequencePending, 1);
         },
         OuterStep::frontEndAgain,
         {leave, release, soundStop}},
        {"a pending sequence after exit 3 goes to the front end",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(3, 4);
             g.word(kSequencePending, 1);
         },
         OuterStep::frontEndAgain,
         {leave, release, soundStop}},
        {"exit 2 with sequences left restarts the level",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(2, 4);
             // One sequence left makes exit 2 call the restart routine in place of the sound stop
             // and prepare the level again.
             g.half(kSequenceCount, 1);
         },
         OuterStep::prepareResident,
         {leave, release, traced(kRestart)}},
        {"exit 2 without sequences loads the sequence memory and goes cold",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(2, 4); },
         OuterStep::coldFrontEnd,
         {leave, release, soundStop, sequenceMemory}},
        {"exit 2 without sequences once the boot countdown finished ends",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(2, 4);
             // The same calls as going cold, but the finished countdown ends the loop.
             g.bootCountdownFinished();
         },
         OuterStep::ended,
         {leave, release, soundStop, sequenceMemory}},
        {"exit 3 goes to the cold front end",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(3, 4); },
         OuterStep::coldFrontEnd,
         {leave, release, soundStop}},
        {"exit 4 goes to the front end",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(4, 4); },
         OuterStep::frontEndAgain,
         {leave, release, soundStop}},
        {"exit 3 once the boot countdown finished ends",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(3, 4);
             g.bootCountdownFinished();
         },
         OuterStep::ended,
         {leave, release, soundStop}},
        {"exit 5 at its last sequence loads the sequence memory",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(5, 4);
             // Stored as 0xFFFF; with the sequence count still 0, exit 5 loads the sequence memory
             // and goes cold.
             g.half(kSequenceWait, -1);
         },
         OuterStep::coldFrontEnd,
         {leave, release, soundStop, sequenceMemory}},
        {"exit 5 with sequences left counts one off and leaves for a transition",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(5, 4);
             g.half(kSequenceWait, -1);
             // With count 2 the step decrements it to 1 and rewrites the exit mode to 1, going to
             // levelTransition.
             g.half(kSequenceCount, 2);
         },
         OuterStep::levelTransition,
         {leave, release, soundStop},
         {{kSequenceCount, 2, 1}, {kExitMode, 2, 1}}},
        {"exit 5 on every third level goes on to the next",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(5, 2); },
         OuterStep::prepareResident,
         {leave, release, soundStop},
         {{kExitMode, 2, 5}}},
        {"exit 1 leaves for a transition",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(1, 4); },
         OuterStep::levelTransition,
         {leave, release, soundStop}},
        {"exit 1 once the boot countdown finished ends",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(1, 4);
             // The exit-1 transition is replaced by the end once the countdown has finished.
             g.bootCountdownFinished();
         },
         OuterStep::ended,
         {leave, release, soundStop}},
        {"exit 1 on every third level shows its sequence and, the first time, its screen",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(1, 5); },
         OuterStep::prepareResident,
         {leave, release, soundStop, traced(kSequenceScreen, {4, 0, 0, 0}), sequenceClose,
          traced(kShowScreen, {6, 30, 1, 0})},
         {{kLevelsSeen + 5, 1, 1}, {kLevelsSeen + 4, 1, 0}, {kFinaleSeen, 1, 0}}},
        {"exit 1 on a third level seen before shows no screen",
         OuterStep::residentPlay,
         [](Guest& g) {
             // The same index 5 as the previous row, whose first visit set kLevelsSeen + 5 and
             // showed screen 6; with that byte already 1, only the sequence screen and its close
             // are called.
             g.leave(1, 5);
             g.byte(kLevelsSeen + 5, 1);
         },
         OuterStep::prepareResident,
         {leave, release, soundStop, traced(kSequenceScreen, {4, 0, 0, 0}), sequenceClose},
         {{kLevelsSeen + 5, 1, 1}}},
        {"exit 1 on the finale level shows the finale and goes cold",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(1, kFinaleIndex); },
         OuterStep::coldFrontEnd,
         {leave, release, soundStop, traced(kSequenceScreen, {4, 0, 0, 0}), sequenceClose,
          traced(kShowScreen, {15, 30, 1, 0}), traced(kShowScreen, {18, 31, 1, 0}),
          traced(kDispatcher, {11, 0xC0, 0, 0})},
         {{kLevelsSeen + kFinaleIndex, 1, 1}, {kFinaleSeen, 1, 1}}},
        {"another exit mode goes on to the next level",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(6, 4); },
         OuterStep::prepareResident,
         {leave, release, soundStop}},
        // Leaving with a warp pending: the answer's own calls, then the warp's level.
        {"a warp after the finale takes the warp's level",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(1, kFinaleIndex); },
         OuterStep::prepareResident,
         {leave, release, soundStop, traced(kSequenceScreen, {4, 0, 0, 0}), sequenceClose,
          traced(kShowScreen, {15, 30, 1, 0}), traced(kShowScreen, {18, 31, 1, 0}),
          traced(kDispatcher, {11, 0xC0, 0, 0}), prepare, commit},
         {{kSelectedLevel, 2, kWarpIndex}, {kFinaleSeen, 1, 1}},
         kWarpIndex},
        {"a warp after exit 1 takes the warp's level",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(1, 4); },
         OuterStep::prepareResident,
         {leave, release, soundStop, prepare, commit},
         {{kSelectedLevel, 2, kWarpIndex}},
         kWarpIndex},
        {"a warp after exit 2 restarting the level",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(2, 4);
             // In warp rows the calls of the exit's own answer come first, then prepare and commit
             // on 0x800C1608, and kSelectedLevel ends at kWarpIndex.
             g.half(kSequenceCount, 1);
         },
         OuterStep::prepareResident,
         {leave, release, traced(kRestart), prepare, commit},
         {{kSelectedLevel, 2, kWarpIndex}},
         kWarpIndex},
        {"a warp after exit 3 leaves playback for the warp's level",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(3, 4);
             // Playback mode 1 is cleared to 0 when the warp's level is taken.
             g.word(kPlaybackMode, 1);
         },
         OuterStep::prepareResident,
         {leave, release, soundStop, prepare, commit},
         {{kSelectedLevel, 2, kWarpIndex}, {kPlaybackMode, 4, 0}},
         kWarpIndex},
        {"a warp after exit 4 takes the warp's level",
         OuterStep::residentPlay,
         [](Guest& g) { g.leave(4, 4); },
         OuterStep::prepareResident,
         {leave, release, soundStop, prepare, commit},
         {{kSelectedLevel, 2, kWarpIndex}},
         kWarpIndex},
        {"a warp after exit 4 once the boot countdown finished is dropped",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(4, 4);
             // A finished countdown drops the warp: the selected level stays 4 and the loop ends.
             g.bootCountdownFinished();
         },
         OuterStep::ended,
         {leave, release, soundStop},
         {{kSelectedLevel, 2, 4}},
         kWarpIndex},
        {"a warp after exit 5's last sequence takes the warp's level",
         OuterStep::residentPlay,
         [](Guest& g) {
             g.leave(5, 4);
             // The sequence memory loads first, then the warp's prepare and commit follow.
             g.half(kSequenceWait, -1);
         },
         OuterStep::prepareResident,
         {leave, release, soundStop, sequenceMemory, prepare, commit},
         {{kSelectedLevel, 2, kWarpIndex}},
         kWarpIndex},
        // The level transition; its marks are kept by level id, the selection by index.
        {"a transition whose marks agree shows no screen",
         OuterStep::levelTransition,
         [](Guest& g) {
             g.half(kSelectedLevel, 4);
             g.word(kTransitionMark, 2);
             g.byte(kLevelMarks + 5, 2);
             // Selected index 4 is level id 5, and the mark word 2 agrees with kLevelMarks + 5;
             // the 9 at kLevelMarks + 4 would disagree if marks were read by index, so no screen
             // is shown.
             g.byte(kLevelMarks + 4, 9);
         },
         OuterStep::prepareResident,
         {transition, sequenceClose}},
        {"a transition whose marks differ shows its screen once the screen is ready",
         OuterStep::levelTransition,
         [](Guest& g) {
             g.half(kSelectedLevel, 4);
             g.word(kTransitionMark, 1);
             g.byte(kLevelMarks + 5, 2);
             // Mark 1 differs from kLevelMarks + 5 (2), while kLevelMarks + 4 holds 1 and would
             // agree by index; the status answer 0x00320000 then lets screen 17 be shown.
             g.byte(kLevelMarks + 4, 1);
             g.script.add(vlmtest::answering(kScreenStatus, 0x00320000));
         },
         OuterStep::prepareResident,
         {transition, sequenceClose, traced(kScreenStatus), traced(kShowScreen, {17, 16, 0, 0})}},
        {"a transition whose screen is not ready shows none",
         OuterStep::levelTransition,
         [](Guest& g) {
             g.half(kSelectedLevel, 4);
             g.word(kTransitionMark, 1);
             g.byte(kLevelMarks + 5, 2);
             // With the status answer 0x00330032, the status is asked but no screen follows.
             g.script.add(vlmtest::answering(kScreenStatus, 0x00330032));
         },
         OuterStep::prepareResident,
         {transition, sequenceClose, traced(kScreenStatus)}},
        {"a transition once the boot countdown finished ends",
         OuterStep::levelTransition,
         [](Guest& g) {
             g.half(kSelectedLevel, 4);
             // A finished countdown ends the loop right after the transition's dispatcher call and
             // the sequence close.
             g.bootCountdownFinished();
         },
         OuterStep::ended,
         {transition, sequenceClose}},
        // The front end.
        {"the front-end restart loads and prepares the front end again",
         OuterStep::frontEndPoll,
         [](Guest& g) {
             g.polls(8);
             // Event 8 with the flag set: dispatcher 8, memory prepare and commit, front-end
             // preparation, and both the event word and the selection flag end at 0.
             g.word(kSelectionFlag, 1);
         },
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {2, 0}), traced(kDispatcher, {8, 0, 0, 0}), prepare, commit, frontEnd},
         {{kFrontEndEvent, 4, 0}, {kSelectionFlag, 4, 0}}},
        {"a card chosen on the memory-card screen sets the selection flag",
         OuterStep::frontEndPoll,
         [](Guest& g) {
             g.polls(3);
             // Two steps: the poll reaches the memory screen, then the card selection answers 1
             // and sets the flag; the event word is left at 0xFFFFFFFF.
             g.script.add(vlmtest::answering(kCardSelection, 1));
         },
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {2, 0}), traced(kCardSelection)},
         {{kSelectionFlag, 4, 1}, {kFrontEndEvent, 4, 0xFFFFFFFF}},
         {},
         2},
        {"a memory-card screen left without a card leaves the flag",
         OuterStep::frontEndPoll,
         [](Guest& g) { g.polls(3); },
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {2, 0}), traced(kCardSelection)},
         {{kSelectionFlag, 4, 0}, {kFrontEndEvent, 4, 0xFFFFFFFF}},
         {},
         2},
        {"the load-save screen's answer sets no flag",
         OuterStep::frontEndPoll,
         [](Guest& g) {
             g.polls(4);
             // The load-save answer 1 leaves the selection flag at 0.
             g.script.add(vlmtest::answering(kLoadSaveSelection, 1));
         },
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {2, 0}), traced(kLoadSaveSelection)},
         {{kSelectionFlag, 4, 0}, {kFrontEndEvent, 4, 0xFFFFFFFF}},
         {},
         2},
        // The cold load and the intro movies.
        {"a cold load that leaves 9 skips every movie",
         OuterStep::coldFrontEnd,
         [](Guest& g) {
             // The cold-load dispatcher call (a0 == 10) stores 9 in the event word, so no movie
             // plays and the front end is prepared at once; the front-end flag ends at 1.
             g.script.add(
                 {.routine = kDispatcher, .a0 = 10, .flags = VLM_STUB_MATCHES_A0, .store = {kFrontEndEvent, 9, 4}});
         },
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {10, 0}), prepare, commit, frontEnd},
         {{kFrontEndFlag, 4, 1}},
         {},
         2},
        {"a cold load plays the three movies and the screen",
         OuterStep::coldFrontEnd,
         [](Guest&) {},
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {10, 0}), traced(kPlayMovie, {2, 0, 0, 0}), traced(kPlayMovie, {0, 0, 0, 0}),
          traced(kPlayMovie, {1, 0, 0, 0}), traced(kShowScreen, {0, 0, 1, 0}), prepare, commit, frontEnd},
         {{kFrontEndFlag, 4, 1}},
         {},
         2},
        {"a first movie answering nonzero skips the rest",
         OuterStep::coldFrontEnd,
         [](Guest& g) { g.script.add({.routine = kPlayMovie, .call = 1, .flags = VLM_STUB_ANSWERS_V0, .v0 = 1}); },
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {10, 0}), traced(kPlayMovie, {2, 0, 0, 0}), prepare, commit, frontEnd},
         {{kFrontEndFlag, 4, 1}},
         {},
         2},
        {"a second movie answering nonzero skips the rest",
         OuterStep::coldFrontEnd,
         [](Guest& g) { g.script.add({.routine = kPlayMovie, .call = 2, .flags = VLM_STUB_ANSWERS_V0, .v0 = 1}); },
         OuterStep::frontEndPoll,
         {traced(kDispatcher, {10, 0}), traced(kPlayMovie, {2, 0, 0, 0}), traced(kPlayMovie, {0, 0, 0, 0}), prepare,
          commit, frontEnd},
         {{kFrontEndFlag, 4, 1}},
         {},
         2},
    };
    for (const BoundaryCase& c : cases) {
        // A fresh started machine per row, so no guest words carry over.
        BoundaryOnStub b;
        Core& core = b.m.core();
        Guest guest{core, b.m.script()};
        // Only the row's own script entries answer.
        guest.script.clear();
        // Every row starts with the boot countdown at -30, unfinished, unless its setup zeroes it.
        guest.word(kBootCountdown, -30);
        c.setup(guest);
        // The driver's own loop state is stepped, reset to the row's step and warp, so the
        // boundary and the driver see one state.
        vlm::OuterLoopState& state = b.m.driver().calls().outerLoop;
        state = {c.from, c.warp};
        const auto lines = testsupport::captureLines("guest", [&] {
            for (int step = 0; step < c.steps; ++step) {
                vlm::stepOuterLoop(state, b.boundary);
            }
        });
        EXPECT_EQ(state.step, c.to) << c.name;
        const Calls calls = loopCalls(lines);
        EXPECT_TRUE(matches(calls, c.calls))
            << c.name << "\n  traced:   " << listed(calls) << "\n  expected: " << listed(c.calls);
        for (const Stored& s : c.stored) {
            // Each word is read at the width its row recorded.
            const std::uint32_t value = s.size == 1   ? core.mem_r8(s.address)
                                        : s.size == 2 ? core.mem_r16(s.address)
                                                      : core.mem_r32(s.address);
            EXPECT_EQ(value, s.value) << c.name << fmt::format(" at 0x{:08X}", s.address);
        }
    }
}

TEST(OuterLoop, TheStubPlaysItsFrontEndIntoResidentPlay) {
    StubMachine m;
    m.start();
    const auto lines = testsupport::captureLines("guest", [&] {
        // At most 12 frames to reach resident play, then one more step so play runs at least one
        // frame.
        for (int frame = 0; frame < 12 && m.driver().calls().outerLoop.step != OuterStep::residentPlay; ++frame) {
            m.step();
        }
        m.step();
    });
    EXPECT_EQ(m.driver().calls().outerLoop.step, OuterStep::residentPlay);
    EXPECT_TRUE(testsupport::anyLineContains(lines, "front-end poll returned event 1"));
    // Level id 3 is level index 2 plus 1.
    EXPECT_EQ(m.core().mem_r32(0x800A16A8), 3u) << "level index 2";
    // Across the whole run 0x8007B254 is called exactly once.
    EXPECT_EQ(vlmtest::callsOf(lines, 0x8007B254).size(), 1u);
    EXPECT_FALSE(m.session().fieldCallActive);
}

}  // namespace
