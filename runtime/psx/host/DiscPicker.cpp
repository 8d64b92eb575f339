/*
 * Runs the desktop open-file dialog and blocks the caller until SDL's callback answers. clear
 * resets the shared answer, choose opens the dialog and pumps events, selected fills the answer
 * from whichever thread SDL uses, and take copies it out on the caller's thread.
 */
#include "psx/host/DiscPicker.h"

#include <SDL3/SDL.h>

#include "keplin/log.h"

namespace psx::host {

namespace {

constexpr Uint32 kPumpMilliseconds = 10;

}  // namespace

std::optional<std::filesystem::path> DiscPicker::choose() {
    clear();
    SDL_ShowOpenFileDialog(&DiscPicker::selected, this, nullptr, kFilters.data(), static_cast<int>(kFilters.size()),
                           SDL_GetUserFolder(SDL_FOLDER_HOME), false);
    // Pumping events lets the dialog run and answer while the caller waits, checking every 10 ms.
    while (!finished()) {
        SDL_PumpEvents();
        SDL_Delay(kPumpMilliseconds);
    }
    return take();
}

void DiscPicker::clear() {
    const std::lock_guard lock(mutex);
    done.store(false, std::memory_order_relaxed);
    chosen.reset();
    error.clear();
}

std::optional<std::filesystem::path> DiscPicker::take() {
    const std::lock_guard lock(mutex);
    failure = error;
    if (!error.empty()) {
        keplin::warn("setup", "the file picker failed: {}", error);
    }
    if (!chosen) {
        return std::nullopt;
    }
    return std::filesystem::path(*chosen);
}

void SDLCALL DiscPicker::selected(void* userdata, const char* const* filelist, int) {
    auto* picker = static_cast<DiscPicker*>(userdata);
    {
        const std::lock_guard lock(picker->mutex);
        if (filelist == nullptr) {
            picker->error = SDL_GetError();
        } else if (filelist[0] != nullptr) {
            picker->chosen = filelist[0];
        }
    }
    // Stored after the lock is released, with release order, so finished() seeing true means the
    // answer is already written.
    picker->done.store(true, std::memory_order_release);
}

}  // namespace psx::host
