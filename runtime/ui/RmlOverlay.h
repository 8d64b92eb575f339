#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>

#include <memory>

#include "bug_report/Form.h"
#include "psx/present/PixelSize.h"
#include "ui/MenuDocument.h"

namespace bug_report {
class Draft;
}

namespace psx::ui {
class MenuHost;
class RmlUiLibrary;
}  // namespace psx::ui
namespace uidoc {
class Context;
}

// The in-game overlay of one machine: a document context holding the menu
// ("menu.rml" from the asset directory), drawn over the picture in the
// screen pass. The render state brings it up once the library is up, host
// input hands it every SDL event and asks whether it holds the player's
// input, and the display presenter readies it for every picture. Escape or
// the pad's guide button toggles the menu, F1 the layer's inspector. During
// a bug report it hosts the report form, which then takes every event. A
// missing asset directory, font or menu document is logged and leaves the
// overlay without it; nothing here stops the program. Main thread only.
class RmlOverlay {
public:
    // An overlay over the machine that answers its menu; without one the
    // menu shows no title rows and no live machine texts.
    explicit RmlOverlay(psx::ui::MenuHost* host = nullptr) : host_(host) {}
    ~RmlOverlay();
    RmlOverlay(const RmlOverlay&) = delete;
    RmlOverlay& operator=(const RmlOverlay&) = delete;

    // Brings the overlay up once, at the sink size; nothing when the
    // library's installation failed.
    void init(psx::ui::RmlUiLibrary& library, psx::present::PixelSize sink);
    void event(const SDL_Event* event);
    // Shows or hides the menu; nothing without one.
    void setVisible(bool visible);
    bool visible() const;
    // Has the menu list its rows on the log; nothing without one.
    void dumpMenu() const;
    // The game must not receive the player's input.
    bool holdsInput() const;
    // A text field has the keyboard, so host hotkeys stand down.
    bool typingText() const;
    // Per displayed picture: follows the present size and display scale,
    // updates the menu's live texts, then the context.
    void newFrame();
    // Draws the context into the pass while something is shown.
    void recordGpu(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width, int height);
    // Opens the report form over the draft, hiding the menu; none while the
    // overlay is down. A form that did not load reports itself cancelled.
    bug_report::Form* showBugReport(const bug_report::Draft& draft);
    // Destroys the form; the menu stays hidden.
    void closeBugReport();
    void shutdown();

    // Up between a successful init and shutdown.
    bool initialised() const { return initialised_; }
    bool hasMenu() const { return menu_ != nullptr; }
    uidoc::Context* context() const { return context_; }
    psx::ui::MenuDocument* menu() const { return menu_.get(); }

private:
    void toggleMenu();
    bool offerToMenu(const SDL_Event& event);

    psx::ui::MenuHost* host_;
    bool initialised_ = false;
    psx::ui::RmlUiLibrary* library_ = nullptr;
    uidoc::Context* context_ = nullptr;
    std::unique_ptr<psx::ui::MenuDocument> menu_;
    std::unique_ptr<bug_report::Form> form_;
};
