#pragma once

#include <string_view>

namespace psx::render {

// The renderer cannot run without what an SDL call refused to make: logs
// "<call> failed: <SDL's error>" on "render" and exits with status 2.
[[noreturn]] void failSetup(std::string_view call);

}  // namespace psx::render
