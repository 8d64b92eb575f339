#pragma once

#include "psx/present/projection/GuestWidescreenProjection.h"

namespace vlm {

// The title's widescreen declaration: the framework's own, unchanged.
const psx::present::GuestWidescreenProjection* guestWidescreenPolicy();

}  // namespace vlm
