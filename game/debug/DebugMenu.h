#pragma once

#include "psx/game/TitleDebugMenu.h"

namespace vlm {

// The title's debug menu: warps over its levels. The level tree comes with
// the title port; until then there are no places.
class DebugMenu : public psx::game::TitleDebugMenu {
public:
    DebugMenu();
};

}  // namespace vlm
