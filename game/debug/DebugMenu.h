#pragma once

#include <optional>
#include <string_view>

#include "psx/game/TitleDebugMenu.h"

namespace vlm {

// The title's debug menu: warps between its fifteen levels while one is
// running, and the flat host copies of its overlay modules.
class DebugMenu : public psx::game::TitleDebugMenu {
public:
    DebugMenu();

    // A module's host path names its copy under "scratch/flat/"; the boot
    // executable is the framework's.
    std::optional<psx::game::DecompImage> decompImage(Core& core, std::string_view name,
                                                      bool bootExecutable) const override;
};

}  // namespace vlm
