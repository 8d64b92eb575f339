#pragma once

#include <cstdint>

class Core;

namespace psx::debug {

// Writes the classified display list at `head` to the log on channel
// "scene". The scene classification has not been built yet, so it logs
// nothing for now.
void logScene(Core& core, std::uint32_t head);

}  // namespace psx::debug
