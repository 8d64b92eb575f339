/*
 * Verbs that arm, clear and query the core's store watch.
 */
#include "psx/debug/watch_verbs.h"

#include <fmt/format.h>

#include "psx/core/Core.h"

namespace psx::debug {

void watch(const DebugCommands::Call& call) {
    const std::optional<std::uint32_t> lo = call.args.hex(1);
    const std::optional<std::uint32_t> hi = call.args.hex(2);
    if (!lo || !hi) {
        call.reply("usage: watch <lo-hex> <hi-hex>");
        return;
    }
    // lo and hi are passed as given, without ordering.
    call.core.storeWatch.arm({*lo, *hi});
    call.reply(fmt::format("watch [{:08X},{:08X})", *lo, *hi));
}

void unwatch(const DebugCommands::Call& call) {
    // Arming the empty range {0,0} turns the watch off.
    call.core.storeWatch.arm({0, 0});
    call.reply("unwatch");
}

void watchHits(const DebugCommands::Call& call) {
    call.reply(fmt::format("watch hits={}", call.core.storeWatch.hits()));
}

}  // namespace psx::debug
