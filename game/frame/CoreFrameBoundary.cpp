#include "game/frame/CoreFrameBoundary.h"

#include <array>

#include "game/execution/guest_calls.h"
#include "game/render/DrawReplay.h"
#include "game/runtime/Session.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/game/Game.h"

namespace vlm {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;
constexpr std::uint32_t kGuestMain = 0x8007A9E8;
constexpr std::string_view kOwner = "frame driver";

// The library field counter the stock VSync binding reads.
constexpr std::uint32_t kFieldCounter = 0x8009FD54;
constexpr std::uint32_t kDeferredFieldService = 0x80021028;
constexpr std::uint32_t kFieldCount = 0x800A1174;
constexpr std::uint32_t kDeferredDisplayPhase = 0x800A14D4;
constexpr std::uint32_t kDeferredDisplayRequest = 0x800A10F8;

bool pending(const std::optional<FieldCall>& call) { return call && call->pending(); }

}  // namespace

int CoreFrameBoundary::displayFieldQuota() const {
    const OuterStep step = calls.outerLoop.step;
    return step == OuterStep::interactiveSelection || step == OuterStep::residentPlay ? 2 : 1;
}

void CoreFrameBoundary::beginLogicFrame(std::uint32_t frame) {
    fields = 0;
    core.game->timing.setLogicFrame(frame);
}

void CoreFrameBoundary::sampleInput() { core.game->pad.serviceFrame(); }

void CoreFrameBoundary::tickDisplayField() {
    psx::frame::Timing& timing = core.game->timing;
    timing.frameTick();
    ++fields;
    core.mem_w32(kFieldCounter, static_cast<std::uint32_t>(timing.frameTicks()), kMappedStore);
}

void CoreFrameBoundary::serviceDeferredDisplay() {
    Session& title = session(core);
    const bool serviced = std::exchange(title.fieldServiced, false);
    if (calls.outerLoop.step == OuterStep::introMovies || serviced || calls.frontEndCall.pending() ||
        pending(calls.preparation.levelStart)) {
        return;
    }
    core.mem_w32(kFieldCount, static_cast<std::uint32_t>(fields), kMappedStore);
    core.mem_w32(kDeferredDisplayPhase, 0, kMappedStore);
    core.mem_w32(kDeferredDisplayRequest, 1, kMappedStore);
    callGuestToReturn(
        core,
        {.site = {kDeferredFieldService, kGuestMain}, .arguments = std::array<std::uint32_t, 4>{}, .owner = kOwner});
    if (core.mem_r32(kDeferredDisplayRequest) != 0) {
        keplin::fatal(channel::kFrame, "deferred field service 0x{:08X} did not acknowledge request 0x{:08X}",
                      kDeferredFieldService, kDeferredDisplayRequest);
    }
}

void CoreFrameBoundary::present(int presentFields) {
    Game& game = *core.game;
    if (game.fmv.playing()) {
        game.timing.advanceDisplayFields({.fields = presentFields, .parts = 1},
                                         game.timing.displayFieldRate().milliHz());
        game.framePresenter.commitUnpresented();
        return;
    }
    game.framePresenter.commit(&core, presentFields);
    OtAttr& attribution = core.renderSubstrate.otAttr;
    attribution.resetIfNewFrame(game.timing.logicFrame());
    attribution.poolStale = true;
}

void CoreFrameBoundary::updateResidentGame() { session(core).frameCut.notePassEnded(core); }

void CoreFrameBoundary::advanceAudio() {
    for (int i = 0; i < fields; ++i) {
        core.game->spuAudio.frame();
    }
}

}  // namespace vlm
