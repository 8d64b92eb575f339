#pragma once

#include "psx/present/PresentationAspect.h"

class Core;

namespace psx::present {

// A title's widescreen declaration. The base is usable as it is: the
// player's aspect selector and no limit on the picture beyond the guest's
// buffer; a title that needs limits derives from it.
struct GuestWidescreenProjection {
    virtual ~GuestWidescreenProjection() = default;
    // The Mods aspect of the machine's Game.
    virtual PresentationAspect presentationAspect(const Core& core) const;
};

}  // namespace psx::present
