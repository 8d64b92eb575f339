#pragma once

#include <cstdint>

#include "psx/present/projection/PresentationAspect.h"
#include "psx/present/record/RecordWindows.h"

class Core;

namespace psx::present {

// A title's widescreen declaration. The base is usable as it is: the
// player's aspect selector and no limit on the picture beyond the guest's
// buffer; a title that needs limits derives from it.
// Extents no picture reaches: no limit on either side.
inline constexpr std::int32_t kNoPictureLimit = 1'048'576;
inline constexpr RecordWindows kUnlimitedPicture{{kNoPictureLimit, kNoPictureLimit},
                                                 {kNoPictureLimit, kNoPictureLimit}};

struct GuestWidescreenProjection {
    virtual ~GuestWidescreenProjection() = default;
    // The Mods aspect of the machine's Game.
    virtual PresentationAspect presentationAspect(const Core& core) const;
    // How far real picture may fill the widened margins (`margins`) and how
    // much of that lies beyond the guest's buffer (`beyond`); no limit here.
    virtual RecordWindows pictureBeyondBuffer(Core& core) const;
};

}  // namespace psx::present
