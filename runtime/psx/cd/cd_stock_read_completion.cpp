/*
 * Follows a native CdRead in two steps. The landed bytes are reported to the title runtime and
 * published as a code-module window in physical addresses. The read's data-ready completion is
 * then queued with the controller, and the result is logged either way.
 */
#include "psx/cd/cd_stock_read_completion.h"

#include "keplin/log.h"
#include "psx/cd/CdController.h"
#include "psx/cd/StockReadLanding.h"
#include "psx/cd/log_channels.h"
#include "psx/core/Core.h"
#include "psx/core/code_module.h"
#include "psx/core/memory_map.h"
#include "psx/game/GameRuntime.h"
#include "psx/hle/Hle.h"

namespace psx::cd {
void announceStockReadLanding(Core& core, const StockReadLanding& landing) {
    if (landing.bytes == 0) {
        return;
    }
    core.runtime.stockCdReadLanded(core, landing);
    // The landing address is converted to a physical one, so the published window [begin, begin +
    // bytes) lies in physical address space.
    const std::uint32_t begin = psx::core::physicalOf(landing.address);
    psx::code_module::publishLanding(core, {begin, begin + landing.bytes});
}

bool raiseStockReadCompletion(Core& core, std::uint32_t lba, std::uint32_t sectors, std::uint8_t mode,
                              ReadTiming timing) {
    if (sectors == 0) {
        return false;
    }
    // Nothing retries a refused completion, so the guest's ready callback never runs for this read
    // and the caller gets false.
    if (!core.devices.cdController->postDataReadyAfterRead(lba, sectors, mode, timing)) {
        keplin::error(channel::kCd,
                      "stock CdRead of {} sector(s) completed but its completion could NOT be queued: four completions "
                      "are already owed or the response queue is full, so the guest's ready callback will not run for "
                      "this read",
                      sectors);
        return false;
    }
    keplin::debug(channel::kCd,
                  "stock CdRead of {} sector(s) owes its data-ready completion{} (I_STAT=0x{:03X} I_MASK=0x{:03X}, "
                  "interrupts {})",
                  sectors, timing == ReadTiming::atOnce ? " at once" : " after the drive time", core.iStat, core.iMask,
                  core.devices.hle->interruptsEnabled != 0 ? "enabled" : "disabled");
    return true;
}

}  // namespace psx::cd
