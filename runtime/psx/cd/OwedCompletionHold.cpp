#include "psx/cd/OwedCompletionHold.h"

#include "psx/core/Core.h"
#include "psx/game/Game.h"

namespace psx::cd {

OwedCompletionHold::OwedCompletionHold(Core& core)
    : game_(core.game != nullptr && !core.game->cdController.owedCompletionHeld() ? core.game : nullptr) {
    if (game_ != nullptr) {
        game_->cdController.setOwedCompletionHold(true);
    }
}

OwedCompletionHold::~OwedCompletionHold() {
    if (game_ == nullptr) {
        return;
    }
    game_->cdController.setOwedCompletionHold(false);
    game_->timing.serviceCdc();
}

}  // namespace psx::cd
