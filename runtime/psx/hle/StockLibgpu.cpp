/*
 * Binds three graphics-library routines to native services. The first and third return 0, and the
 * second rewrites the library's timeout words.
 */
#include "psx/hle/StockLibgpu.h"

#include "psx/core/Core.h"
#include "psx/hle/PlatformHle.h"

namespace psx::hle {
namespace {

constexpr auto kMappedStore = psx::cpu::ExecutableWriteSource::mapped_store;

void armTimeoutService(Core* core) { core->devices.platformHle->libgpu->armTimeout(*core); }

}  // namespace

void StockLibgpu::bind(PlatformHle& services) const {
    services.libgpu = this;
    services.bindStock(first, PlatformHle::completeImmediately);
    services.bindStock(second, armTimeoutService);
    services.bindStock(third, PlatformHle::completeImmediately);
}

// Each word is written only when its address is known. 0x7FFFFFFF is the largest positive 32-bit
// value.
void StockLibgpu::armTimeout(Core& core) const {
    if (timeoutLimit != 0) {
        core.mem_w32(timeoutLimit, 0x7FFFFFFF, kMappedStore);
    }
    if (timeoutCounter != 0) {
        core.mem_w32(timeoutCounter, 0, kMappedStore);
    }
}

}  // namespace psx::hle
