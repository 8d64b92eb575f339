/*
 * Returns at once when DISPLAY is set; otherwise the process becomes the Xvfb wrapper, given this
 * binary's own path to run again.
 */
#include "support/display.h"

#include <unistd.h>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace testsupport {

void needDisplay(std::string_view program, char** argv) {
    if (std::getenv("DISPLAY") != nullptr) {
        return;
    }
    execl(ORVANTA_WITH_XVFB, ORVANTA_WITH_XVFB, argv[0], nullptr);
    // execl comes back only when it fails, so errno here says why.
    std::fprintf(stderr, "%.*s: cannot start %s: %s\n", static_cast<int>(program.size()), program.data(),
                 ORVANTA_WITH_XVFB, std::strerror(errno));
    std::exit(1);
}

}  // namespace testsupport
