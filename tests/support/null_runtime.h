#pragma once

#include <memory>

#include "psx/core/Core.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"
#include "psx/game/TitleDebugMenu.h"

// Machines with no title: the runtime supplies nothing but its defaults.
// Header only; the test binaries that use it link the runtime.
namespace testsupport {

// Installs no overrides and offers an empty debug menu; tests derive from it
// to override what they watch.
struct NullRuntime : psx::game::GameRuntime {
    void registerOverrides(Game&) override {}
    const psx::game::TitleDebugMenu& debugMenu() const override { return menu; }
    psx::game::TitleDebugMenu menu;
};

inline NullRuntime& nullRuntime() {
    static NullRuntime runtime;
    return runtime;
}

inline std::unique_ptr<Game> makeGame() { return std::make_unique<Game>(nullRuntime()); }

inline std::unique_ptr<Core> makeCore() { return std::make_unique<Core>(nullRuntime()); }

}  // namespace testsupport
