#include "fixture_host.h"

#include <unistd.h>
#include <cstdio>
#include <cstdlib>

namespace hostbench {

void needDisplay(std::string_view bench, char** argv) {
    if (std::getenv("DISPLAY") != nullptr) {
        return;
    }
    execl(ORVANTA_WITH_XVFB, ORVANTA_WITH_XVFB, argv[0], nullptr);
    std::fprintf(stderr, "%.*s: cannot start %s\n", static_cast<int>(bench.size()), bench.data(), ORVANTA_WITH_XVFB);
    std::exit(1);
}

ScratchHome::ScratchHome(std::string_view prefix) : scratch_(prefix) {
    setenv("SDL_AUDIO_DRIVER", "dummy", 0);
    setenv("HOME", (scratch_ / "home").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (scratch_ / "config").c_str(), 1);
    std::filesystem::create_directories(scratch_ / "work");
    std::filesystem::current_path(scratch_ / "work");
}

}  // namespace hostbench
