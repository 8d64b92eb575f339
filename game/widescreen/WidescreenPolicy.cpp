/*
 * Hands out one shared default widescreen projection, built on the first call.
 */
#include "game/widescreen/WidescreenPolicy.h"

namespace vlm {

const psx::present::GuestWidescreenProjection* guestWidescreenPolicy() {
    static const psx::present::GuestWidescreenProjection kPolicy;
    return &kPolicy;
}

}  // namespace vlm
