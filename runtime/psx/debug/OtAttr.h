#pragma once

#include "psx/core/GuestSpan.h"

class Core;

// Ordering-table attribution: which guest function stored the words of the
// title's packet pool. Its diagnostics issue fills it in.
class OtAttr {
public:
    bool armed() const { return false; }
    static void trackStoreSlow(Core*, GuestSpan) {}
};
