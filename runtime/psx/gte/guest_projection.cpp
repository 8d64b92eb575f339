/*
 * Writes the guest's screen offset and projection distance into the GTE control registers, and
 * keeps a float copy of each on the Core with a flag marking it as set for later re-projection.
 */
#include "psx/gte/guest_projection.h"

#include "psx/core/Core.h"

namespace psx::gte {

namespace {

constexpr unsigned kOfx = 24;
constexpr unsigned kOfy = 25;
constexpr unsigned kH = 26;

}  // namespace

void setGeomOffset(Core& core, int x, int y) {
    core.gte.writeControl(kOfx, static_cast<unsigned>(x) << 16);
    core.gte.writeControl(kOfy, static_cast<unsigned>(y) << 16);
    core.offsetX = static_cast<float>(x);
    core.offsetY = static_cast<float>(y);
    core.offsetSet = true;
}

void setGeomScreen(Core& core, int h) {
    core.gte.writeControl(kH, static_cast<unsigned>(h));
    core.screenDistance = static_cast<float>(h);
    core.screenSet = true;
}

}  // namespace psx::gte
