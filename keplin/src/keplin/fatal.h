#pragma once

#include <cstdlib>
#include <string_view>
#include <utility>

#include "keplin/log.h"

namespace keplin {

// A broken contract between components: one error line on the channel, then
// abort, so the watchdog's handler writes the backtrace. Never for anything the
// guest, a file or a user can cause.
template <typename... Args>
[[noreturn]] void fatal(std::string_view channel, fmt::format_string<Args...> format_text, Args&&... args) {
    error(channel, format_text, std::forward<Args>(args)...);
    std::abort();
}

template <typename... Args>
[[noreturn]] void fatal(const Channel& channel, fmt::format_string<Args...> format_text, Args&&... args) {
    fatal(channel.name(), format_text, std::forward<Args>(args)...);
}

}  // namespace keplin
