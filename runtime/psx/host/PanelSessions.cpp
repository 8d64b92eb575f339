/*
 * Runs the picker's preview machines. The constructor makes one paused preview session per panel,
 * with any saved logo, then resumes panel 0 with sound. focus hands running and sound from one
 * session to another, and advance boots the focused title on its first turn and steps it. confirm
 * drops every preview for one main-window session. The vectors sessions, logos, bootAttempted,
 * logoSaved and logoSeen are all indexed by panel, though confirm empties only sessions.
 */
#include "psx/host/PanelSessions.h"

#include <fmt/format.h>

#include "cpu/MipsrecExecutor.h"
#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/host/PickerContent.h"
#include "psx/host/SavedLogo.h"
#include "psx/host/SessionServices.h"
#include "psx/host/TitleCatalog.h"

namespace psx::host {
namespace {

constinit const keplin::Channel kPicker{"picker"};

}  // namespace

PanelSessions::PanelSessions(const TitleCatalog& catalog, const PickerContent& content, SessionServices& services)
    : catalog(catalog), content(content), services(services) {
    const int panels = content.panelCount();
    for (int i = 0; i < panels; ++i) {
        const TitleAvailability& title = content.panelTitle(i);
        // A logo saved by an earlier run is shown at once; otherwise the slot stays null until
        // takeLogo reads one.
        std::optional<LogoImage> kept = SavedLogo(*title.identity).load();
        logos.push_back(kept ? std::make_unique<PanelLogo>(std::move(*kept)) : nullptr);
        sessions.push_back(std::make_unique<TitleSession>(catalog, title, TitleSession::Role::preview, true, services));
        // Every session starts paused; only the focused one is resumed.
        sessions.back()->pause();
    }
    bootAttempted.assign(static_cast<std::size_t>(panels), false);
    logoSaved.assign(static_cast<std::size_t>(panels), false);
    logoSeen.assign(static_cast<std::size_t>(panels), false);
    // With no panels, focused stays 0 but inRange fails, so session, focus and advance do nothing.
    if (panels == 0) {
        keplin::warn(kPicker, "no provisioned title: the selector has no panels");
        return;
    }
    sessions[0]->resume();
    sessions[0]->setAudible(true);
    keplin::info(kPicker, "{} title panel(s) over the probed catalog", panels);
}

PanelSessions::~PanelSessions() = default;

const TitleIdentity& PanelSessions::titleOf(int i) const { return *content.panelTitle(i).identity; }

TitleSession* PanelSessions::session(int i) {
    return inRange(i) ? sessions[static_cast<std::size_t>(i)].get() : nullptr;
}

const TitleSession* PanelSessions::session(int i) const {
    return inRange(i) ? sessions[static_cast<std::size_t>(i)].get() : nullptr;
}

bool PanelSessions::panelReady(int i) const {
    const TitleSession* panel = session(i);
    return panel != nullptr && panel->presentedPicture().shows();
}

psx::render::PresentedPicture PanelSessions::picture(int i) const {
    return panelReady(i) ? session(i)->presentedPicture() : psx::render::PresentedPicture{};
}

const PanelLogo* PanelSessions::logo(int i) const {
    // Checked against logos rather than inRange: after confirm empties sessions, the logos remain
    // and are still returned.
    if (i < 0 || static_cast<std::size_t>(i) >= logos.size() || logos[static_cast<std::size_t>(i)] == nullptr) {
        return nullptr;
    }
    // Sessions are owned through pointers, so a const panel set still asks a live machine.
    if (inRange(i) && sessions[static_cast<std::size_t>(i)]->booted()) {
        Core& core = sessions[static_cast<std::size_t>(i)]->core();
        // Hidden while the running title reports drawing its own logo.
        if (core.runtime.showsOwnLogo(core)) {
            return nullptr;
        }
    }
    return logos[static_cast<std::size_t>(i)].get();
}

void PanelSessions::takeLogo(int i, TitleSession& panel) {
    const auto slot = static_cast<std::size_t>(i);
    // Once saved, a panel's logo is never read again.
    if (logoSaved[slot]) {
        return;
    }
    Core& core = panel.core();
    std::optional<LogoImage> image = core.runtime.panelLogo(core);
    // A step without a logo breaks the streak.
    if (!image) {
        logoSeen[slot] = false;
        return;
    }
    // The first sighting only sets the flag, and the next step must show one too. Example: the
    // sequence logo, none, logo, logo saves on the fourth step.
    if (!logoSeen[slot]) {
        logoSeen[slot] = true;
        return;
    }
    keplin::info(kPicker, "{}: its own logo read from its title screen, {}x{}", titleOf(i).displayName, image->width,
                 image->height);
    logoSaved[slot] = true;
    // Written to the title's user file and swapped in as the panel's logo, replacing any loaded at
    // construction.
    SavedLogo(titleOf(i)).save(*image);
    logos[slot] = std::make_unique<PanelLogo>(std::move(*image));
}

void PanelSessions::focus(int i) {
    if (!inRange(i) || i == focused) {
        return;
    }
    // The old session is paused and muted before the new one is unmuted and resumed, so only one
    // runs and plays.
    TitleSession& was = *sessions[static_cast<std::size_t>(focused)];
    was.pause();
    was.setAudible(false);
    focused = i;
    TitleSession& now = *sessions[static_cast<std::size_t>(focused)];
    now.setAudible(true);
    now.resume();
    keplin::info(kPicker, "focused panel {}: {}", i, titleOf(i).displayName);
}

void PanelSessions::step(int delta) {
    const int n = count();
    // No panels: focus rejects the index, so this does nothing.
    if (n == 0) {
        focus(focused);
        return;
    }
    // Wraps both ways: focused 0, delta -1 and n 3 give (-1 + 3) % 3 = 2.
    focus(((focused + delta) % n + n) % n);
}

Core* PanelSessions::focusedMachine() {
    TitleSession* panel = session(focused);
    return panel != nullptr && panel->booted() ? &panel->core() : nullptr;
}

psx::debug::DebugCommands* PanelSessions::focusedCommands() {
    TitleSession* panel = session(focused);
    return panel != nullptr && panel->booted() ? &panel->debugCommands() : nullptr;
}

std::uint64_t PanelSessions::advance() {
    if (sessions.empty()) {
        return 0;
    }
    const auto slot = static_cast<std::size_t>(focused);
    TitleSession& panel = *sessions[slot];
    // Boot is tried once per panel; after a failed boot, the booted check below keeps returning 0
    // and boot is not retried.
    if (!bootAttempted[slot]) {
        bootAttempted[slot] = true;
        if (!panel.boot()) {
            keplin::error(kPicker, "{} could not be booted: its panel stays empty", titleOf(focused).displayName);
            return 0;
        }
        keplin::info(kPicker, "booted panel {}: {}", focused, titleOf(focused).displayName);
    }
    // Nothing runs for an unbooted, ended or returning session.
    if (!panel.booted() || panel.end() != TitleSession::EndReason::none || panel.returnRequested()) {
        return 0;
    }
    panel.core().game->mods.reload();
    panel.step();
    // The logo is taken after each step, so consecutive steps count as the two sightings.
    takeLogo(focused, panel);
    if (panel.end() != TitleSession::EndReason::none) {
        keplin::info(kPicker, "panel {} ({}) ended its run; its panel keeps the picture it last presented", focused,
                     titleOf(focused).displayName);
    }
    return panel.lastStepPacedFields();
}

std::unique_ptr<TitleSession> PanelSessions::confirm() {
    if (sessions.empty()) {
        return nullptr;
    }
    const TitleAvailability& title = content.panelTitle(focused);
    // Every preview is destroyed; the boot flags reset, while logos and logo flags stay.
    sessions.clear();
    bootAttempted.assign(bootAttempted.size(), false);
    // A new session in the main-window role rather than a reuse of the preview, left unbooted for
    // the caller.
    auto chosen = std::make_unique<TitleSession>(catalog, title, TitleSession::Role::mainWindow, true, services);
    chosen->presentToWindow();
    chosen->setPlayerInput(true);
    chosen->setAudible(true);
    keplin::info(kPicker, "confirmed panel {}: {} boots fresh into the window (its preview demo is discarded)", focused,
                 title.identity->displayName);
    return chosen;
}

std::uint64_t PanelSessions::executedInstructions(int i) const {
    if (!inRange(i) || !sessions[static_cast<std::size_t>(i)]->booted()) {
        return 0;
    }
    const psx::cpu::ExecutorCounters& counters =
        sessions[static_cast<std::size_t>(i)]->core().mipsrecExecutor().counters();
    // Sum of the executor's two instruction counters.
    return counters.executedInstructions + counters.fallbackInstructions;
}

std::string PanelSessions::summary() const {
    std::string text = "panels:";
    for (int i = 0; i < count(); ++i) {
        const TitleSession& panel = *sessions[static_cast<std::size_t>(i)];
        // The state is picture when ready, booting when booted without one, and cold before boot;
        // the focused panel is marked with an asterisk.
        const char* state = panelReady(i) ? "picture" : panel.booted() ? "booting" : "cold";
        text += fmt::format(" [{}]{}{} {} steps={} insns={}", i, i == focused ? "*" : " ", titleOf(i).slug, state,
                            panel.steps(), executedInstructions(i));
    }
    return text;
}

void PanelSessions::report() const { keplin::debug(kPicker, "{}", summary()); }

}  // namespace psx::host
