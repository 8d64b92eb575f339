#pragma once

#include <SDL3/SDL_events.h>
#include <SDL3/SDL_gpu.h>
#include <SDL3/SDL_video.h>

#include <atomic>
#include <string_view>

#include "psx/present/PixelSize.h"

namespace psx::render {

// The process's one window: made shown or hidden, claimed for the GPU device
// with the least blocking present mode it offers, following the fullscreen
// setting, and keeping the display's refresh period current.
class RenderWindow {
public:
    RenderWindow() = default;
    RenderWindow(const RenderWindow&) = delete;
    RenderWindow& operator=(const RenderWindow&) = delete;

    // Exits with status 2 when SDL cannot make the window or watch its events.
    void create(bool shown, const char* title, psx::present::PixelSize size, bool sinkConfigured);
    void readRefreshPeriod();
    // SDL's event watch: follows mode and display changes; lets every event through.
    static bool watchDisplay(void* userData, SDL_Event* event);
    psx::present::PixelSize pixelSize() const;
    // Exits with status 2 when the window cannot be claimed; returns the
    // swapchain format.
    SDL_GPUTextureFormat claim(SDL_GPUDevice* device);
    // Applies a changed fullscreen setting to a shown window.
    void followFullscreen();
    // Logs the error, and opens a modal box over a shown window.
    void showError(std::string_view title, std::string_view text) const;
    void releaseDevice(SDL_GPUDevice* device);
    void destroy();

    SDL_Window* window() const { return window_; }
    bool shown() const { return shown_; }
    // Milliseconds per display refresh; 0 when the display gives no rate.
    double refreshPeriod() const { return refreshPeriod_.load(std::memory_order_relaxed); }
    SDL_GPUTextureFormat swapchainFormat() const { return swapchainFormat_; }

private:
    SDL_Window* window_ = nullptr;
    bool shown_ = false;
    bool fullscreen_ = false;
    // SDL calls the event watch on whichever thread delivers the event.
    std::atomic<double> refreshPeriod_ = 0.0;
    SDL_GPUTextureFormat swapchainFormat_ = SDL_GPU_TEXTUREFORMAT_INVALID;
};

}  // namespace psx::render
