#pragma once

#include "psx/present/record/FrameRecord.h"

namespace record_bench {

// A frame record of a title's mix: small Gouraud and textured triangles and
// quads, sprites, a few lines, and a fill and an upload every 500
// primitives, all inside a 320x240 draw area; the same for every call.
psx::present::FrameRecord makeRecord(int primitives);

}  // namespace record_bench
