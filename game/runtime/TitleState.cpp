/*
 * After a state restore, drops the draw replay's captured frames when the Game's frame driver is
 * the title's own.
 */
#include "game/runtime/TitleState.h"

#include "game/frame/FrameDriver.h"
#include "psx/game/Game.h"

namespace vlm {

void TitleState::restored(Core& core) {
    if (core.game == nullptr) {
        return;
    }
    if (auto* driver = dynamic_cast<FrameDriver*>(core.game->frameDriver.get())) {
        driver->drawReplay().forget();
    }
}

}  // namespace vlm
