#pragma once

#include <SDL3/SDL_video.h>

#include <cstdint>
#include <memory>
#include <string>

#include "ui/RmlRenderInterfaceGpu.h"
#include "uidoc/SystemInterfaceSdl.h"

namespace psx::render {
class RenderDevice;
}
namespace uidoc {
class Context;
}

namespace psx::ui {

// The process's one installation of the document layer on the render
// device: the SDL system interface bound to the render window, the GPU
// render interface, the overlay's four fonts, unique context names and the
// layer's inspector. The render device makes it at the end of its bring-up
// and destroys it before it releases the GPU device; every overlay uses it.
// A failure leaves it in place uninitialised, and every overlay stays down.
class RmlUiLibrary {
public:
    static constexpr std::int32_t kFontCount = 4;
    // In load order: the body faces, the tab labels' face, the prompts.
    static constexpr const char* kFonts[kFontCount] = {"FiraSans-Regular.ttf", "FiraSans-Bold.ttf",
                                                       "FiraSansCondensed-Bold.ttf", "promptfont.ttf"};

    explicit RmlUiLibrary(psx::render::RenderDevice& device);
    ~RmlUiLibrary();
    RmlUiLibrary(const RmlUiLibrary&) = delete;
    RmlUiLibrary& operator=(const RmlUiLibrary&) = delete;

    // base + "#" + a count from 1 that only grows, so that no two contexts
    // share a name.
    std::string nextContextName(const char* base);
    // Shows or hides the inspector on the context, moving it there first.
    void toggleDebugger(uidoc::Context* context);

    bool initialised() const { return initialised_; }
    std::int32_t fontsLoaded() const { return fontsLoaded_; }
    SDL_Window* window() const { return window_; }
    RmlRenderInterfaceGpu& renderInterface() { return *renderInterface_; }

private:
    void loadFonts();

    SDL_Window* window_;
    std::unique_ptr<RmlRenderInterfaceGpu> renderInterface_;
    std::unique_ptr<uidoc::SystemInterfaceSdl> systemInterface_;
    std::uint64_t contextCounter_ = 0;
    std::int32_t fontsLoaded_ = 0;
    bool initialised_ = false;
    bool debuggerInitialised_ = false;
};

}  // namespace psx::ui
