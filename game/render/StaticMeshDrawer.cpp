#include "game/render/StaticMeshDrawer.h"

namespace vlm {
namespace {

constexpr std::uint32_t kOrderingTable = 0x1F800040;
constexpr std::uint32_t kHandledKinds = 0x330077;
constexpr std::uint32_t kKindLimit = 22;

}  // namespace

bool StaticMeshDrawer::handles(std::uint32_t kind) { return kind < kKindLimit && ((kHandledKinds >> kind) & 1) != 0; }

std::uint32_t StaticMeshDrawer::orderingTable(const psx::present::EmitMemory& memory) {
    return memory.lw(kOrderingTable);
}

std::optional<MeshDrawResult> StaticMeshDrawer::run(const psx::present::EmitMemory&, const MeshDrawCall&) {
    return std::nullopt;
}

std::optional<MeshDrawInputs> StaticMeshDrawer::plan(const psx::present::EmitMemory&, const MeshDrawCall&) {
    return std::nullopt;
}

}  // namespace vlm
