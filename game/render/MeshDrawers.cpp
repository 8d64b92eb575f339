/*
 * Routes a mesh draw call to the native drawer whose guest routine address matches the call's
 * routine, for both the planning step and the run step. The two steps differ only in how an
 * unmatched address ends.
 */
#include "game/render/MeshDrawers.h"

#include "game/render/RigidMeshDrawer.h"
#include "game/render/StaticMeshDrawer.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"

namespace vlm {

std::optional<MeshDrawInputs> MeshDrawers::plan(const psx::present::EmitMemory& memory, const MeshDrawCall& call) {
    if (call.routine == kStaticMeshSubmitter) {
        return StaticMeshDrawer::plan(memory, call);
    }
    if (call.routine == kRigidMeshDrawer) {
        return RigidMeshDrawer::plan(memory, call);
    }
    return std::nullopt;
}

std::optional<MeshDrawResult> MeshDrawers::run(const psx::present::EmitMemory& memory, const MeshDrawCall& call) {
    if (call.routine == kStaticMeshSubmitter) {
        return StaticMeshDrawer::run(memory, call);
    }
    if (call.routine == kRigidMeshDrawer) {
        return RigidMeshDrawer::run(memory, call);
    }
    // Reached only for an address with no drawer: where plan answers nullopt, this aborts through
    // the mesh log channel.
    keplin::fatal(channel::kMesh, "0x{:08X} is not a ported mesh drawer", call.routine);
}

}  // namespace vlm
