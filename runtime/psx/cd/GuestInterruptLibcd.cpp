/*
 * Serves the CD library of titles whose ready callbacks come from the guest's own interrupt:
 * streaming only services the controller, and the interrupt poll delivers the callbacks.
 */
#include "psx/cd/GuestInterruptLibcd.h"

#include "psx/cd/Cd.h"
#include "psx/cd/cd_ready_delivery.h"
#include "psx/cd/cd_stock_read_completion.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"

namespace psx::cd {

void GuestInterruptLibcd::pumpStream(Core& core, int budget) {
    if (budget > 0 && core.devices.cd->streamActive) {
        core.devices.timing->serviceCdc();
    }
}

int GuestInterruptLibcd::deliverOnInterrupt(Core& core) {
    // A zero callback slot means no callback is registered, so the poll delivers nothing and
    // returns 0.
    if (!deliversOnInterrupt()) {
        return 0;
    }
    return deliverReadyCompletion(core, readyCallbackSlot, readyArgument);
}

void GuestInterruptLibcd::readLanded(Core& core, const StockReadLanding& landing, unsigned char mode) {
    // The completion is raised only when landings are flagged for it and a callback slot is set.
    if (raiseOnLanding && deliversOnInterrupt()) {
        raiseStockReadCompletion(core, landing.lba, landing.sectors, mode, landingTiming);
    }
}

}  // namespace psx::cd
