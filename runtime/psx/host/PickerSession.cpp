/*
 * Runs the title picker as a host screen of its own. The constructor binds the content into the
 * picker runtime and clears its pending requests. run then builds a machine and loops one field at
 * a time: it checks the budget, GPU faults and quit requests, drains pad presses and menu requests
 * through serviceInput, and advances the panel sessions. It builds the panes only when no pane
 * host rebuilt them during the turn. Only the focused panel's session gets a pane host, through
 * attachPaneHost. The loop returns when a confirmed panel yields a title session, when the budget
 * runs out, on a fault or on a quit.
 */
#include "psx/host/PickerSession.h"

#include <utility>

#include "keplin/fatal.h"
#include "psx/frame/FieldTurn.h"
#include "psx/game/Game.h"
#include "psx/host/PickerContent.h"
#include "psx/host/PickerLayout.h"
#include "psx/host/PickerRuntime.h"
#include "psx/host/RunBudget.h"
#include "psx/host/SessionServices.h"
#include "psx/host/TitleCatalog.h"
#include "psx/input/pad_buttons.h"

namespace psx::host {
namespace {

constinit const keplin::Channel kPicker{"picker"};
constinit const keplin::Channel kLayout{"layout"};

namespace button = psx::input::button;

}  // namespace

PickerSession::PickerSession(PickerRuntime& runtime, const TitleCatalog& catalog, const PickerContent& content,
                             SessionServices& services)
    : runtime(runtime), catalog(catalog), content(content), services(services) {
    // More panels than kMaxPanels stops the process here, before any panel session exists.
    if (content.panelCount() > kMaxPanels) {
        keplin::fatal(kPicker, "{} titles are available and the picker lays out at most {} panels",
                      content.panelCount(), kMaxPanels);
    }
    sessions = std::make_unique<PanelSessions>(catalog, content, services);
    // Pending requests are cleared so that a request left over from an earlier picker session over
    // the same runtime cannot act on this content.
    runtime.content = &content;
    runtime.pendingPick.reset();
    runtime.pendingFocus.reset();
    runtime.pendingSteps = 0;
}

// The runtime outlives the content it was lent: its menu then refuses.
PickerSession::~PickerSession() {
    // The panel sessions go first, then the machine. The content is unbound last, so the runtime's
    // verbs refuse once this session is gone.
    sessions.reset();
    game.reset();
    runtime.content = nullptr;
}

PickerSession::Result PickerSession::run() {
    // The machine is made in run rather than in the constructor, and run tears it down again
    // before handing back a chosen session.
    game = std::make_unique<Game>(runtime, *services.device, *services.input, *services.config);
    game->productName = catalog.productName();
    const Mods& mods = game->mods;
    PickerLayout layout(sessions->count(), {mods.pickerSelectedShare, mods.pickerSlant, mods.pickerWidthResponse});
    game->pad.hostOnlyScreen = true;
    game->dbgServer.start();
    // Debug verbs aimed at the machine go to the focused panel. This is routed again at the end of
    // every turn, because the focus can change.
    game->dbgServer.routeMachineVerbsToPanel(sessions->focusedCommands());
    if (services.device->presentationEnabled()) {
        game->render().bringUp();
    }
    const psx::frame::FieldTurn turn;
    for (std::uint32_t frames = 0;; ++frames) {
        Core& core = game->core;
        // An exhausted budget returns the default result: ended, with no session.
        if (services.budget->exhausted()) {
            keplin::info(kPicker, "selector ended after {} frame(s) with no choice; {}", frames, sessions->summary());
            return {};
        }
        if (services.device->faultLatched()) {
            return {.outcome = Result::Outcome::drawFault};
        }
        // std::exchange consumes the host's quit flag, so one request ends only this loop.
        const bool hostQuit = std::exchange(*services.quitRequested, false);
        if (game->dbgServer.takeQuitRequest() || hostQuit) {
            keplin::info(kPicker, "selector asked to quit after {} frame(s)", frames);
            return {};
        }
        turn.beginField(core);
        game->pad.serviceFrame();
        // Cleared each turn. A panel's pane-host rebuild callback can call build during
        // presentToPane or advance, and that sets the flag again; the loop builds here only if
        // nothing did.
        built = false;
        const psx::present::PixelSize sink = services.device->sinkSize();
        layout.setSurface(sink.width, sink.height);
        const int confirmed = serviceInput(layout);
        for (int i = 0; i < sessions->count(); ++i) {
            sessions->session(i)->presentToPane(layout.imageSize(i));
        }
        // confirm may return no session; the picker then keeps running.
        if (sessions->count() > 0 && confirmed >= 0) {
            if (std::unique_ptr<TitleSession> chosen = sessions->confirm()) {
                keplin::info(kPicker, "{} confirmed at panel {}; it boots fresh into the window", chosen->title().slug,
                             confirmed);
                // The picker's machine is released before the chosen title boots in the window.
                game.reset();
                return {.outcome = Result::Outcome::chosen, .session = std::move(chosen)};
            }
        }
        // When advance reports 0, the picker's machine paces the host screen itself, which happens
        // only in a turn that does its own build.
        const std::uint64_t paced = sessions->advance();
        layout.advance();
        keplin::debug(kLayout, "panel widths {} {} {} of {}", layout.panel(0).width, layout.panel(1).width,
                      layout.panel(2).width, layout.surfaceWidth);
        sessions->report();
        if (!built) {
            build(layout);
            if (paced == 0) {
                game->pacer.hostScreenPace(core);
            }
            game->displayPresenter.show();
        }
        // Each picker turn counts against the process-wide budget.
        services.budget->step();
        game->dbgServer.routeMachineVerbsToPanel(sessions->focusedCommands());
        turn.endField(core, frames);
    }
}

int PickerSession::serviceInput(PickerLayout& layout) {
    const int before = sessions->focusedPanel();
    const std::uint16_t pressed = game->pad.pressedEdges;
    const bool panels = sessions->count() > 0;
    if (panels) {
        // Pad edges and the menu's steps combine. For example, pendingSteps 2 with left pressed
        // gives a step of 1. A focus request is applied after the step.
        const int steps =
            runtime.pendingSteps - ((pressed & button::left) != 0 ? 1 : 0) + ((pressed & button::right) != 0 ? 1 : 0);
        runtime.pendingSteps = 0;
        if (steps != 0) {
            sessions->step(steps);
        }
        if (const std::optional<int> wanted = std::exchange(runtime.pendingFocus, std::nullopt)) {
            sessions->focus(*wanted);
        }
    }
    int confirm = -1;
    // Start or cross confirms whichever panel has focus after the steps.
    if ((pressed & (button::start | button::cross)) != 0 && panels) {
        confirm = sessions->focusedPanel();
    }
    // A pending pick is always consumed. The title is looked up again; if it is still available
    // and has a panel, that panel gets focus and overrides a pad confirm.
    if (const std::optional<std::string> pick = std::exchange(runtime.pendingPick, std::nullopt)) {
        std::string error;
        if (const TitleAvailability* title = content.findAvailable(*pick, error); title == nullptr) {
            keplin::warn(kPicker, "pick refused: {}", error);
        } else if (const int panel = content.panelOf(title->identity->slug); panel >= 0) {
            confirm = panel;
            sessions->focus(panel);
        }
    }
    // The layout follows the focus only when it changed this turn.
    if (sessions->focusedPanel() != before) {
        layout.setSelection(sessions->focusedPanel());
    }
    // attachedPanel starts at -1, so the first turn always attaches a pane host.
    if (sessions->focusedPanel() != attachedPanel) {
        attachedPanel = sessions->focusedPanel();
        attachPaneHost(layout);
    }
    return confirm;
}

void PickerSession::build(const PickerLayout& layout) {
    // Rebuilt on every build, from each session's current picture and logo in panel order.
    sources.clear();
    for (int i = 0; i < sessions->count(); ++i) {
        sources.push_back({sessions->picture(i), sessions->logo(i)});
    }
    game->displayPresenter.buildPanes(panes.build(layout, sources, sessions->focusedPanel(), *services.device));
    built = true;
}

void PickerSession::attachPaneHost(const PickerLayout& layout) {
    for (int i = 0; i < sessions->count(); ++i) {
        psx::present::PaneHost host;
        // Only the focused panel gets rebuild and show callbacks. Every other panel receives an
        // empty host, which replaces any host it had before. The captured layout lives in run for
        // the whole loop.
        if (i == attachedPanel) {
            host.rebuild = [this, &layout] { build(layout); };
            host.show = [this] { game->displayPresenter.show(); };
        }
        sessions->session(i)->setPaneHost(std::move(host));
    }
}

}  // namespace psx::host
