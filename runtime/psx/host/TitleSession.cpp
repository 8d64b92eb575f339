/*
 * Owns one Game through Parts and drives it one field at a time. The constructor only records its
 * references. boot builds the Game, replays the presentation, input and audio settings stored
 * before boot, binds the saved disc and admits the executable. It then starts the devices,
 * overrides and program, and on the main window applies the configured save state once per
 * process. step runs a field through the shared shell and checks end conditions before and after
 * it. endRequested sets the first applicable reason in a fixed priority, and the destructor
 * reports and unbinds only a booted machine.
 */
#include "psx/host/TitleSession.h"

#include <utility>

#include "cpu/StoreObserver.h"
#include "keplin/content.h"
#include "keplin/fatal.h"
#include "keplin/log.h"
#include "keplin/text.h"
#include "psx/audio/spu_kit.h"
#include "psx/config/config.h"
#include "psx/frame/FieldTurn.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/hle/gpr.h"
#include "psx/host/RunBudget.h"
#include "psx/host/RunEndReport.h"
#include "psx/host/SavedDisc.h"
#include "psx/host/SessionServices.h"
#include "psx/host/TitleAvailabilityProbe.h"
#include "psx/host/TitleCatalog.h"
#include "psx/render/RenderState.h"
#include "psx/state/ConfiguredState.h"

namespace psx::host {
namespace {

constinit const keplin::Channel kBoot{"boot"};
constinit const keplin::Channel kSession{"session"};

}  // namespace

TitleSession::TitleSession(const TitleCatalog& catalog, const TitleAvailability& availability, Role role,
                           bool returnAvailable, SessionServices& services)
    : catalog(catalog),
      availability(availability),
      role(role),
      returnAvailable(returnAvailable),
      services(services),
      parts(std::make_unique<Parts>()) {}

// An unbooted session never reached bindRunningCore, so only a booted one unbinds its core from
// the shared shell before the Game is destroyed.
TitleSession::~TitleSession() {
    if (parts->booted) {
        Game& game = *parts->game;
        game.core.hostTurnClock.reset();
        if (role == Role::mainWindow) {
            psx::RunEndReport{game}.emit(stepCount);
        }
        services.shell.forgetCore(game.core);
    }
    paneHost = {};
    parts->game.reset();
}

const TitleIdentity& TitleSession::title() const { return *availability.identity; }

// Before boot there is no Game to ask, so the answer is false.
bool TitleSession::returnRequested() const { return parts->booted && parts->game->sessionRun.returnRequested(); }

Core& TitleSession::core() {
    if (parts->game == nullptr) {
        keplin::fatal(kSession, "{} asked for its Core before boot() — a session has no machine until it has booted",
                      title().slug);
    }
    return parts->game->core;
}

psx::debug::DebugCommands& TitleSession::debugCommands() {
    if (parts->game == nullptr) {
        keplin::fatal(kSession,
                      "{} asked for its debug commands before boot() — a session has no machine until it "
                      "has booted",
                      title().slug);
    }
    return parts->game->debugCommands;
}

// A value-initialised picture before any Game exists.
psx::render::PresentedPicture TitleSession::presentedPicture() const {
    if (parts->game == nullptr) {
        return {};
    }
    const psx::render::RenderState& render = *parts->game->renderState;
    return {render.presentImage(), render.presentSize(), render.presentViewport()};
}

void TitleSession::presentToPane(psx::present::PixelSize size) {
    // Stored first so that boot can replay the route through applyPresentRoute once the Game
    // exists.
    paneRoute = true;
    paneSize = size;
    applyPresentRoute();
}

void TitleSession::presentToWindow() {
    paneRoute = false;
    paneSize = {};
    applyPresentRoute();
}

void TitleSession::applyPresentRoute() {
    if (parts->game == nullptr) {
        return;
    }
    if (paneRoute) {
        parts->game->render().presentToPane(paneSize);
    } else {
        parts->game->render().presentToWindow();
    }
}

void TitleSession::setPaneHost(psx::present::PaneHost host) {
    // Before a Game exists, the host is held until boot hands it over with std::exchange, which
    // leaves this member empty.
    if (parts->game != nullptr) {
        parts->game->render().setPaneHost(std::move(host));
    } else {
        paneHost = std::move(host);
    }
}

void TitleSession::setPlayerInput(bool value) {
    playerInput = value;
    // Before boot only the stored value changes; boot replays it, but only when returnAvailable is
    // set.
    if (parts->booted) {
        parts->game->pad.setPlayerInputSuppressed(!value);
    }
}

void TitleSession::setAudible(bool value) {
    audible = value;
    if (parts->booted) {
        parts->game->spuAudio.output().setClaimed(value);
    }
}

void TitleSession::claimDebugEndpoint() {
    // A no-op before boot; otherwise it only warns when the endpoint stays with another session.
    if (parts->booted && !parts->game->dbgServer.claimEndpoint()) {
        keplin::warn("host", "another session still holds the debug endpoint; {} cannot claim it", title().displayName);
    }
}

bool TitleSession::boot() {
    // Repeat calls after success do nothing, so the Game is never rebuilt under a running session.
    if (parts->booted) {
        return true;
    }
    // The catalog may end the process here for an index it does not hold, before availability is
    // checked.
    psx::game::GameRuntime& runtime = catalog.runtime(availability.index);
    const TitleIdentity& identity = title();
    if (!availability.available()) {
        keplin::error(kBoot, "{} has no executable that passed its identity check", identity.displayName);
        return false;
    }
    // A boot that failed earlier leaves its Game in place with booted false, so that Game is
    // destroyed before the new one is built.
    parts->game.reset();
    parts->game = std::make_unique<Game>(runtime, *services.device, *services.input, *services.config);
    Game& game = *parts->game;
    Core& core = game.core;
    const bool mainWindow = role == Role::mainWindow;

    game.sessionRun.setReturnAvailable(returnAvailable);
    game.sessionRun.setPreview(!mainWindow);
    game.productName = catalog.productName();
    game.title = &identity;
    game.executable = availability.executable;
    game.executableSha256 = keplin::content::sha256_hex(keplin::content::sha256(availability.bytes));
    // Pane route, pane host, input and audio settings made before boot are replayed only for a
    // session whose machine can return to the selector.
    if (returnAvailable) {
        applyPresentRoute();
        game.render().setPaneHost(std::exchange(paneHost, {}));
        game.pad.setPlayerInputSuppressed(!playerInput);
        game.spuAudio.output().setClaimed(audible);
    }

    // Without its disc the title still boots; the CD then has no media.
    SavedDisc(identity).bind(game.disc);
    game.disc.open();

    const psx::cpu::PsxExeLoad load = runtime.admitExecutable(core, availability.bytes);
    // The Game stays allocated but booted stays false, so the destructor skips the run-end report.
    if (!load.ok) {
        keplin::error(kBoot, "{} refused its executable {}: {}", identity.displayName,
                      keplin::text::printable(availability.executable.string()), load.error);
        return false;
    }
    keplin::info(kBoot, "admitted {}: entry 0x{:08X} load 0x{:08X} text 0x{:X} sp 0x{:08X}",
                 keplin::text::printable(availability.executable.string()), load.image.entryPc, load.image.textAddress,
                 load.image.textSize, core.gpr(Core::kRegSp));

    // The machine has read the settings file: the report gives every value in force.
    psx::config::report_once();
    psx::audio::spu::init(game.spuDevice);
    services.shell.bindRunningCore(core);
    game.spuAudio.init();
    game.pad.init();
    game.memcard.install();

    core.gpr(psx::hle::gpr::kA0) = 1;
    core.gpr(psx::hle::gpr::kA1) = 0;
    runtime.registerOverrides(game);
    game.mods.offerNativeDepth(core.renderSubstrate.depthTest.marksAny());
    game.mods.offerCrop(runtime.cropUiLayers(core) != nullptr);

    services.shell.prepareProduct(core);
    game.dbgServer.start();
    psx::cpu::configureStoreObserver(core);
    keplin::info(kBoot, "live control channel {}, store observer armed",
                 psx::config::debug_server_port() != 0 ? "attached" : "not requested");

    // Only the main window builds and shows the display presenter; a preview presents through its
    // pane route instead.
    if (mainWindow) {
        game.displayPresenter.build(psx::present::PresentCompletion::progress, game.framePresenter.onScreen());
        game.displayPresenter.show();
    }
    runtime.startProgram(core);

    if (mainWindow && services.applyConfiguredState) {
        // Cleared before the attempt, so a refused state is never retried by a later boot in the
        // same process.
        services.applyConfiguredState = false;
        if (std::string error; !psx::state::applyConfiguredState(core, error)) {
            keplin::error(kBoot, "{}", error);
            // The host reads this through configuredStateRefused to tell this failure from the
            // others; booted stays false.
            stateRefused = true;
            return false;
        }
    }
    game.gpuPerf.restartPresentSeries();
    parts->booted = true;
    keplin::info(kSession, "{} ({}) booted{}", identity.displayName, identity.serial,
                 paused ? " — paused, waiting in its picker panel" : "");
    return true;
}

void TitleSession::step() {
    // Once endReason is set nothing clears it, so an ended session never steps again.
    if (!parts->booted || paused || endReason != EndReason::none) {
        return;
    }
    Game& game = *parts->game;
    Core& core = game.core;
    // Catches requests made between steps, such as the host's quit flag, before another field
    // runs.
    if (endRequested(game)) {
        return;
    }
    // Only the main window runs the REPL; a false answer from beforeStep ends the run as a quit.
    if (role == Role::mainWindow && game.config.repl && !game.repl.beforeStep(core, stepCount, Repl::readStdinLine)) {
        endWith(EndReason::quit);
        return;
    }
    const psx::frame::FieldTurn turn;
    turn.beginField(core);
    // Counted before the shell runs, so the first field reaches shell.step as step 1.
    ++stepCount;
    // These snapshots are taken before the field runs, so the checks after it measure only this
    // step.
    const std::int64_t pacedBefore = game.pacer.pacedFields();
    const std::uint64_t picturesBefore = game.render().builds();
    const bool pastBootPrefix = game.requireFrameDriver().pastBootPrefix();

    services.shell.step(core, static_cast<std::uint32_t>(stepCount));

    // Latches true at most once: after the boot prefix, it needs an enabled display area and a
    // render build during this step.
    if (!titlePictureShown && pastBootPrefix) {
        titlePictureShown = core.gpu->displayArea().enabled && game.render().builds() != picturesBefore;
    }
    if (role == Role::mainWindow) {
        // Only the main window spends the process's run budget; previews never do.
        services.budget->step();
    }
    turn.endField(core, static_cast<std::uint32_t>(stepCount));
    // For example, 5 paced fields before this step and 7 after it gives 2.
    lastPacedFields = static_cast<std::uint64_t>(game.pacer.pacedFields() - pacedBefore);
    // The result is not needed here; the reason stays in endReason for the owner to read through
    // end().
    endRequested(game);
}

bool TitleSession::endRequested(Game& game) {
    // The order decides which reason wins when several hold at once: device fault, then return,
    // then the title's end, and only then quit and budget.
    if (services.device->faultLatched()) {
        endWith(EndReason::deviceFault);
        return true;
    }
    if (game.sessionRun.returnRequested()) {
        endWith(EndReason::returnToSelector);
        return true;
    }
    if (game.sessionRun.ended()) {
        keplin::info(kSession, "{} ended its run after {} step(s)", title().displayName, stepCount);
        endWith(EndReason::titleEnded);
        return true;
    }
    // Previews stop checking here, so they neither take the host's quit flag nor spend the run
    // budget.
    if (role == Role::preview) {
        return false;
    }
    // Consumed so that one host request ends only one session.
    const bool hostQuit = std::exchange(*services.quitRequested, false);
    // When the host flag is set, the short-circuit skips takeQuitRequest, so the debug server's
    // request is not taken on this call.
    if (hostQuit || game.dbgServer.takeQuitRequest()) {
        keplin::info(kSession, "{} was asked to quit after {} step(s)", title().displayName, stepCount);
        endWith(EndReason::quit);
        return true;
    }
    if (services.budget->exhausted()) {
        keplin::info(kSession, "{} reached its run budget of {} step(s)", title().displayName, stepCount);
        endWith(EndReason::runBudget);
        return true;
    }
    return false;
}

}  // namespace psx::host
