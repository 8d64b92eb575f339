/*
 * Makes the scratch directory the process's home and configuration directory, and its work
 * subdirectory the working directory.
 */
#include "fixture_host.h"

#include <cstdlib>

namespace hostbench {

ScratchHome::ScratchHome(std::string_view prefix) : scratch_(prefix) {
    // Overwrite flag 0 keeps an audio driver already set in the environment.
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    setenv("HOME", (scratch_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    std::filesystem::create_directories(scratch_ / "work");
    std::filesystem::current_path(scratch_ / "work");
}

}  // namespace hostbench
