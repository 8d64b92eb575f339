#pragma once

#include <optional>

#include "game/render/MeshDrawCall.h"
#include "psx/present/replay/EmitMemory.h"

namespace vlm {

// The native port of the game's rigid-mesh drawer: six polygon kinds, no
// subdivision, each visible polygon in a slot of its own linked into the
// caller's ordering table.
class RigidMeshDrawer {
public:
    static MeshDrawResult run(const psx::present::EmitMemory& memory, const MeshDrawCall& call);
    // None for a mesh the port does not draw; there is no dry run.
    static std::optional<MeshDrawInputs> plan(const psx::present::EmitMemory& memory, const MeshDrawCall& call);
};

}  // namespace vlm
