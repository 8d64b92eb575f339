#include "psx/gpu/ports/gpu_ports.h"

#include "psx/config/diagnostic_config.h"
#include "psx/core/Core.h"
#include "psx/debug/scene_log.h"
#include "psx/frame/Timing.h"
#include "psx/game/Game.h"
#include "psx/gpu/device/GpuDevice.h"
#include "psx/gpu/ordering/ordering_table.h"

namespace psx::gpu {
namespace {

constexpr std::uint32_t kWordAddressMask = 0x1FFFFC;
constexpr std::uint32_t kCachedSegment = 0x80000000;

// Pictures the display presenter has built: the machine's display frame number.
std::int64_t builtPictures(const Core& core) {
    return core.game != nullptr ? core.game->displayPresenter.frameCount() : 0;
}

}  // namespace

void gp1Write(Core& core, std::uint32_t value) {
    core.gpu->gp1(value, core.game != nullptr ? core.game->timing.emulatedCpuTicks() : 0);
}

void dma2Block(Core& core, GuestSpan span, std::uint32_t showEvery, bool toDevice) {
    GpuDevice& device = *core.gpu;
    std::uint32_t writer = 0;
    if (toDevice) {
        writer = core.ownerLedger.port(psx::present::WriterKind::block_dma);
        const std::uint64_t field = core.game != nullptr ? core.game->timing.displayField().field : 0;
        device.noteDrawEntry(static_cast<std::uint32_t>(field));
    }
    std::uint32_t address = span.address & kWordAddressMask;
    const std::uint32_t words = span.length / 4;
    for (std::uint32_t i = 0; i < words; ++i, address = (address + 4) & kWordAddressMask) {
        if (showEvery != 0 && i % showEvery == 0 && core.game != nullptr) {
            core.game->displayPresenter.showIfDue();
        }
        if (toDevice) {
            device.gp0(core.mem_r32(address), {address | kCachedSegment, 0, writer, std::nullopt});
        } else {
            core.mem_w32(address, device.read(), psx::cpu::ExecutableWriteSource::mapped_store);
        }
    }
}

void dma2LinkedList(Core& core, std::uint32_t madr) {
    core.renderSubstrate.lastListHead = ramOffset(madr);
    if (psx::config::gpu_scene_dump_frame() == builtPictures(core)) {
        psx::debug::logScene(core, madr);
    }
    submitOrderingTable(core, *core.gpu, madr);
}

}  // namespace psx::gpu
