/*
 * Counts, per physical actor record, how many times the game's actor reset routine has run on it,
 * so the motion rules can tell a reused record from one that carried on. The override runs the
 * guest routine to its return, then raises the count for the record address that arrived in a0.
 * Resets made while the draw section is being replayed are not counted.
 */
#include "game/render/ActorIncarnations.h"

#include "cpu/ExecutionBudget.h"
#include "cpu/guest_call.h"
#include "cpu/native_dispatch.h"
#include "game/render/DrawReplay.h"
#include "game/runtime/Session.h"
#include "psx/core/Core.h"
#include "psx/hle/gpr.h"

namespace vlm {
namespace {

constexpr std::uint32_t kActorReset = 0x8006A9FC;

void actorReset(Core* core) {
    // a0 is read before the guest call, because the called routine is free to overwrite the
    // argument registers.
    const std::uint32_t record = core->gpr(psx::hle::gpr::kA0);
    psx::cpu::callOriginalToReturn(*core, kActorReset, psx::cpu::ExecutionBudget::currentTurn(*core), "actor reset");
    // A replay's writes are rolled back: its resets never happened.
    if (!replaying(*core)) {
        session(*core).actorIncarnations.begin(record);
    }
}

}  // namespace

void ActorIncarnations::install(Core& core) {
    psx::cpu::installNativeOverride(core, kActorReset, "actor-reset", actorReset, psx::cpu::NativeReturn::Value);
}

// Masking folds the segments into one key. For example, 0x800A0000 and 0xA00A0000 both become
// 0x0A0000 and share one count.
void ActorIncarnations::begin(std::uint32_t address) { ++generations[physical(address)]; }

std::uint32_t ActorIncarnations::generation(std::uint32_t address) const {
    const auto found = generations.find(physical(address));
    return found != generations.end() ? found->second : 0;
}

}  // namespace vlm
