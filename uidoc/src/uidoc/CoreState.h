#pragma once

#include <map>
#include <memory>
#include <string>

#include "uidoc/Context.h"
#include "uidoc/FileInterface.h"
#include "uidoc/FontEngine.h"
#include "uidoc/SystemInterface.h"

namespace uidoc {

class RenderInterface;

// The layer's one installation, between Initialise and Shutdown.
struct CoreState {
    struct Image {
        TextureHandle texture = 0;
        Vector2i dimensions;
    };

    SystemInterface default_system;
    FileInterface default_files;
    SystemInterface* system = nullptr;
    RenderInterface* render = nullptr;
    FileInterface* files = nullptr;
    bool initialised = false;
    std::unique_ptr<FontEngine> fonts;
    std::map<std::string, std::unique_ptr<Context>, std::less<>> contexts;
    // Images by resolved source, loaded once through the render interface.
    std::map<std::string, Image, std::less<>> images;
    // The inspector: the context it draws on, and whether it shows.
    Context* debugger_context = nullptr;
    bool debugger_initialised = false;
    bool debugger_visible = false;

    SystemInterface& System() { return system != nullptr ? *system : default_system; }
    FileInterface& Files() { return files != nullptr ? *files : default_files; }
    const Image& LoadImage(const std::string& source);
};

CoreState& Core();

}  // namespace uidoc
