#pragma once

#include "psx/cd/StockLibcd.h"

namespace psx::cd {

// The CD library of a title whose data-ready callbacks come from the guest's
// own CD interrupt: the interrupt poll delivers them, a stream read only has
// the controller serviced, and a native read may owe the controller's
// completion so that the guest's interrupt path sees it land.
class GuestInterruptLibcd : public StockLibcd {
public:
    void pumpStream(Core& core, int budget) override;
    bool deliversOnInterrupt() const override { return readyCallbackSlot != 0; }
    int deliverOnInterrupt(Core& core) override;
    void readStarted(Core&) override {}
    void readLanded(Core& core, const StockReadLanding& landing, unsigned char mode) override;
};

}  // namespace psx::cd
