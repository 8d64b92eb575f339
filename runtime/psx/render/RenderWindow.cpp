/*
 * Creates the process window from an SDL property set, choosing shown, hidden or roleless by the
 * shown flag and the video driver, then claims it for a GPU device with the least blocking present
 * mode the window supports. A display event watch keeps an atomic refresh period current for
 * readers on any thread; it is added in create and removed in destroy, so create must come first
 * and destroy before the object goes. releaseDevice must run before destroy, since destroy nulls
 * the window and a later release does nothing.
 */
#include "psx/render/RenderWindow.h"

#include <SDL3/SDL_error.h>
#include <SDL3/SDL_hints.h>
#include <SDL3/SDL_messagebox.h>
#include <SDL3/SDL_properties.h>

#include <algorithm>
#include <string>

#include "keplin/log.h"
#include "psx/config/config.h"
#include "psx/render/SetupFailure.h"
#include "psx/render/log_channels.h"

namespace psx::render {
namespace {

using psx::channel::kRender;
// Compared with the current driver name to pick how a window that is not shown is kept off screen.
constexpr std::string_view kWayland = "wayland";

// Turns a mode into text for log lines; a value outside the three known modes logs as "?".
std::string_view presentModeName(SDL_GPUPresentMode mode) {
    switch (mode) {
        case SDL_GPU_PRESENTMODE_MAILBOX:
            return "MAILBOX";
        case SDL_GPU_PRESENTMODE_IMMEDIATE:
            return "IMMEDIATE";
        case SDL_GPU_PRESENTMODE_VSYNC:
            return "VSYNC";
    }
    return "?";
}

// Mailbox and immediate never make a present wait for vblank.
SDL_GPUPresentMode leastBlockingPresentMode(SDL_GPUDevice* device, SDL_Window* window) {
    // Mailbox is tried before immediate; when the window supports neither, vsync is returned.
    for (const SDL_GPUPresentMode mode : {SDL_GPU_PRESENTMODE_MAILBOX, SDL_GPU_PRESENTMODE_IMMEDIATE}) {
        if (SDL_WindowSupportsGPUPresentMode(device, window, mode)) {
            return mode;
        }
    }
    return SDL_GPU_PRESENTMODE_VSYNC;
}

// SDL gives null when no video driver is running; "(none)" keeps both the log and the comparison
// with kWayland well defined.
std::string_view videoDriver() {
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver != nullptr ? driver : "(none)";
}

}  // namespace

void RenderWindow::create(bool shown, const char* title, psx::present::PixelSize size, bool sinkConfigured) {
    // A configured sink size is taken as exact pixels.
    SDL_WindowFlags flags = sinkConfigured ? 0 : SDL_WINDOW_HIGH_PIXEL_DENSITY;
    // Read before creation because a window that is not shown is made differently under Wayland.
    const bool wayland = videoDriver() == kWayland;
    const SDL_PropertiesID properties = SDL_CreateProperties();
    if (shown) {
        flags |= SDL_WINDOW_RESIZABLE;
        // Holds the state the window was made with, so followFullscreen acts only when the setting
        // later differs from it.
        fullscreen_ = psx::config::fullscreen();
        if (fullscreen_) {
            flags |= SDL_WINDOW_FULLSCREEN;
        }
    } else {
        // Pads keep working while the window has no focus.
        SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
        if (wayland) {
            // Wayland has no hidden windows: a surface without a role is never mapped.
            SDL_SetBooleanProperty(properties, SDL_PROP_WINDOW_CREATE_WAYLAND_SURFACE_ROLE_CUSTOM_BOOLEAN, true);
        } else {
            flags |= SDL_WINDOW_HIDDEN;
        }
    }
    SDL_SetStringProperty(properties, SDL_PROP_WINDOW_CREATE_TITLE_STRING, title);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_WIDTH_NUMBER, size.width);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_HEIGHT_NUMBER, size.height);
    SDL_SetNumberProperty(properties, SDL_PROP_WINDOW_CREATE_FLAGS_NUMBER, static_cast<Sint64>(flags));
    // The property set is destroyed right after this call, whether or not the window was made.
    window_ = SDL_CreateWindowWithProperties(properties);
    SDL_DestroyProperties(properties);
    if (window_ == nullptr) {
        failSetup("SDL_CreateWindow");
    }
    // Reached only on success, since failSetup never returns.
    shown_ = shown;
    // Read once here so refreshPeriod is valid before any display event arrives.
    readRefreshPeriod();
    if (!SDL_AddEventWatch(&RenderWindow::watchDisplay, this)) {
        failSetup("SDL_AddEventWatch");
    }
    // With high pixel density the pixel size can differ from the requested size: 640x480 at a
    // scale of 2 logs as 1280x960.
    const psx::present::PixelSize pixels = pixelSize();
    const std::string_view state = shown ? "shown" : (wayland ? "roleless, never mapped" : "hidden");
    keplin::info(kRender, "window {}x{} pixels {} (video driver {})", pixels.width, pixels.height, state,
                 videoDriver());
}

void RenderWindow::readRefreshPeriod() {
    const SDL_DisplayMode* mode = SDL_GetCurrentDisplayMode(SDL_GetDisplayForWindow(window_));
    // A 60 Hz mode gives 1000 / 60 = 16.67 ms; no mode, or a rate of 0, stores 0.
    const double period = mode != nullptr && mode->refresh_rate > 0.0f ? 1000.0 / mode->refresh_rate : 0.0;
    refreshPeriod_.store(period, std::memory_order_relaxed);
}

bool RenderWindow::watchDisplay(void* userData, SDL_Event* event) {
    auto* self = static_cast<RenderWindow*>(userData);
    const bool modeChanged = event->type == SDL_EVENT_DISPLAY_CURRENT_MODE_CHANGED;
    // Mode changes on any display cause a reread, but a display change only counts for this
    // window.
    const bool moved =
        event->type == SDL_EVENT_WINDOW_DISPLAY_CHANGED && event->window.windowID == SDL_GetWindowID(self->window_);
    if (modeChanged || moved) {
        self->readRefreshPeriod();
    }
    return true;
}

psx::present::PixelSize RenderWindow::pixelSize() const {
    psx::present::PixelSize size;
    SDL_GetWindowSizeInPixels(window_, &size.width, &size.height);
    return size;
}

SDL_GPUTextureFormat RenderWindow::claim(SDL_GPUDevice* device) {
    if (!SDL_ClaimWindowForGPUDevice(device, window_)) {
        failSetup("SDL_ClaimWindowForGPUDevice");
    }
    // On refusal the log reports vsync instead of the mode that was asked for.
    SDL_GPUPresentMode mode = leastBlockingPresentMode(device, window_);
    if (!SDL_SetGPUSwapchainParameters(device, window_, SDL_GPU_SWAPCHAINCOMPOSITION_SDR, mode)) {
        keplin::warn(kRender, "SDL_SetGPUSwapchainParameters({}) failed: {}", presentModeName(mode), SDL_GetError());
        mode = SDL_GPU_PRESENTMODE_VSYNC;
    }
    keplin::info(
        kRender, "swapchain present mode: {}{}", presentModeName(mode),
        mode == SDL_GPU_PRESENTMODE_VSYNC ? " (blocking: every present stalls the guest thread until vblank)" : "");
    // Read after the swapchain parameters are set and kept for swapchainFormat().
    swapchainFormat_ = SDL_GetGPUSwapchainTextureFormat(device, window_);
    return swapchainFormat_;
}

void RenderWindow::followFullscreen() {
    const bool wanted = psx::config::fullscreen();
    // A hidden window never changes fullscreen.
    if (!shown_ || wanted == fullscreen_) {
        return;
    }
    // Updated even when SDL refuses, so a refused request is not retried on each call until the
    // setting changes again.
    fullscreen_ = wanted;
    const std::string_view state = wanted ? "on" : "off";
    if (SDL_SetWindowFullscreen(window_, wanted)) {
        keplin::info(kRender, "fullscreen {}", state);
    } else {
        keplin::warn(kRender, "fullscreen {} refused: {}", state, SDL_GetError());
    }
}

void RenderWindow::showError(std::string_view title, std::string_view text) const {
    std::string flattened(text);
    // Only the log line is flattened; the box shows the text with its line breaks.
    std::replace(flattened.begin(), flattened.end(), '\n', ' ');
    keplin::error(kRender, "{}: {}", title, flattened);
    if (!shown_) {
        return;
    }
    // Copied because a string_view need not end in a null, and SDL needs C strings.
    const std::string boxTitle(title);
    const std::string boxText(text);
    if (!SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, boxTitle.c_str(), boxText.c_str(), window_)) {
        keplin::warn(kRender, "the error box could not open: {}", SDL_GetError());
    }
}

void RenderWindow::releaseDevice(SDL_GPUDevice* device) {
    if (window_ != nullptr) {
        // Does nothing before create or after destroy, when window_ is null.
        SDL_ReleaseWindowFromGPUDevice(device, window_);
    }
}

void RenderWindow::destroy() {
    // The watch is removed first so no callback reads the window while it is being destroyed.
    SDL_RemoveEventWatch(&RenderWindow::watchDisplay, this);
    SDL_DestroyWindow(window_);
    window_ = nullptr;
    // Leaves the readers seeing no refresh rate and no swapchain format, as before create.
    refreshPeriod_.store(0.0, std::memory_order_relaxed);
    swapchainFormat_ = SDL_GPU_TEXTUREFORMAT_INVALID;
}

}  // namespace psx::render
