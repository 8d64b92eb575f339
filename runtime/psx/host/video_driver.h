#pragma once

#include <optional>
#include <string>

// The video driver the host names for SDL before it brings video up. Without
// a usable XDG_RUNTIME_DIR no Wayland display can be reached, yet SDL tries
// Wayland first and its library prints an error line on every run; where an X
// display is named, the host goes to X11 at once, as SDL would after that
// failure. The player's own SDL_VIDEO_DRIVER always wins.
namespace psx::host {

struct VideoEnvironment {
    std::optional<std::string> videoDriver;     // SDL_VIDEO_DRIVER
    std::optional<std::string> runtimeDir;      // XDG_RUNTIME_DIR
    std::optional<std::string> waylandDisplay;  // WAYLAND_DISPLAY
    std::optional<std::string> display;         // DISPLAY
    bool runtimeDirUsable = false;              // XDG_RUNTIME_DIR names an absolute directory
};

// The driver to name, or none to leave SDL's own order.
std::optional<std::string> videoDriverFor(const VideoEnvironment& environment);

// Reads the process environment and sets SDL's video driver hint when
// videoDriverFor names one. Before the first video initialisation.
void chooseVideoDriver();

}  // namespace psx::host
