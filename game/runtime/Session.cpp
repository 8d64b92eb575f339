#include "game/runtime/Session.h"

#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/game/Game.h"

namespace vlm {

Session& session(Core& core) {
    if (core.game == nullptr || core.game->titleState == nullptr) {
        keplin::fatal(channel::kRuntime, "Session is absent from the Game");
    }
    // Only this runtime makes title states, and title code runs only in its Games.
    return static_cast<Session&>(*core.game->titleState);
}

}  // namespace vlm
