#pragma once

class Core;

// The guest's projection as the console SDK's geometry routines set it: the
// GTE gets the values, and the machine remembers them for re-projection.
namespace psx::gte {

// OFX = x << 16, OFY = y << 16.
void setGeomOffset(Core& core, int x, int y);
// H = h.
void setGeomScreen(Core& core, int h);

}  // namespace psx::gte
