/*
 * Answers B0 file calls for descriptors 0 to 2 on the host. Writes to 1 and 2 go to the log, seek
 * and read return 0, and close returns the descriptor. Any other descriptor or call number returns
 * false so the caller can try the card.
 */
#include "psx/hle/bios_console_stream.h"

#include <algorithm>
#include <span>
#include <string>

#include "keplin/log.h"
#include "psx/core/Core.h"
#include "psx/hle/bios_functions.h"
#include "psx/hle/gpr.h"

namespace psx::hle {
namespace {

using namespace gpr;

constexpr unsigned kLastStream = 2;
constexpr unsigned kStdout = 1;
constexpr unsigned kStderr = 2;
constexpr std::size_t kGuestLineMax = 4096;

// Reads at most 4096 bytes from a1, but v0 reports the full requested length a2: a2 = 5000 logs
// 4096 bytes and returns 5000. One trailing newline is dropped.
void writeLine(Core& core, unsigned fd) {
    const std::uint32_t length = core.gpr(kA2);
    std::string text(std::min<std::size_t>(length, kGuestLineMax), '\0');
    core.readBytes(core.gpr(kA1), std::span(reinterpret_cast<unsigned char*>(text.data()), text.size()));
    if (text.ends_with('\n')) {
        text.pop_back();
    }
    if (fd == kStdout) {
        keplin::info("guest-stdout", "{}", text);
    } else {
        keplin::error("guest-stderr", "{}", text);
    }
    core.gpr(kV0) = length;
}

}  // namespace

bool dispatchConsoleStream(Core& core, unsigned fn) {
    const unsigned fd = core.gpr(kA0);
    switch (fn) {
        case bios_b0::kSeek:
        case bios_b0::kRead:
            // Seek and read accept descriptor 0 as well, moving nothing.
            if (fd > kLastStream) {
                return false;
            }
            core.gpr(kV0) = 0;
            return true;
        case bios_b0::kWrite:
            // Write accepts only 1 and 2, so a write to descriptor 0 falls through.
            if (fd != kStdout && fd != kStderr) {
                return false;
            }
            writeLine(core, fd);
            return true;
        case bios_b0::kClose:
            if (fd > kLastStream) {
                return false;
            }
            core.gpr(kV0) = fd;
            return true;
        default:
            return false;
    }
}

}  // namespace psx::hle
