#include "psx/hle/StockLibgpu.h"

#include "psx/game/Game.h"

namespace psx::hle {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

void armTimeoutService(Core* core) { core->game->stockLibgpu->armTimeout(*core); }

}  // namespace

void StockLibgpu::bind(Game& game) const {
    game.stockLibgpu = this;
    game.platformHle.bindStock(first, PlatformHle::completeImmediately);
    game.platformHle.bindStock(second, armTimeoutService);
    game.platformHle.bindStock(third, PlatformHle::completeImmediately);
}

void StockLibgpu::armTimeout(Core& core) const {
    if (timeoutLimit != 0) {
        core.mem_w32(timeoutLimit, 0x7FFFFFFF, kMappedStore);
    }
    if (timeoutCounter != 0) {
        core.mem_w32(timeoutCounter, 0, kMappedStore);
    }
}

}  // namespace psx::hle
