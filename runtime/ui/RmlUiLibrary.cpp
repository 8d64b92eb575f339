/*
 * Installs the document layer once per process. The constructor builds both interfaces, registers
 * them and calls Initialise; only on success does it claim g_installed and load the fonts. The
 * destructor undoes the registration only when initialised, then frees both interfaces. Overlays
 * draw fonts, context names and the inspector from here.
 */
#include "ui/RmlUiLibrary.h"

#include "keplin/log.h"
#include "psx/render/RenderDevice.h"
#include "ui/AssetSet.h"
#include "uidoc/Core.h"
#include "uidoc/Debugger.h"

namespace psx::ui {

namespace {

constexpr const char* kChannel = "rmlui";

// The layer is one per process: a second render device gets no overlay.
const RmlUiLibrary* g_installed = nullptr;

}  // namespace

RmlUiLibrary::RmlUiLibrary(psx::render::RenderDevice& device)
    : window_(device.window().window()),
      renderInterface_(std::make_unique<RmlRenderInterfaceGpu>(device)),
      systemInterface_(std::make_unique<uidoc::SystemInterfaceSdl>(window_)) {
    // A second instance returns here with initialised_ false; its interfaces are still built, and
    // its destructor frees them.
    if (g_installed != nullptr) {
        keplin::error(kChannel, "another render device holds the overlay already; overlay disabled");
        return;
    }
    // Both interfaces are registered before Initialise is called.
    uidoc::SetSystemInterface(systemInterface_.get());
    uidoc::SetRenderInterface(renderInterface_.get());
    initialised_ = uidoc::Initialise();
    if (!initialised_) {
        keplin::error(kChannel, "Rml::Initialise failed; overlay disabled");
        return;
    }
    g_installed = this;
    loadFonts();
}

RmlUiLibrary::~RmlUiLibrary() {
    if (initialised_) {
        // The layer is shut down while its interfaces are still registered and alive; they are
        // freed only afterwards.
        uidoc::Shutdown();
        uidoc::SetRenderInterface(nullptr);
        uidoc::SetSystemInterface(nullptr);
        g_installed = nullptr;
    }
    systemInterface_.reset();
    renderInterface_.reset();
}

void RmlUiLibrary::loadFonts() {
    AssetSet assets;
    assets.open();
    for (const char* font : kFonts) {
        std::string path;
        if (!assets.require(font, path)) {
            // A missing font is skipped and adds nothing to fontsLoaded_.
            continue;
        }
        if (uidoc::LoadFontFace(path, false, uidoc::FontWeight::Auto)) {
            ++fontsLoaded_;
        } else {
            keplin::error(kChannel, "font present but rejected by the font engine: {}", path);
        }
    }
    assets.report();
}

std::string RmlUiLibrary::nextContextName(const char* base) {
    // The counter is incremented first, so the first name is base#1.
    return std::string(base) + "#" + std::to_string(++contextCounter_);
}

void RmlUiLibrary::toggleDebugger(uidoc::Context* context) {
    if (debuggerInitialised_) {
        uidoc::Debugger::SetContext(context);
        uidoc::Debugger::SetVisible(!uidoc::Debugger::IsVisible());
        return;
    }
    // The inspector is initialised on the first toggle, with that context. If this fails it stays
    // hidden and the flag stays false, so the next toggle tries again.
    debuggerInitialised_ = uidoc::Debugger::Initialise(context);
    if (debuggerInitialised_) {
        uidoc::Debugger::SetVisible(!uidoc::Debugger::IsVisible());
    } else {
        uidoc::Debugger::SetVisible(false);
    }
}

}  // namespace psx::ui
