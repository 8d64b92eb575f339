/*
 * Runs one overlay's whole life and routes its input. init looks up menu.rml through AssetSet,
 * makes a uniquely named context sized to the sink and wraps the loaded document in a
 * MenuDocument. If context creation fails, initialised_ stays false and every method returns at
 * once; a missing or broken menu leaves the overlay up with menu_ null. event passes each SDL
 * event down a fixed order: an open report form, Escape, the guide button, F1, then the visible
 * menu, then the context. newFrame resizes and updates before recordGpu draws through the
 * library's render interface, and an open form takes all input and is drawn even while the menu is
 * hidden.
 */
#include "ui/RmlOverlay.h"

#include <SDL3/SDL_video.h>

#include <algorithm>

#include "keplin/log.h"
#include "psx/input/bindings.h"
#include "psx/render/VideoStatus.h"
#include "ui/AssetSet.h"
#include "ui/MenuHost.h"
#include "ui/RmlUiLibrary.h"
#include "uidoc/Context.h"
#include "uidoc/Core.h"
#include "uidoc/ElementFormControl.h"
#include "uidoc/SdlInput.h"

namespace {

constexpr const char* kChannel = "rmlui";
constexpr const char* kContextBase = "orvanta_menu";
constexpr const char* kMenuDocument = "menu.rml";

// The pad bit the game binds to the key, 0 for none.
std::uint16_t padButtonOfKey(SDL_Scancode scancode) {
    for (const psx::input::KeyboardBinding& binding : psx::input::kKeyboardBindings) {
        // A secondScancode of 0 marks a binding with one key, so the second key is compared only
        // when it is nonzero; the first matching binding in table order wins.
        if (binding.scancode == scancode || (binding.secondScancode != 0 && binding.secondScancode == scancode)) {
            return binding.mask;
        }
    }
    return 0;
}

// The pad bit of a gamepad button 0 to 14, 0 for any other.
std::uint16_t padButtonOfGamepad(int pressed) {
    // Any button outside SOUTH..DPAD_RIGHT maps to no pad bit without scanning the table.
    if (pressed < SDL_GAMEPAD_BUTTON_SOUTH || pressed > SDL_GAMEPAD_BUTTON_DPAD_RIGHT) {
        return 0;
    }
    for (const psx::input::GamepadBinding& binding : psx::input::kGamepadBindings) {
        if (binding.button == pressed) {
            return binding.mask;
        }
    }
    return 0;
}

bool isKeyPress(const SDL_Event& event, SDL_Scancode scancode) {
    // Auto-repeat is excluded, so holding Escape or F1 toggles once rather than on every repeat.
    return event.type == SDL_EVENT_KEY_DOWN && !event.key.repeat && event.key.scancode == scancode;
}

}  // namespace

RmlOverlay::~RmlOverlay() { shutdown(); }

void RmlOverlay::init(psx::ui::RmlUiLibrary& library, psx::present::PixelSize sink) {
    // A second init is a no-op, and a library whose installation failed leaves the overlay down.
    if (initialised_ || !library.initialised()) {
        return;
    }
    library_ = &library;
    psx::ui::AssetSet assets;
    assets.open();
    std::string menuPath;
    const bool menuFound = assets.require(kMenuDocument, menuPath);
    assets.report();

    if (sink.width <= 0 || sink.height <= 0) {
        keplin::warn(kChannel, "init got a degenerate sink {}x{}; the menu will be laid out for it as given",
                     sink.width, sink.height);
    }
    // The library's counter makes names such as orvanta_menu#1 and orvanta_menu#2, so two overlays
    // never collide in the layer.
    const std::string name = library.nextContextName(kContextBase);
    // Each side is raised to at least 1; a sink of 0x720 gives a 1x720 context until newFrame
    // applies the real present size.
    context_ = uidoc::CreateContext(name, {std::max(sink.width, 1), std::max(sink.height, 1)});
    if (context_ == nullptr) {
        keplin::error(kChannel, "CreateContext({}) failed, menu unavailable", name);
        // initialised_ is still false here, so shutdown and every other method do nothing.
        library_ = nullptr;
        return;
    }
    // This is set before the menu is loaded, so an overlay without a menu still hosts the report
    // form and the F1 inspector, and shutdown still removes its context.
    initialised_ = true;

    uidoc::ElementDocument* document = menuFound ? context_->LoadDocument(menuPath) : nullptr;
    if (document == nullptr) {
        const std::string reason =
            menuFound ? "LoadDocument(" + menuPath + ") FAILED to parse" : "menu.rml was not found";
        keplin::error(kChannel,
                      "MENU UNAVAILABLE — the overlay is up but has NOTHING TO SHOW. {} (fonts loaded: {}/{}; assets "
                      "dir {})",
                      reason, library.fontsLoaded(), psx::ui::RmlUiLibrary::kFontCount, assets.directory());
        return;
    }
    menu_ = std::make_unique<psx::ui::MenuDocument>(context_, document, host_);
    keplin::info(kChannel, "overlay up (sink {}x{}, {}/{} fonts, {} tabs / {} rows, ESC to toggle)", sink.width,
                 sink.height, library.fontsLoaded(), psx::ui::RmlUiLibrary::kFontCount, menu_->tab_count(),
                 menu_->row_count());
}

void RmlOverlay::toggleMenu() { setVisible(!visible()); }

void RmlOverlay::event(const SDL_Event* event) {
    if (event == nullptr || !initialised_) {
        return;
    }
    // The form comes before every hotkey, so Escape or F1 pressed while it is open goes to the
    // form.
    if (form_ != nullptr) {
        uidoc::InputEventHandler(context_, library_->window(), *event);
        return;
    }
    if (isKeyPress(*event, SDL_SCANCODE_ESCAPE)) {
        if (menu_ == nullptr) {
            keplin::warn(kChannel, "ESC ignored: no menu document loaded (see the LoadDocument error above)");
            return;
        }
        toggleMenu();
        return;
    }
    // Guide is consumed even without a menu, so it never reaches the context.
    if (event->type == SDL_EVENT_GAMEPAD_BUTTON_DOWN && event->gbutton.button == SDL_GAMEPAD_BUTTON_GUIDE) {
        if (menu_ != nullptr) {
            toggleMenu();
        }
        return;
    }
    if (isKeyPress(*event, SDL_SCANCODE_F1)) {
        library_->toggleDebugger(context_);
        return;
    }
    // While the menu is hidden, other events never reach the context.
    if (!visible()) {
        return;
    }
    // The menu's own handling comes first; whatever it declines, such as mouse motion or text,
    // goes to the context.
    if (!offerToMenu(*event)) {
        uidoc::InputEventHandler(context_, library_->window(), *event);
    }
}

bool RmlOverlay::offerToMenu(const SDL_Event& event) {
    if (event.type == SDL_EVENT_KEY_DOWN) {
        // A key is tried by keycode first, then as the pad bit the game binds to its scancode, so
        // menu navigation follows the player's game keys; an unbound key passes 0.
        return menu_->handle_key(event.key.key) || menu_->handle_button(padButtonOfKey(event.key.scancode));
    }
    if (event.type == SDL_EVENT_GAMEPAD_BUTTON_DOWN) {
        return menu_->handle_button(padButtonOfGamepad(event.gbutton.button));
    }
    return false;
}

void RmlOverlay::setVisible(bool shown) {
    if (menu_ == nullptr) {
        return;
    }
    if (shown) {
        menu_->show();
    } else {
        menu_->hide();
    }
}

bool RmlOverlay::visible() const { return menu_ != nullptr && menu_->shown(); }

void RmlOverlay::dumpMenu() const {
    if (menu_ != nullptr) {
        menu_->dump();
    }
}

bool RmlOverlay::typingText() const {
    if (form_ != nullptr) {
        return true;
    }
    if (!initialised_) {
        return false;
    }
    const uidoc::Element* focused = context_->GetFocusElement();
    if (focused == nullptr) {
        return false;
    }
    // A focused textarea always takes text.
    if (focused->GetTagName() == "textarea") {
        return true;
    }
    if (focused->GetTagName() != "input") {
        return false;
    }
    const std::string* type = focused->GetAttribute("type");
    // An input without a type attribute counts as a text field.
    const std::string kind = type != nullptr ? *type : "text";
    return kind == "text" || kind == "password";
}

bool RmlOverlay::holdsInput() const {
    if (form_ != nullptr) {
        return true;
    }
    if (!initialised_ || menu_ == nullptr) {
        return false;
    }
    return visible() || typingText();
}

void RmlOverlay::newFrame() {
    if (!initialised_) {
        return;
    }
    if (host_ != nullptr) {
        const psx::render::VideoStatus video = psx::render::videoStatus(host_->core());
        const uidoc::Vector2i size{video.presentWidth, video.presentHeight};
        // A zero size, before any picture is known, is ignored, and SetDimensions is called only
        // when the size changes.
        if (size.x > 0 && size.y > 0 && size != context_->GetDimensions()) {
            context_->SetDimensions(size);
        }
    }
    const float scale = SDL_GetWindowDisplayScale(library_->window());
    // A scale of 0, which SDL returns when it cannot report one, leaves the previous ratio in
    // place.
    if (scale > 0) {
        context_->SetDensityIndependentPixelRatio(scale);
    }
    if (menu_ != nullptr) {
        // The menu writes its live texts before the context updates, so they are laid out in this
        // same frame.
        menu_->update();
    }
    context_->Update();
}

void RmlOverlay::recordGpu(SDL_GPUCommandBuffer* commands, SDL_GPURenderPass* pass, int width, int height) {
    // Nothing is drawn unless the menu is visible or the form is open.
    if (!initialised_ || (!visible() && form_ == nullptr)) {
        return;
    }
    psx::ui::RmlRenderInterfaceGpu& render = library_->renderInterface();
    render.BeginFrame(commands, pass, width, height);
    context_->Render();
    // Clearing inFrame closes the frame, so geometry rendered outside this call draws nothing.
    render.inFrame = false;
}

bug_report::Form* RmlOverlay::showBugReport(const bug_report::Draft& draft) {
    if (!initialised_ || context_ == nullptr) {
        return nullptr;
    }
    // Any earlier form is destroyed before a new one is built in the same context, and the menu is
    // hidden beneath it.
    form_.reset();
    setVisible(false);
    form_ = std::make_unique<bug_report::Form>(
        *context_, draft, bug_report::FormOptions{.fontFamily = "Fira Sans", .title = "Report a bug"});
    if (!form_->loaded()) {
        keplin::error(kChannel, "the bug report form did not load");
    }
    // Even a form that failed to load is returned to the caller.
    return form_.get();
}

void RmlOverlay::closeBugReport() { form_.reset(); }

void RmlOverlay::shutdown() {
    if (!initialised_) {
        return;
    }
    // The form and menu wrappers go before their documents are unloaded, and the context is
    // removed by name last.
    form_.reset();
    menu_.reset();
    context_->UnloadAllDocuments();
    uidoc::RemoveContext(context_->GetName());
    initialised_ = false;
    library_ = nullptr;
    context_ = nullptr;
}
