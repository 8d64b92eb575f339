#pragma once

class Core;

namespace psx::cd {

// The title's copy of the console SDK's CD library, served natively. This is
// what the HLE interrupt poll asks of it; the CD library service fills in the
// routines and the rest of its operations.
class StockLibcd {
public:
    virtual ~StockLibcd() = default;
    // Whether the library's data-ready callbacks are delivered from the guest's CD interrupt.
    virtual bool deliversOnInterrupt() const { return false; }
    // Delivers a due data-ready callback from the interrupt poll; 3 when the
    // callback's run did not end normally (the poll then stops).
    virtual int deliverOnInterrupt(Core&) { return 0; }
};

}  // namespace psx::cd
