#pragma once

namespace psx::render {
class RenderDevice;
}

namespace psx::ui {

// The process's overlay installation on the render device. The overlay work
// fills it in; until then it holds nothing.
class RmlUiLibrary {
public:
    explicit RmlUiLibrary(psx::render::RenderDevice&) {}
    RmlUiLibrary(const RmlUiLibrary&) = delete;
    RmlUiLibrary& operator=(const RmlUiLibrary&) = delete;
};

}  // namespace psx::ui
