/*
 * Implements the presenter, render, pad, menu and field-loop hook interfaces by forwarding each
 * call to a member of the owning Game. This way those services reach the overlay, bug reports,
 * debug server, session run and title runtime without holding the Game. The hooks keep only a
 * reference to the Game; the productPrepared flag they read and set lives on the Game. Because
 * hooks is built before several of the members it forwards to, a hook that reaches a
 * later-declared member works only once that member has been constructed.
 */
#include "psx/game/MachineHooks.h"

#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"

namespace psx::game {

void MachineHooks::pictureStarting() { game_.overlay.newFrame(); }

void MachineHooks::pictureShown(const psx::present::PresentNote& note) { game_.bugReports.presented(note); }

void MachineHooks::initOverlay(psx::ui::RmlUiLibrary& library, psx::present::PixelSize sink) {
    game_.overlay.init(library, sink);
}

void MachineHooks::drawOverlay(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width, int height) {
    game_.overlay.recordGpu(commands, pass, width, height);
}

void MachineHooks::takeHostEvents() {
    // pad.hostInput is set during wiring; before then, draining is skipped.
    if (game_.pad.hostInput != nullptr) {
        game_.pad.hostInput->drainEvents();
    }
}

// The whole Game is passed, so the runtime can decide from any part of the machine.
bool MachineHooks::guestPictureIsNativeWidth() const { return game_.runtime.guestPictureIsNativeWidth(game_); }

const psx::present::OutlineAtlas* MachineHooks::outlineAtlas() const { return game_.outlineText.atlas(); }

const psx::input::GlyphSet& MachineHooks::buttonGlyphs() const { return game_.input.glyphs(); }

void MachineHooks::padFrameServiced(std::uint32_t padFrame) { game_.padFrameProbes.service(padFrame); }

void MachineHooks::togglePause() { game_.dbgServer.togglePause(); }

// A single-frame step is one more step queued on the debug server.
void MachineHooks::stepOneFrame() { game_.dbgServer.addStep(1); }

void MachineHooks::requestBugReport() { game_.bugReports.request(); }

Core& MachineHooks::core() { return game_.core; }

Mods& MachineHooks::mods() { return game_.mods; }

bool MachineHooks::returnAvailable() const { return game_.sessionRun.returnAvailable(); }

void MachineHooks::requestReturn() { game_.sessionRun.requestReturn(); }

const psx::host::TitleIdentity* MachineHooks::title() const { return game_.title; }

std::string_view MachineHooks::productName() const { return game_.productName; }

DbgServer& MachineHooks::debugServer() { return game_.dbgServer; }

psx::debug::BugReportSession& MachineHooks::bugReports() { return game_.bugReports; }

psx::debug::Snapshotter& MachineHooks::snapshotter() { return game_.snapshotter; }

// Stops the process when the runtime made no frame driver.
FrameDriver& MachineHooks::requireFrameDriver() { return game_.requireFrameDriver(); }

bool MachineHooks::productPrepared() const { return game_.productPrepared; }

// Nothing here clears the flag, so once it is set it stays set for this Game.
void MachineHooks::markProductPrepared() { game_.productPrepared = true; }

}  // namespace psx::game
