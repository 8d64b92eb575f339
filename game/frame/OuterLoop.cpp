#include "game/frame/OuterLoop.h"

namespace vlm {
namespace {

// What finishResident answers.
enum ResidentExit : int {
    toColdFrontEnd = 0,
    toFrontEnd = 1,
    toNextLevel = 2,
    toLevelTransition = 3,
    toEnd = 4,
};

// The front end's events.
enum FrontEndEvent : int {
    playbackEvent = 0,
    playEvent = 1,
    memoryDialogEvent = 2,
    memoryCardEvent = 3,
    loadSaveEvent = 4,
    restartEvent = 8,
    quitEvent = 9,
};

constexpr int kSelectionBack = 2;
constexpr int kSelectionChosen = 1;
constexpr int kPreparationFailed = 2;
constexpr int kPreparationRunning = 1;

void enterResident(OuterLoopState& state, OuterLoopBoundary& boundary) {
    boundary.acknowledgeResidentEntry();
    if (boundary.playbackMode()) {
        boundary.selectPlaybackLevel();
        state.step = OuterStep::prepareResident;
        return;
    }
    state.step = boundary.needsInteractiveSelection() ? OuterStep::interactiveSelection : OuterStep::prepareResident;
}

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
    switch (*event) {
        case playbackEvent:
            boundary.setPlaybackMode(true);
            enterResident(state, boundary);
            return;
        case playEvent:
            boundary.setPlaybackMode(false);
            enterResident(state, boundary);
            return;
        case memoryDialogEvent:
            boundary.showMemoryDialog();
            boundary.finishFrontEndPoll();
            return;
        case memoryCardEvent:
            boundary.beginMemorySelection();
            state.step = OuterStep::memoryScreen;
            return;
        case loadSaveEvent:
            state.step = OuterStep::memoryScreen;
            boundary.beginLoadSaveSelection();
            return;
        case restartEvent:
            boundary.restartFrontEnd();
            return;
        case quitEvent:
            end(state, boundary);
            return;
        default:
            enterResident(state, boundary);
            return;
    }
}

void playResident(OuterLoopState& state, OuterLoopBoundary& boundary) {
    if (boundary.residentActive()) {
        boundary.updateResident();
        return;
    }
    const int exit = boundary.finishResident();
    if (state.warpLevel) {
        const std::uint16_t level = *state.warpLevel;
        state.warpLevel.reset();
        if (exit == toEnd) {
            end(state, boundary);
        } else {
            boundary.selectWarpLevel(level);
            state.step = OuterStep::prepareResident;
        }
        return;
    }
    switch (exit) {
        case toColdFrontEnd:
            state.step = OuterStep::coldFrontEnd;
            return;
        case toFrontEnd:
            state.step = OuterStep::frontEndAgain;
            return;
        case toNextLevel:
            state.step = OuterStep::prepareResident;
            return;
        case toLevelTransition:
            state.step = OuterStep::levelTransition;
            return;
        case toEnd:
            end(state, boundary);
            return;
        default:
            return;
    }
}

}  // namespace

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
            const int selection = boundary.stepInteractiveSelection();
            if (selection == kSelectionBack) {
                state.step = OuterStep::frontEndPoll;
            } else if (selection == kSelectionChosen) {
                state.step = OuterStep::prepareResident;
            }
            return;
        }
        case OuterStep::prepareResident: {
            const int preparation = boundary.prepareResident();
            if (preparation == kPreparationFailed) {
                end(state, boundary);
            } else if (preparation == kPreparationRunning) {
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
            if (*event == 0) {
                end(state, boundary);
            } else {
                state.step = OuterStep::prepareResident;
            }
            return;
        }
        case OuterStep::ended:
            return;
    }
}

}  // namespace vlm
