#include "game/debug/DebugMenu.h"

namespace vlm {

DebugMenu::DebugMenu() {
    warp({
        .kinds = {"level"},
        .places = [](Core&) { return std::vector<psx::game::WarpPlace>{}; },
        .refusal = [](Core&) { return std::string(); },
    });
}

}  // namespace vlm
