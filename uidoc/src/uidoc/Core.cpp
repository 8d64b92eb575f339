/*
 * Keeps one process-wide CoreState holding the installed system, render and file interfaces, the
 * font engine, an image cache and the named contexts. Initialise creates the font engine, and font
 * loading and CreateContext refuse to work until it has run. Shutdown drops contexts, cached
 * textures and fonts while the render interface is still installed, then forgets all three
 * interfaces.
 */
#include "uidoc/Core.h"

#include "keplin/log.h"
#include "uidoc/CoreState.h"
#include "uidoc/RenderInterface.h"

namespace uidoc {

namespace {

// Runs before Shutdown clears the render pointer, so textures can still be released. Image entries
// with texture 0 are skipped. The font engine exists here because initialised is true.
void releaseAll(CoreState& core) {
    core.debugger_context = nullptr;
    core.debugger_initialised = core.debugger_visible = false;
    core.contexts.clear();
    for (auto& [source, image] : core.images) {
        if (image.texture != 0 && core.render != nullptr) {
            core.render->ReleaseTexture(image.texture);
        }
    }
    core.images.clear();
    core.fonts->ReleaseTextures(core.render);
    core.fonts.reset();
    core.initialised = false;
}

}  // namespace

CoreState& Core() {
    // Built on the first call and shared by every caller afterwards.
    static CoreState state;
    return state;
}

// Results are cached by source string, including loads made without a render interface, so a later
// call returns the cached entry without loading again.
const CoreState::Image& CoreState::LoadImage(const std::string& source) {
    const auto found = images.find(source);
    if (found != images.end()) {
        return found->second;
    }
    Image image;
    if (render != nullptr) {
        image.texture = render->LoadTexture(image.dimensions, source);
    }
    return images.emplace(source, image).first->second;
}

void SetSystemInterface(SystemInterface* system_interface) { Core().system = system_interface; }
void SetRenderInterface(RenderInterface* render_interface) { Core().render = render_interface; }
void SetFileInterface(FileInterface* file_interface) { Core().files = file_interface; }
SystemInterface* GetSystemInterface() { return &Core().System(); }
RenderInterface* GetRenderInterface() { return Core().render; }
FileInterface* GetFileInterface() { return &Core().Files(); }

// Calling it again keeps the existing font engine; it returns true in every case.
bool Initialise() {
    CoreState& core = Core();
    if (!core.initialised) {
        core.fonts = std::make_unique<FontEngine>();
        core.initialised = true;
    }
    return true;
}

void Shutdown() {
    CoreState& core = Core();
    if (core.initialised) {
        releaseAll(core);
    }
    // The interfaces belong to whoever installed them and may be gone once
    // it shut the layer down; the next installation brings its own.
    core.system = nullptr;
    core.render = nullptr;
    core.files = nullptr;
}

bool LoadFontFace(const std::string& file_path, bool fallback_face, FontWeight weight) {
    CoreState& core = Core();
    std::string bytes;
    if (!core.initialised || !core.Files().LoadFile(file_path, bytes)) {
        keplin::error("uidoc", "font file {} could not be read", file_path);
        return false;
    }
    // The file bytes go to the engine as an owned buffer with an empty span and an empty family
    // name.
    std::vector<byte> owned(bytes.begin(), bytes.end());
    if (!core.fonts->LoadFace(std::move(owned), {}, "", static_cast<int>(weight), fallback_face)) {
        keplin::error("uidoc", "{} is not a font the engine can use", file_path);
        return false;
    }
    return true;
}

// Here the span is passed with an empty owned buffer, and the Style argument is not used.
bool LoadFontFace(Span<const byte> data, const std::string& family, Style, FontWeight weight, bool fallback_face) {
    CoreState& core = Core();
    if (!core.initialised || !core.fonts->LoadFace({}, data, family, static_cast<int>(weight), fallback_face)) {
        keplin::error("uidoc", "the font data for \"{}\" is not a font the engine can use", family);
        return false;
    }
    return true;
}

Context* CreateContext(const std::string& name, Vector2i dimensions) {
    CoreState& core = Core();
    // Logs and returns null before Initialise or when the name is taken. The map owns the context,
    // and the returned pointer lasts until RemoveContext or Shutdown.
    if (!core.initialised || core.contexts.contains(name)) {
        keplin::error("uidoc", "context \"{}\" {}", name,
                      core.initialised ? "already exists" : "cannot be made before Initialise");
        return nullptr;
    }
    auto context = std::make_unique<Context>(name, dimensions);
    Context* made = context.get();
    core.contexts.emplace(name, std::move(context));
    return made;
}

bool RemoveContext(const std::string& name) {
    CoreState& core = Core();
    const auto found = core.contexts.find(name);
    if (found == core.contexts.end()) {
        return false;
    }
    // Clears the debugger's pointer before the context it names is destroyed.
    if (core.debugger_context == found->second.get()) {
        core.debugger_context = nullptr;
    }
    core.contexts.erase(found);
    return true;
}

Context* GetContext(const std::string& name) {
    // Null when no context has this name.
    const auto found = Core().contexts.find(name);
    return found == Core().contexts.end() ? nullptr : found->second.get();
}

}  // namespace uidoc
