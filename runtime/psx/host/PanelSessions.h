#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "psx/host/LogoImage.h"
#include "psx/host/PanelLogo.h"
#include "psx/host/TitleSession.h"
#include "psx/render/PresentedPicture.h"

class Core;

namespace psx::host {

class PickerContent;
class TitleCatalog;
struct SessionServices;

// The picker's live previews: one preview session per panel, of which only
// the focused one runs. A title boots the first time its panel is focused;
// focus moves the sound with it; confirming throws every preview away and
// makes a fresh main-window session of the chosen title. Each panel also
// keeps its title's logo, read once from the title screen and kept in the
// title's user file. Main thread only.
class PanelSessions {
public:
    PanelSessions(const TitleCatalog& catalog, const PickerContent& content, SessionServices& services);
    ~PanelSessions();
    PanelSessions(const PanelSessions&) = delete;
    PanelSessions& operator=(const PanelSessions&) = delete;

    int count() const { return static_cast<int>(sessions.size()); }
    int focusedPanel() const { return focused; }
    // Null outside the panels and after `confirm`.
    TitleSession* session(int i);
    const TitleSession* session(int i) const;
    bool panelReady(int i) const;
    // All zero unless the panel is ready.
    psx::render::PresentedPicture picture(int i) const;
    // Null without a logo, and while the title shows its own logo on screen.
    const PanelLogo* logo(int i) const;
    // After each step of the focused panel: a logo the title showed in two
    // steps in a row is saved once and shown from then on.
    void takeLogo(int i, TitleSession& panel);
    void focus(int i);
    void step(int delta);
    // The focused panel's machine once booted, else null.
    Core* focusedMachine();
    // The focused panel's debug command table once booted, else null.
    psx::debug::DebugCommands* focusedCommands();
    // One host turn of the focused panel; the display fields it paced.
    std::uint64_t advance();
    // Unbooted; null without panels.
    std::unique_ptr<TitleSession> confirm();
    std::uint64_t executedInstructions(int i) const;
    std::string summary() const;
    void report() const;

private:
    const TitleIdentity& titleOf(int i) const;
    bool inRange(int i) const { return i >= 0 && i < count(); }

    const TitleCatalog& catalog;
    const PickerContent& content;
    std::vector<std::unique_ptr<TitleSession>> sessions;
    SessionServices& services;
    std::vector<bool> bootAttempted;
    std::vector<std::unique_ptr<PanelLogo>> logos;
    std::vector<bool> logoSaved;
    std::vector<bool> logoSeen;
    int focused = 0;
};

}  // namespace psx::host
