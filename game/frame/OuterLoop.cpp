/*
 * Advances the native outer loop by one step per call: a switch on the saved step runs the
 * boundary's guest operations and picks the next step, so each logic frame does the work of at
 * most one state. A poll that yields no event, or an operation that reports it is not yet done,
 * leaves the step unchanged so it is retried on the next frame. Front-end events and the
 * resident's exit choose among the front end, the memory screens, interactive selection,
 * preparation, play and the level transition. Every path that stops goes through end, which calls
 * shutdown and parks the loop in ended.
 */
#include "game/frame/OuterLoop.h"

namespace vlm {
namespace {

// The front end's events; the event word may hold any other value, which
// enters resident play.
enum class FrontEndEvent : int {
    playback = 0,
    play = 1,
    memoryDialog = 2,
    memoryCard = 3,
    loadSave = 4,
    restart = 8,
    quit = 9,
};

// Entry is acknowledged before the mode is read. Playback mode always skips interactive selection
// and goes straight to preparation, after selecting the playback level.
void enterResident(OuterLoopState& state, OuterLoopBoundary& boundary) {
    boundary.acknowledgeResidentEntry();
    if (boundary.playbackMode()) {
        boundary.selectPlaybackLevel();
        state.step = OuterStep::prepareResident;
        return;
    }
    state.step = boundary.needsInteractiveSelection() ? OuterStep::interactiveSelection : OuterStep::prepareResident;
}

// Sets ended after shutdown, so any later call of stepOuterLoop returns without touching the
// boundary.
void end(OuterLoopState& state, OuterLoopBoundary& boundary) {
    boundary.shutdown();
    state.step = OuterStep::ended;
}

void pollFrontEnd(OuterLoopState& state, OuterLoopBoundary& boundary) {
    const std::optional<int> event = boundary.pollFrontEndEvent();
    // No event, or a word below 0: the front end goes on.
    if (!event || *event < 0) {
        return;
    }
    // Values with no named event fall to default and enter resident play. For example, 5, 6 and 7
    // all enter resident play.
    switch (static_cast<FrontEndEvent>(*event)) {
        case FrontEndEvent::playback:
            boundary.setPlaybackMode(true);
            enterResident(state, boundary);
            return;
        case FrontEndEvent::play:
            boundary.setPlaybackMode(false);
            enterResident(state, boundary);
            return;
        // The memory dialog stays in frontEndPoll, so the next frame polls again.
        case FrontEndEvent::memoryDialog:
            boundary.showMemoryDialog();
            boundary.finishFrontEndPoll();
            return;
        case FrontEndEvent::memoryCard:
            boundary.beginMemorySelection();
            state.step = OuterStep::memoryScreen;
            return;
        // Unlike memoryCard, this sets the step before the selection begins; both end in
        // memoryScreen.
        case FrontEndEvent::loadSave:
            state.step = OuterStep::memoryScreen;
            boundary.beginLoadSaveSelection();
            return;
        // Restart leaves the step at frontEndPoll.
        case FrontEndEvent::restart:
            boundary.restartFrontEnd();
            return;
        case FrontEndEvent::quit:
            end(state, boundary);
            return;
        default:
            enterResident(state, boundary);
            return;
    }
}

// While the resident is active, the only work is updating it. finishResident runs once, on the
// first frame it reports inactive.
void playResident(OuterLoopState& state, OuterLoopBoundary& boundary) {
    if (boundary.residentActive()) {
        boundary.updateResident();
        return;
    }
    const ResidentExit exit = boundary.finishResident();
    // A pending warp takes the place of the exit's usual route and is used up whether or not it is
    // applied. Only toEnd still ends the loop.
    if (state.warpLevel) {
        const std::uint16_t level = *state.warpLevel;
        state.warpLevel.reset();
        if (exit == ResidentExit::toEnd) {
            end(state, boundary);
        } else {
            boundary.selectWarpLevel(level);
            state.step = OuterStep::prepareResident;
        }
        return;
    }
    switch (exit) {
        case ResidentExit::toColdFrontEnd:
            state.step = OuterStep::coldFrontEnd;
            return;
        case ResidentExit::toFrontEnd:
            state.step = OuterStep::frontEndAgain;
            return;
        case ResidentExit::toNextLevel:
            state.step = OuterStep::prepareResident;
            return;
        case ResidentExit::toLevelTransition:
            state.step = OuterStep::levelTransition;
            return;
        case ResidentExit::toEnd:
            end(state, boundary);
            return;
        // Any other exit value leaves the step at residentPlay.
        default:
            return;
    }
}

}  // namespace

// Must be called once per logic frame with the same state object, because the step held in state
// is the loop's only memory between frames.
void stepOuterLoop(OuterLoopState& state, OuterLoopBoundary& boundary) {
    switch (state.step) {
        case OuterStep::boot:
            boundary.initializeFrontEnd();
            state.step = OuterStep::coldFrontEnd;
            return;
        case OuterStep::coldFrontEnd:
            if (boundary.stepColdFrontEnd()) {
                state.step = OuterStep::introMovies;
            }
            return;
        case OuterStep::introMovies:
            if (boundary.stepIntroMovies()) {
                // The cold front end is finished only once the intro movies report done, and
                // polling starts on the next frame.
                boundary.finishColdFrontEnd();
                state.step = OuterStep::frontEndPoll;
            }
            return;
        case OuterStep::frontEndAgain:
            boundary.prepareFrontEnd();
            state.step = OuterStep::frontEndPoll;
            return;
        case OuterStep::frontEndPoll:
            pollFrontEnd(state, boundary);
            return;
        case OuterStep::memoryScreen:
            if (boundary.stepMemoryScreen()) {
                boundary.finishFrontEndPoll();
                state.step = OuterStep::frontEndPoll;
            }
            return;
        case OuterStep::interactiveSelection: {
            const SelectionStep selection = boundary.stepInteractiveSelection();
            // Any other selection result keeps the selection running on the next frame.
            if (selection == SelectionStep::back) {
                state.step = OuterStep::frontEndPoll;
            } else if (selection == SelectionStep::chosen) {
                state.step = OuterStep::prepareResident;
            }
            return;
        }
        case OuterStep::prepareResident: {
            // Any other preparation result keeps preparing on the next frame.
            const PreparationStep preparation = boundary.prepareResident();
            if (preparation == PreparationStep::failed) {
                end(state, boundary);
            } else if (preparation == PreparationStep::running) {
                state.step = OuterStep::residentPlay;
            }
            return;
        }
        case OuterStep::residentPlay:
            playResident(state, boundary);
            return;
        case OuterStep::levelTransition: {
            const std::optional<int> event = boundary.pollLevelTransitionEvent();
            if (!event) {
                return;
            }
            // An event of 0 ends the loop; any other value prepares the next level.
            if (*event == 0) {
                end(state, boundary);
            } else {
                state.step = OuterStep::prepareResident;
            }
            return;
        }
        // Ended is terminal: no further guest call is made.
        case OuterStep::ended:
            return;
    }
}

}  // namespace vlm
