#pragma once

#include "psx/core/GuestStore.h"

class Core;

namespace psx::debug {

// A developer's watch over guest stores to one address range, armed from the
// settings. The diagnostics issue fills it in; until then it stays unarmed.
class StoreWatch {
public:
    void configure() {}
    bool armed() const { return false; }
    void observe(Core&, GuestStore) {}
};

}  // namespace psx::debug
