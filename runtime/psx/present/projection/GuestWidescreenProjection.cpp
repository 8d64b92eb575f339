#include "psx/present/projection/GuestWidescreenProjection.h"

#include "psx/core/Core.h"
#include "psx/game/Game.h"

namespace psx::present {

PresentationAspect GuestWidescreenProjection::presentationAspect(const Core& core) const {
    return presentationAspectFor(core.game->mods);
}

RecordWindows GuestWidescreenProjection::pictureBeyondBuffer(Core&) const { return kUnlimitedPicture; }

}  // namespace psx::present
