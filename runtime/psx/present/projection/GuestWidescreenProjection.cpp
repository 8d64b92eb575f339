/*
 * The base projection reads the aspect from the machine's Mods selector and sets no limit on the
 * picture beyond the guest's buffer.
 */
#include "psx/present/projection/GuestWidescreenProjection.h"

#include "psx/core/Core.h"

namespace psx::present {

PresentationAspect GuestWidescreenProjection::presentationAspect(const Core& core) const {
    return presentationAspectFor(*core.presentation.mods);
}

RecordWindows GuestWidescreenProjection::pictureBeyondBuffer(Core&) const { return kUnlimitedPicture; }

}  // namespace psx::present
