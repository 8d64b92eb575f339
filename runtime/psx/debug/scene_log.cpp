#include "psx/debug/scene_log.h"

namespace psx::debug {

void logScene(Core&, std::uint32_t) {}

}  // namespace psx::debug
