/*
 * Picks an SDL video driver hint from the process environment before video comes up.
 * chooseVideoDriver reads four variables, marks XDG_RUNTIME_DIR usable only when it is an absolute
 * path to an existing directory, and passes the result to videoDriverFor. That function names x11
 * only when no driver is forced, the runtime directory is unusable, DISPLAY is set and
 * WAYLAND_DISPLAY is not an absolute path. Any chosen driver is logged and set as SDL's hint.
 */
#include "psx/host/video_driver.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <SDL3/SDL_hints.h>

#include "keplin/log.h"

namespace psx::host {

namespace {

constexpr const char* kX11 = "x11";

// An unset variable gives none, but a set-and-empty one gives an empty string; filled treats both
// the same.
std::optional<std::string> variable(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr ? std::optional<std::string>(value) : std::nullopt;
}

bool filled(const std::optional<std::string>& value) { return value && !value->empty(); }

}  // namespace

std::optional<std::string> videoDriverFor(const VideoEnvironment& environment) {
    if (filled(environment.videoDriver) || environment.runtimeDirUsable || !filled(environment.display)) {
        return std::nullopt;
    }
    // An absolute WAYLAND_DISPLAY is reached without XDG_RUNTIME_DIR.
    if (filled(environment.waylandDisplay) && environment.waylandDisplay->front() == '/') {
        return std::nullopt;
    }
    return std::string(kX11);
}

void chooseVideoDriver() {
    VideoEnvironment environment{variable("SDL_VIDEO_DRIVER"), variable("XDG_RUNTIME_DIR"), variable("WAYLAND_DISPLAY"),
                                 variable("DISPLAY"), false};
    if (filled(environment.runtimeDir)) {
        const std::filesystem::path directory(*environment.runtimeDir);
        std::error_code ignored;
        // The error_code overload makes a missing or unreadable path yield false instead of
        // throwing. A relative path counts as unusable even if it exists.
        environment.runtimeDirUsable = directory.is_absolute() && std::filesystem::is_directory(directory, ignored);
    }
    if (const std::optional<std::string> driver = videoDriverFor(environment)) {
        keplin::debug("host", "XDG_RUNTIME_DIR names no directory, so no Wayland display can be reached: video on {}",
                      *driver);
        SDL_SetHint(SDL_HINT_VIDEO_DRIVER, driver->c_str());
    }
}

}  // namespace psx::host
