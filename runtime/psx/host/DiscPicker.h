#pragma once

#include <SDL3/SDL_dialog.h>

#include <array>
#include <atomic>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>

namespace psx::host {

// Where the desktop's open-file dialog meets the main thread: SDL may
// answer on a thread of its own. The answer is written under the mutex and
// `done` is set after it is released; the main thread waits for `done` and
// reads the answer under the mutex. Internal to the first-run setup.
struct DiscPicker {
    static constexpr std::array<SDL_DialogFileFilter, 2> kFilters = {{
        {"Disc image (CHD)", "chd"},
        {"All files", "*"},
    }};

    // Opens the dialog in the home folder and waits for its answer,
    // pumping events; the screen is not redrawn meanwhile.
    std::optional<std::filesystem::path> choose();

    // Forgets any earlier answer, so that a second dialog waits for its own.
    void clear();
    bool finished() const { return done.load(std::memory_order_acquire); }
    // The answer; a failed dialog is logged here, on the main thread, and
    // kept in `failure`.
    std::optional<std::filesystem::path> take();

    // The dialog's callback: a null list is a failed dialog, an empty one a
    // cancelled dialog; of several files the first is taken.
    static void SDLCALL selected(void* userdata, const char* const* filelist, int filter);

    std::atomic<bool> done = false;
    std::mutex mutex;
    std::optional<std::string> chosen;
    std::string error;
    // Main thread only: why the last dialog could not open, empty when it answered.
    std::string failure;
};

}  // namespace psx::host
