/*
 * Drives each logic frame from the host: it ticks display fields, services deferred display,
 * presents, steps the outer loop under performance metering and advances audio once per field. The
 * outer loop calls back into it for each phase: cold front end, intro movies, selection, memory
 * screens, resident preparation, resident play and resident exit. It carries each phase out by
 * calling game routines and by reading and storing guest memory words. Routines that may span
 * fields share the single frontEndCall, which is begun once and advanced every frame. Other
 * routines run to their return at once through runToReturn or runFinite.
 */
#include "game/frame/CoreFrameBoundary.h"

#include <array>
#include <utility>

#include "game/execution/guest_calls.h"
#include "game/frame/GraphicsSync.h"
#include "game/render/DrawReplay.h"
#include "game/runtime/Session.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/debug/GpuPerf.h"
#include "psx/game/Game.h"

namespace vlm {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::string_view kOwner = "frame driver";

// A missing optional counts as not pending.
bool pending(const std::optional<FieldCall>& call) { return call && call->pending(); }

// The game's routines the loop calls.
constexpr std::uint32_t kAssetDispatcher = 0x8007BC74;
constexpr std::uint32_t kPlayMovie = 0x8003EE4C;
constexpr std::uint32_t kShowScreen = 0x80073408;
constexpr std::uint32_t kScreenStatus = 0x80073458;
constexpr std::uint32_t kPrepareMemoryState = 0x80078C34;
constexpr std::uint32_t kCommitMemoryState = 0x80078CC4;
constexpr std::uint32_t kPrepareFrontEnd = 0x8003A774;
constexpr std::uint32_t kPreparePlayback = 0x80079B58;
constexpr std::uint32_t kInteractiveSelection = 0x80041240;
constexpr std::uint32_t kMemoryCardSelection = 0x800415E4;
constexpr std::uint32_t kLoadSaveSelection = 0x8004171C;
constexpr std::uint32_t kSequenceScreen = 0x800412F0;
constexpr std::uint32_t kSequenceClose = 0x80041818;
constexpr std::uint32_t kResidentUpdate = 0x8007B254;
constexpr std::uint32_t kResidentUpdateAlternate = 0x8007B850;
constexpr std::uint32_t kResidentLeave = 0x8003AA74;
constexpr std::uint32_t kResidentRelease = 0x8007F010;
constexpr std::uint32_t kResidentSoundStop = 0x8008214C;
constexpr std::uint32_t kResidentRestart = 0x8007BCE4;
// Turn cap for each resident update; finite calls made without a cap take runFinite's default.
constexpr std::uint32_t kResidentUpdateTurns = 8;

// The level index each attract playback phase selects.
constexpr std::array<std::uint16_t, 5> kPhaseSelections{0, 3, 7, 10, 13};

struct IntroMovieStep {
    std::uint32_t routine;
    std::uint32_t a0;
    std::uint32_t a2;
};
// Run in order by stepIntroMovies. Each row gives the routine with its a0 and a2; a1 and a3 are
// always zero.
constexpr std::array<IntroMovieStep, 4> kIntroMovieSteps{{
    {kPlayMovie, 2, 0},
    {kPlayMovie, 0, 0},
    {kPlayMovie, 1, 0},
    {kShowScreen, 0, 1},
}};

// A front-end event with this value after the cold load makes the intro sequence start past its
// last step.
constexpr std::uint32_t kIntroSkippedEvent = 9;
constexpr std::uint32_t kLastIntroStep = 3;
constexpr std::int16_t kLastSelectableIndex = 11;
// Index 11 continues to screen 16 rather than to 12.
constexpr int kAfterLastSelectable = 16;
constexpr std::uint32_t kFinaleLevel = 15;
// Compared with bits 16 to 23 of the screen status result.
constexpr std::uint32_t kScreenReady = 0x32;
// The resident exit modes.
constexpr std::int16_t kExitRestart = 2;
constexpr std::int16_t kExitToColdFrontEnd = 3;
constexpr std::int16_t kExitToFrontEnd = 4;
constexpr std::int16_t kExitSequence = 5;

}  // namespace

// Interactive selection and resident play take two display fields per logic frame; every other
// step takes one.
int CoreFrameBoundary::displayFieldQuota() const {
    const OuterStep step = calls.outerLoop.step;
    return step == OuterStep::interactiveSelection || step == OuterStep::residentPlay ? 2 : 1;
}

void CoreFrameBoundary::beginLogicFrame(std::uint32_t frame) {
    // fields counts this frame's ticks; the deferred field service and the audio loop both read
    // it.
    fields = 0;
    core.game->timing.setLogicFrame(frame);
}

void CoreFrameBoundary::sampleInput() { core.game->pad.serviceFrame(); }

void CoreFrameBoundary::tickDisplayField() {
    psx::frame::Timing& timing = core.game->timing;
    timing.frameTick();
    ++fields;
    // Publishes the running tick total to the guest field counter, truncated to 32 bits.
    core.mem_w32(guest::kFieldCounter, static_cast<std::uint32_t>(timing.frameTicks()), kMappedStore);
}

void CoreFrameBoundary::serviceDeferredDisplay() {
    Session& title = session(core);
    // The flag is read and cleared in one step, so a service in one frame does not suppress the
    // service in the next.
    const bool serviced = std::exchange(title.fieldServiced, false);
    // Skipped during intro movies and when the field was already serviced. Also skipped while a
    // front-end call or level-start preparation is suspended in mid-routine.
    if (calls.outerLoop.step == OuterStep::introMovies || serviced || calls.frontEndCall.pending() ||
        pending(calls.preparation.levelStart)) {
        return;
    }
    const GpuPerf::PhaseScope metered(core.presentation.gpuPerf, GpuPerf::Phase::gameLogic);
    if (!runDeferredFieldService(core, static_cast<std::uint32_t>(fields), guest::kGuestMain, kOwner)) {
        keplin::fatal(channel::kFrame, "deferred field service 0x{:08X} did not acknowledge request 0x{:08X}",
                      guest::kDeferredFieldService, guest::kDeferredDisplayRequest);
    }
}

void CoreFrameBoundary::present(int presentFields) {
    Game& game = *core.game;
    // While a movie plays, time still advances by the presented fields, but the frame is committed
    // as unpresented. This path skips the metered present and the attribution reset.
    if (game.fmv.playing()) {
        game.timing.advanceDisplayFields({.fields = presentFields, .parts = 1},
                                         game.timing.displayFieldRate().milliHz());
        game.framePresenter.commitUnpresented();
        return;
    }
    {
        const GpuPerf::PhaseScope metered(core.presentation.gpuPerf, GpuPerf::Phase::present);
        game.framePresenter.commit(&core, presentFields);
    }
    OtAttr& attribution = core.renderSubstrate.otAttr;
    attribution.resetIfNewFrame(game.timing.logicFrame());
    attribution.invalidatePool();
}

// The performance meter charges the guest's runs to game logic, less the
// GPU transfers they start, which the GPU ports meter themselves.
void CoreFrameBoundary::updateResidentGame() {
    const GpuPerf::PhaseScope metered(core.presentation.gpuPerf, GpuPerf::Phase::gameLogic);
    stepOuterLoop(calls.outerLoop, *this);
    session(core).frameCut.notePassEnded(core);
}

void CoreFrameBoundary::advanceAudio() {
    const GpuPerf::PhaseScope metered(core.presentation.gpuPerf, GpuPerf::Phase::audio);
    for (int i = 0; i < fields; ++i) {
        core.game->spuAudio.frame();
    }
}

void CoreFrameBoundary::initializeFrontEnd() { session(core).boot.finishOverlayInitialization(core); }

bool CoreFrameBoundary::stepColdFrontEnd() {
    if (!calls.frontEndCall.pending()) {
        // Playback mode and the event word are cleared only before the load starts; later frames
        // just resume the pending call.
        storeWord(guest::kPlaybackMode, 0);
        storeWord(guest::kFrontEndEvent, 0);
        const std::array<std::uint32_t, 2> load{10, 0};
        beginFrontEndCall(kAssetDispatcher, load, "cold front-end load");
    }
    if (!advanceFrontEndCall()) {
        return false;
    }
    // When the returned load leaves the skip event, introStep goes past the last step, so
    // stepIntroMovies returns true at once. Otherwise the intro starts at step 0.
    calls.introStep = word(guest::kFrontEndEvent) == kIntroSkippedEvent ? kLastIntroStep + 1 : 0;
    return true;
}

bool CoreFrameBoundary::stepIntroMovies() {
    // A step that returns within this frame starts the next step in the same frame. The method
    // returns early only when a call is still suspended.
    for (;;) {
        if (!calls.frontEndCall.pending()) {
            if (calls.introStep > kLastIntroStep) {
                return true;
            }
            const IntroMovieStep& step = kIntroMovieSteps[calls.introStep];
            const std::array<std::uint32_t, 4> arguments{step.a0, 0, step.a2, 0};
            // Passing false leaves fieldCallActive unset for the intro calls.
            beginFrontEndCall(step.routine, arguments, "front-end movie", false);
        }
        if (!advanceFrontEndCall()) {
            return false;
        }
        // Only a movie routine's nonzero v0 counts as a skip; the screen step's result is not
        // read. For example, skipping the second movie sets introStep to 4, and the next pass
        // returns true.
        const bool movieSkipped =
            kIntroMovieSteps[calls.introStep].routine == kPlayMovie && calls.frontEndCall.result() != 0;
        calls.introStep = movieSkipped ? kLastIntroStep + 1 : calls.introStep + 1;
    }
}

void CoreFrameBoundary::finishColdFrontEnd() {
    // Once this word is 1, any later skipped movie answers 1 through the movie player.
    storeWord(guest::kColdFrontEndDone, 1);
    prepareFrontEnd();
}

void CoreFrameBoundary::prepareFrontEnd() {
    prepareMemoryState("front-end memory-state preparation", "front-end memory-state commit");
    storeWord(guest::kFrontEndEvent, 0);
    storeWord(guest::kSelectionFlag, 0);
    runToReturn(kPrepareFrontEnd);
}

std::optional<int> CoreFrameBoundary::pollFrontEndEvent() {
    // beginFrontEndCall ignores this while a poll is still pending, so each frame resumes the same
    // poll with its first arguments.
    const std::array<std::uint32_t, 2> poll{2, 0};
    beginFrontEndCall(kAssetDispatcher, poll, "front-end poll");
    if (!advanceFrontEndCall()) {
        return std::nullopt;
    }
    const auto event = static_cast<std::int32_t>(word(guest::kFrontEndEvent));
    keplin::info(channel::kFrame, "front-end poll returned event {}", event);
    return event;
}

void CoreFrameBoundary::acknowledgeResidentEntry() { storeWord(guest::kFrontEndEvent, 0); }

void CoreFrameBoundary::finishFrontEndPoll() { storeWord(guest::kFrontEndEvent, static_cast<std::uint32_t>(-1)); }

bool CoreFrameBoundary::playbackMode() const { return word(guest::kPlaybackMode) != 0; }

void CoreFrameBoundary::setPlaybackMode(bool playback) { storeWord(guest::kPlaybackMode, playback ? 1 : 0); }

void CoreFrameBoundary::selectPlaybackLevel() {
    const std::uint32_t phase = word(guest::kPlaybackPhase);
    // A phase outside the five-entry table is fatal before anything is stored.
    if (phase >= kPhaseSelections.size()) {
        keplin::fatal(channel::kFrame, "invalid playback phase {} at 0x{:08X}", phase, guest::kPlaybackPhase);
    }
    const std::uint16_t index = kPhaseSelections[phase];
    keplin::info(channel::kFrame, "attract rotation step {} selects level index {}, level id 0x{:08X}", phase, index,
                 levelId(index));
    storeHalf(guest::kSelectedLevel, index);
    // Example: phase 2 selects index 7 and stores phase 3; phase 4 selects index 13 and wraps to
    // phase 0.
    storeWord(guest::kPlaybackPhase, (phase + 1) % kPhaseSelections.size());
    storeWord(guest::kLevelId, levelId(index));
    runToReturn(kPreparePlayback);
    storeWord(guest::kPlaybackLevelMark, static_cast<std::uint32_t>(-2));
    storeWord(guest::kPlaybackLevelCount, 0);
    prepareMemoryState("playback memory-state preparation", "playback memory-state commit");
    // The selected index is stored again after the preparation and commit routines have run.
    storeHalf(guest::kSelectedLevel, index);
}

void CoreFrameBoundary::selectWarpLevel(std::uint16_t index) {
    storeWord(guest::kPlaybackMode, 0);
    prepareMemoryState("warp memory-state preparation", "warp memory-state commit");
    storeHalf(guest::kSelectedLevel, index);
    keplin::info(channel::kFrame, "warp selects level index {}, level id 0x{:08X}", index, levelId(index));
}

// Selection is interactive only outside playback and while the boot countdown is still negative.
bool CoreFrameBoundary::needsInteractiveSelection() const { return !playbackMode() && !bootCountdownFinished(); }

void CoreFrameBoundary::beginSelectionCall() {
    // A queued screen is shown in place of the selection routine, and its return then counts as
    // chosen.
    if (calls.selectionMode == SelectionMode::queuedScreen) {
        const std::array<std::uint32_t, 4> screen{calls.queuedScreen, 0, 0, 0};
        beginFrontEndCall(kShowScreen, screen, "queued selection screen", false);
        return;
    }
    storeWord(guest::kFrontEndEvent, 0);
    storeWord(guest::kSelectionFlag, 1);
    beginFrontEndCall(kInteractiveSelection, {}, "interactive selection");
}

SelectionStep CoreFrameBoundary::stepInteractiveSelection() {
    if (!calls.frontEndCall.pending()) {
        beginSelectionCall();
    }
    if (!advanceFrontEndCall()) {
        return SelectionStep::running;
    }
    if (calls.selectionMode == SelectionMode::queuedScreen) {
        calls.selectionMode = SelectionMode::none;
        return SelectionStep::chosen;
    }
    // A nonzero v0 from the selection routine means back. The event word gets the same -1 that
    // finishFrontEndPoll stores.
    if (calls.frontEndCall.result() != 0) {
        storeWord(guest::kFrontEndEvent, static_cast<std::uint32_t>(-1));
        return SelectionStep::back;
    }
    const std::int16_t index = half(guest::kSelectedLevel);
    const int next = index == kLastSelectableIndex ? kAfterLastSelectable : index + 1;
    // Example: index 5 gives 6, a multiple of 3, so it is chosen at once. Index 4 gives 5, so
    // screen 5 is queued and its return reports chosen. Index 11 always queues screen 16.
    if (index != kLastSelectableIndex && next % 3 == 0) {
        return SelectionStep::chosen;
    }
    calls.queuedScreen = static_cast<std::uint32_t>(next);
    calls.selectionMode = SelectionMode::queuedScreen;
    return SelectionStep::running;
}

PreparationStep CoreFrameBoundary::prepareResident() {
    // The level id is looked up from the selected index and stored before preparation; the
    // playback word is passed as a signed mode.
    const std::uint32_t id = levelId(static_cast<std::uint16_t>(half(guest::kSelectedLevel)));
    storeWord(guest::kLevelId, id);
    return calls.preparation.step(core, id, static_cast<std::int32_t>(word(guest::kPlaybackMode)));
}

void CoreFrameBoundary::showMemoryDialog() { callMemoryDispatcher(9, 0x80, "memory dialog asset load"); }

void CoreFrameBoundary::beginMemorySelection() {
    beginFrontEndCall(kMemoryCardSelection, {}, "memory-card selection");
    calls.selectionMode = SelectionMode::memoryCard;
}

void CoreFrameBoundary::beginLoadSaveSelection() {
    beginFrontEndCall(kLoadSaveSelection, {}, "load-save selection");
    calls.selectionMode = SelectionMode::loadSave;
}

bool CoreFrameBoundary::stepMemoryScreen() {
    if (!advanceFrontEndCall()) {
        return false;
    }
    // Only a nonzero memory-card result sets the selection flag; load-save results are not read.
    if (calls.selectionMode == SelectionMode::memoryCard && calls.frontEndCall.result() != 0) {
        storeWord(guest::kSelectionFlag, 1);
    }
    calls.selectionMode = SelectionMode::none;
    return true;
}

void CoreFrameBoundary::restartFrontEnd() {
    callMemoryDispatcher(8, 0, "front-end restart asset load");
    storeWord(guest::kFrontEndEvent, 0);
    prepareFrontEnd();
}

bool CoreFrameBoundary::residentActive() const {
    // The level stays active while no exit mode is set, or while the exit countdown, such as the
    // one DevWarp writes, is still nonzero.
    return half(guest::kExitMode) == 0 || half(guest::kExitCountdown) != 0;
}

void CoreFrameBoundary::updateResident() {
    // A nonzero alternate-update word picks the second update routine, and the replay is told
    // which routine ran.
    const bool alternate = word(guest::kAlternateUpdate) != 0;
    replay.beginUpdate(alternate);
    runFinite(alternate ? kResidentUpdateAlternate : kResidentUpdate, "resident update", {}, kResidentUpdateTurns);
}

ResidentExit CoreFrameBoundary::finishResident() {
    // Leave and release always run. The sound stop is held back on a restart and runs later only
    // on the restart paths below.
    runToReturn(kResidentLeave);
    runToReturn(kResidentRelease);
    if (half(guest::kExitMode) != kExitRestart) {
        runToReturn(kResidentSoundStop);
    }
    const std::uint32_t pending = word(guest::kSequencePending);
    const std::int16_t exit = half(guest::kExitMode);
    // A pending sequence goes to the front end whatever the exit mode.
    if (pending != 0) {
        if (exit == kExitRestart) {
            runToReturn(kResidentSoundStop);
        }
        return ResidentExit::toFrontEnd;
    }
    if (exit == kExitRestart) {
        // A restart with sequences left restarts the level. With none left, it stops sound and
        // finishes the sequence memory.
        if (half(guest::kSequenceCount) != 0) {
            runToReturn(kResidentRestart);
            return ResidentExit::toNextLevel;
        }
        runToReturn(kResidentSoundStop);
        return finishSequenceMemory();
    }
    if (exit == kExitToColdFrontEnd || exit == kExitToFrontEnd) {
        if (bootCountdownFinished()) {
            return ResidentExit::toEnd;
        }
        return exit == kExitToFrontEnd ? ResidentExit::toFrontEnd : ResidentExit::toColdFrontEnd;
    }
    // Exit mode 5 with a negative sequence wait counts the sequence down, so a count of 2 becomes
    // 1 and the method goes on. A count of 0 finishes the sequence memory instead.
    if (exit == kExitSequence && half(guest::kSequenceWait) < 0) {
        const std::int16_t count = half(guest::kSequenceCount);
        if (count == 0) {
            return finishSequenceMemory();
        }
        storeHalf(guest::kSequenceCount, static_cast<std::uint16_t>(count - 1));
    }
    if (bootCountdownFinished()) {
        return ResidentExit::toEnd;
    }
    const std::uint32_t level = word(guest::kLevelId);
    // Exit mode 5 on a level whose id is not a multiple of 3 is rewritten to mode 1 before the
    // final choice.
    if (exit == kExitSequence && level % 3 != 0) {
        storeHalf(guest::kExitMode, 1);
    }
    const std::int16_t exitNow = half(guest::kExitMode);
    // Mode 1 on a level id that is a multiple of 3 shows the sequence screen. Any other mode 1 is
    // a level transition, and every other mode continues to the next level.
    if (level % 3 == 0 && exitNow == 1) {
        return finishSequenceScreen(level);
    }
    return exitNow == 1 ? ResidentExit::toLevelTransition : ResidentExit::toNextLevel;
}

ResidentExit CoreFrameBoundary::finishSequenceMemory() {
    callMemoryDispatcher(5, 0x40, "sequence memory asset load");
    return bootCountdownFinished() ? ResidentExit::toEnd : ResidentExit::toColdFrontEnd;
}

ResidentExit CoreFrameBoundary::finishSequenceScreen(std::uint32_t level) {
    const auto index = static_cast<std::uint16_t>(half(guest::kSelectedLevel));
    const std::array<std::uint32_t, 4> sequence{4, 0, 0, 0};
    runToReturn(kSequenceScreen, sequence);
    // The seen byte is read before it is marked, so the first-visit screen appears only the first
    // time an index is finished. That screen's a0 is index + 1.
    const std::uint32_t seen = core.mem_r8(guest::kLevelsSeen + index);
    core.mem_w8(guest::kLevelsSeen + index, 1, kMappedStore);
    // The finale level also marks the finale as seen. After the close it shows the finale screen,
    // loads its assets and returns to the cold front end.
    if (level == kFinaleLevel) {
        core.mem_w8(guest::kFinaleSeen, 1, kMappedStore);
    }
    runToReturn(kSequenceClose);
    if (seen == 0) {
        const std::array<std::uint32_t, 4> firstVisit{index + 1u, 30, 1, 0};
        runToReturn(kShowScreen, firstVisit);
    }
    if (level != kFinaleLevel) {
        return ResidentExit::toNextLevel;
    }
    const std::array<std::uint32_t, 4> finale{18, 31, 1, 0};
    runToReturn(kShowScreen, finale);
    callMemoryDispatcher(11, 0xC0, "finale asset load");
    return ResidentExit::toColdFrontEnd;
}

std::optional<int> CoreFrameBoundary::pollLevelTransitionEvent() {
    const std::array<std::uint32_t, 2> transition{4, 0x40};
    beginFrontEndCall(kAssetDispatcher, transition, "level transition");
    if (!advanceFrontEndCall()) {
        return std::nullopt;
    }
    runToReturn(kSequenceClose);
    const std::uint32_t id = levelId(static_cast<std::uint16_t>(half(guest::kSelectedLevel)));
    // The screen status is checked only when the transition mark word differs from this level's
    // mark byte, and screen 17 is shown only if the status is ready.
    if (word(guest::kTransitionMark) != core.mem_r8(guest::kLevelMarks + id)) {
        const std::uint32_t status = runToReturn(kScreenStatus);
        if (((status >> 16) & 0xFF) == kScreenReady) {
            const std::array<std::uint32_t, 4> screen{17, 16, 0, 0};
            runToReturn(kShowScreen, screen);
        }
    }
    // Returns 1 while the boot countdown is negative and 0 once it has reached zero or above.
    return bootCountdownFinished() ? 0 : 1;
}

void CoreFrameBoundary::shutdown() { runToReturn(guest::kGraphicsShutdown); }

void CoreFrameBoundary::callMemoryDispatcher(std::uint32_t a0, std::uint32_t a1, std::string_view owner) {
    const std::array<std::uint32_t, 4> arguments{a0, a1, 0, 0};
    runFinite(kAssetDispatcher, owner, arguments);
}

std::uint32_t CoreFrameBoundary::levelId(std::uint16_t index) const { return word(guest::kLevelIds + 4u * index); }

bool CoreFrameBoundary::bootCountdownFinished() const {
    // The countdown is read as signed, so 0xFFFFFFFF is -1 and not yet finished.
    return static_cast<std::int32_t>(word(guest::kBootCountdown)) >= 0;
}

std::uint32_t CoreFrameBoundary::runToReturn(std::uint32_t routine, std::span<const std::uint32_t> arguments) {
    // Every routine returns to guest::kGuestMain, the address the game itself calls from.
    return callGuestToReturn(core, {.site = {routine, guest::kGuestMain}, .arguments = arguments, .owner = kOwner});
}

void CoreFrameBoundary::runFinite(std::uint32_t routine, std::string_view owner,
                                  std::span<const std::uint32_t> arguments, std::uint32_t turnCap) {
    callFiniteGuestToReturn(core, {.site = {routine, guest::kGuestMain}, .arguments = arguments, .owner = owner},
                            turnCap);
}

void CoreFrameBoundary::prepareMemoryState(std::string_view preparation, std::string_view commit) {
    const std::array<std::uint32_t, 1> state{guest::kMemoryState};
    runFinite(kPrepareMemoryState, preparation, state);
    runFinite(kCommitMemoryState, commit, state);
}

void CoreFrameBoundary::beginFrontEndCall(std::uint32_t routine, std::span<const std::uint32_t> arguments,
                                          std::string_view owner, bool spansFields) {
    // Ignored while a call is pending, so callers may begin every frame and only the first begin
    // starts the routine. Later arguments and owners are dropped.
    if (calls.frontEndCall.pending()) {
        return;
    }
    calls.frontEndCall.begin(core, {.site = {routine, guest::kGuestMain}, .arguments = arguments, .owner = owner});
    if (spansFields) {
        // Set only for calls that span fields; advanceFrontEndCall clears it when any front-end
        // call returns.
        session(core).fieldCallActive = true;
    }
}

bool CoreFrameBoundary::advanceFrontEndCall() {
    if (calls.frontEndCall.advance(core) != FieldCall::Step::returned) {
        return false;
    }
    session(core).fieldCallActive = false;
    return true;
}

std::uint32_t CoreFrameBoundary::word(std::uint32_t address) const { return core.mem_r32(address); }

// The halfword is sign-extended, so exit modes and counts compare as signed values.
std::int16_t CoreFrameBoundary::half(std::uint32_t address) const {
    return static_cast<std::int16_t>(core.mem_r16(address));
}

void CoreFrameBoundary::storeWord(std::uint32_t address, std::uint32_t value) {
    core.mem_w32(address, value, kMappedStore);
}

void CoreFrameBoundary::storeHalf(std::uint32_t address, std::uint16_t value) {
    core.mem_w16(address, value, kMappedStore);
}

}  // namespace vlm
