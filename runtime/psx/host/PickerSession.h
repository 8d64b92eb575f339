#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "psx/host/PanelSessions.h"
#include "psx/host/PanelSource.h"
#include "psx/host/PickerPanes.h"
#include "psx/host/TitleSession.h"

class Game;

namespace psx::host {

class PickerContent;
class PickerLayout;
class PickerRuntime;
class TitleCatalog;
struct SessionServices;

// The title picker as a host screen: a machine of its own (over the picker
// runtime, running no guest code) draws the panels, and the focused panel's
// preview runs inside it one host turn at a time, until the player confirms
// a panel, the process is asked to quit, the run budget is spent or the GPU
// faults. Main thread only.
class PickerSession {
public:
    static constexpr int kMaxPanels = 8;

    struct Result {
        enum class Outcome : std::uint8_t {
            chosen = 0,
            ended = 1,
            drawFault = 2,
        };
        Outcome outcome = Outcome::ended;
        std::unique_ptr<TitleSession> session{};  // chosen only
    };

    // More than kMaxPanels panels is a broken contract.
    PickerSession(PickerRuntime& runtime, const TitleCatalog& catalog, const PickerContent& content,
                  SessionServices& services);
    ~PickerSession();
    PickerSession(const PickerSession&) = delete;
    PickerSession& operator=(const PickerSession&) = delete;

    Result run();
    // The turn's pad presses and menu requests; the panel to confirm or -1.
    int serviceInput(PickerLayout& layout);
    void build(const PickerLayout& layout);
    void attachPaneHost(const PickerLayout& layout);

    PanelSessions& panels() { return *sessions; }
    Game* machine() { return game.get(); }

private:
    PickerRuntime& runtime;
    const TitleCatalog& catalog;
    const PickerContent& content;
    SessionServices& services;
    std::unique_ptr<Game> game;
    PickerPanes panes;
    std::unique_ptr<PanelSessions> sessions;
    std::vector<PanelSource> sources;
    bool built = false;
    int attachedPanel = -1;
};

}  // namespace psx::host
