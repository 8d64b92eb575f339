/*
 * Keeps the CD controller's owed-completion hold set for this object's lifetime, but only when
 * devices are attached and no hold is set yet; the destructor clears it and then services the CDC
 * at once.
 */
#include "psx/cd/OwedCompletionHold.h"

#include "psx/cd/CdController.h"
#include "psx/core/Core.h"
#include "psx/frame/Timing.h"

namespace psx::cd {

OwedCompletionHold::OwedCompletionHold(Core& core) {
    const psx::core::MachineDevices& devices = core.devices;
    // An already held controller leaves both pointers null, so the destructor does nothing.
    if (!devices.attached() || devices.cdController->owedCompletionHeld()) {
        return;
    }
    controller_ = devices.cdController;
    timing_ = devices.timing;
    controller_->setOwedCompletionHold(true);
}

OwedCompletionHold::~OwedCompletionHold() {
    if (controller_ == nullptr) {
        return;
    }
    controller_->setOwedCompletionHold(false);
    timing_->serviceCdc();
}

}  // namespace psx::cd
