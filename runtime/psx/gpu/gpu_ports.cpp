#include "psx/gpu/gpu_ports.h"

#include "psx/core/Core.h"
#include "psx/frame/Timing.h"
#include "psx/game/Game.h"
#include "psx/gpu/GpuDevice.h"

namespace psx::gpu {

void gp1Write(Core& core, std::uint32_t value) {
    core.gpu->gp1(value, core.game != nullptr ? core.game->timing.emulatedCpuTicks() : 0);
}

// The GPU capture issue moves the words; until then a block transfer moves nothing.
void dma2Block(Core&, GuestSpan, std::uint32_t, bool) {}

// The GPU capture issue walks and submits the list; the head is already kept.
void dma2LinkedList(Core& core, std::uint32_t madr) { core.renderSubstrate.lastListHead = madr & 0x1FFFFC; }

}  // namespace psx::gpu
