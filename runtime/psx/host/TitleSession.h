#pragma once

#include <cstdint>
#include <memory>

#include "psx/host/TitleIdentity.h"
#include "psx/present/PaneHost.h"
#include "psx/present/PixelSize.h"
#include "psx/render/PresentedPicture.h"

class Core;
class Game;

namespace psx::debug {
class DebugCommands;
}

namespace psx::host {

class TitleCatalog;
struct TitleAvailability;
struct SessionServices;

// One run of one title in one role: boots a Game for the title's admitted
// executable, steps it one host field at a time and tells its owner why and
// when the run ends. Main thread only.
class TitleSession {
public:
    enum class Role : std::uint8_t {
        preview,     // a picker panel
        mainWindow,  // the title the player plays
    };

    // Why a run ended; none while it runs.
    enum class EndReason : std::uint8_t {
        none = 0,
        returnToSelector = 1,  // the machine asked to go back to the title selector
        titleEnded = 2,        // the title ended its run
        runBudget = 3,         // the process's run budget is exhausted
        quit = 4,              // the host, the debug server or the REPL asked to quit
        notStarted = 5,        // never stored: the host's answer for a boot that failed
        deviceFault = 6,       // the render device latched a fault
    };

    // The owner keeps the availability alive for the session's life.
    TitleSession(const TitleCatalog& catalog, const TitleAvailability& availability, Role role, bool returnAvailable,
                 SessionServices& services);
    ~TitleSession();
    TitleSession(const TitleSession&) = delete;
    TitleSession& operator=(const TitleSession&) = delete;

    // Builds and starts the machine; false (logged on "boot") when it cannot
    // start, also when the configured save state cannot be applied, which
    // the host ends the process for with 1.
    bool boot();
    // One field of the title, unless paused or ended.
    void step();

    const TitleIdentity& title() const;
    EndReason end() const { return endReason; }
    std::uint64_t steps() const { return stepCount; }
    std::uint64_t lastStepPacedFields() const { return lastPacedFields; }
    bool showsTitlePicture() const { return titlePictureShown; }
    bool booted() const { return parts->booted; }
    bool returnRequested() const;
    bool configuredStateRefused() const { return stateRefused; }
    // The machine's Core; a broken contract before boot.
    Core& core();
    // The machine's debug command table; a broken contract before boot.
    psx::debug::DebugCommands& debugCommands();
    // The render state's last picture; all zero before boot.
    psx::render::PresentedPicture presentedPicture() const;

    // Where the machine presents: into a picker pane of the size, or on the
    // window; kept for boot when the machine does not exist yet.
    void presentToPane(psx::present::PixelSize size);
    void presentToWindow();
    void applyPresentRoute();
    // Handed to the render state now or, before boot, at boot.
    void setPaneHost(psx::present::PaneHost host);
    void setPlayerInput(bool value);
    void setAudible(bool value);
    void pause() { paused = true; }
    void resume() { paused = false; }
    // Makes this session's debug server the one answering the process's endpoint.
    void claimDebugEndpoint();

private:
    struct Parts {
        std::unique_ptr<Game> game;
        bool booted = false;
    };

    bool endRequested(Game& game);
    void endWith(EndReason reason) { endReason = reason; }

    const TitleCatalog& catalog;
    const TitleAvailability& availability;
    Role role;
    bool returnAvailable;
    SessionServices& services;
    std::unique_ptr<Parts> parts;
    EndReason endReason = EndReason::none;
    bool paused = false;
    bool playerInput = false;
    bool audible = false;
    bool paneRoute = false;
    psx::present::PixelSize paneSize;
    bool titlePictureShown = false;
    bool stateRefused = false;
    std::uint64_t stepCount = 0;
    std::uint64_t lastPacedFields = 0;
    psx::present::PaneHost paneHost;
};

}  // namespace psx::host
