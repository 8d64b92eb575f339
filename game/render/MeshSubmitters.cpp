/*
 * Runs two guest mesh routines natively when possible. Each override copies the argument registers
 * into a MeshDrawCall and asks MeshDrawers::plan whether the native path accepts the call. If it
 * does not, the game's own routine runs to its return. If it does, s0..s6 go to the scratchpad,
 * MeshDrawers::run draws, and its v0 and v1 are written back into the guest registers. install
 * registers both overrides with value returns.
 */
#include "game/render/MeshSubmitters.h"

#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "game/render/MeshDrawers.h"
#include "game/runtime/guest_addresses.h"
#include "game/runtime/log_channels.h"
#include "keplin/fatal.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

using namespace psx::hle::gpr;

// Both routines keep s0..s6 in the scratchpad's first words while they run.
constexpr unsigned kSavedCount = 7;

MeshDrawCall callOf(const Core& core, std::uint32_t routine) {
    return {.routine = routine,
            .a0 = core.gpr(kA0),
            .a1 = core.gpr(kA1),
            .a2 = core.gpr(kA2),
            .a3 = core.gpr(kA3),
            .v1 = core.gpr(kV1),
            .ra = core.gpr(kRa),
            .s6 = core.gpr(kS6)};
}

template <std::uint32_t kRoutine>
void drawMesh(Core* core) {
    const MeshDrawCall call = callOf(*core, kRoutine);
    const psx::present::EmitMemory memory{*core};
    // The plan is checked before any guest store, so a refused call reaches the game's routine
    // with memory exactly as the caller left it.
    if (!MeshDrawers::plan(memory, call)) {
        psx::cpu::callOriginalToReturn(*core, kRoutine, psx::cpu::ExecutionBudget::currentTurn(*core),
                                       "mesh submitter");
        return;
    }
    // These scratchpad stores happen only on the native path, so they stay out of the refused
    // case.
    for (unsigned i = 0; i < kSavedCount; ++i) {
        memory.sw(guest::kScratchpad + 4 * i, core->gpr(kS0 + i));
    }
    const std::optional<MeshDrawResult> result = MeshDrawers::run(memory, call);
    if (!result) {
        keplin::fatal(channel::kMesh, "planned call 0x{:08X} on mesh 0x{:08X} left its native body", kRoutine, call.a0);
    }
    // The routine's result is delivered through v0 and v1, matching the register-return convention
    // named in install.
    core->gpr(kV0) = result->v0();
    core->gpr(kV1) = result->v1();
}

}  // namespace

void MeshSubmitters::install(Core& core) {
    psx::cpu::installNativeOverride(core, kStaticMeshSubmitter, "static-mesh-submitter", drawMesh<kStaticMeshSubmitter>,
                                    psx::cpu::NativeReturn::Value);
    psx::cpu::installNativeOverride(core, kRigidMeshDrawer, "rigid-mesh-drawer", drawMesh<kRigidMeshDrawer>,
                                    psx::cpu::NativeReturn::Value);
}

}  // namespace vlm
