#pragma once

#include <cstdint>
#include <optional>

#include "game/render/MeshDrawCall.h"
#include "psx/present/replay/EmitMemory.h"

namespace vlm {

inline constexpr std::uint32_t kStaticMeshSubmitter = 0x800100E4;
inline constexpr std::uint32_t kRigidMeshDrawer = 0x80017FF8;

// The native mesh drawers by the guest address of the routine they port.
class MeshDrawers {
public:
    // None for a call the native drawer cannot handle, or a routine without one.
    static std::optional<MeshDrawInputs> plan(const psx::present::EmitMemory& memory, const MeshDrawCall& call);
    // None when the walk stopped early; a routine without a drawer aborts.
    static std::optional<MeshDrawResult> run(const psx::present::EmitMemory& memory, const MeshDrawCall& call);
};

}  // namespace vlm
