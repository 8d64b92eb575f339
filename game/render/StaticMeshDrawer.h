#pragma once

#include <cstdint>
#include <optional>

#include "game/render/MeshDrawCall.h"
#include "psx/present/replay/EmitMemory.h"

namespace vlm {

// The native port of the game's static-mesh submitter: culls each polygon
// against the screen and depth range, keeps a slot per visible polygon,
// lowers texture detail with distance and hands near polygons to the
// subdividers. A call is planned by a dry run on a private copy of the
// memory it uses.
class StaticMeshDrawer {
public:
    // None when the walk stops early.
    static std::optional<MeshDrawResult> run(const psx::present::EmitMemory& memory, const MeshDrawCall& call);
    static std::optional<MeshDrawInputs> plan(const psx::present::EmitMemory& memory, const MeshDrawCall& call);
    static bool handles(std::uint32_t kind);
    static std::uint32_t orderingTable(const psx::present::EmitMemory& memory);
};

}  // namespace vlm
