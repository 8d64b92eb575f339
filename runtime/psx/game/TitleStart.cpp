/*
 * Runs the last boot steps in the order the header requires: overrides, store observer, then the
 * title's program.
 */
#include "psx/game/TitleStart.h"

#include "cpu/StoreObserver.h"
#include "psx/game/Game.h"
#include "psx/game/GameRuntime.h"

namespace psx::game {

void startTitle(Game& game) {
    game.runtime.registerOverrides(game);
    psx::cpu::configureStoreObserver(game.core);
    game.runtime.startProgram(game.core);
}

}  // namespace psx::game
