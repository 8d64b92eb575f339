#pragma once

#include "game/render/MeshCpu.h"

namespace vlm {

// Decide from the screen depths whether a polygon is drawn whole (slot 1 =
// 0), split (slot 1 = 1, or its edge mask when no child slots were left), or
// dropped as too near (slot 1 = its edge mask, 15 once its old split tree is
// given back).
void subdivideQuadTextured(MeshCpu& cpu);
void subdivideTriangleTextured(MeshCpu& cpu);
void subdivideQuadPlain(MeshCpu& cpu);
void subdivideTrianglePlain(MeshCpu& cpu);

}  // namespace vlm
