#pragma once

#include "psx/core/GuestSpan.h"

class Core;

// Ordering-table attribution: which guest function stored the words of the
// title's packet pool. Its diagnostics issue fills it in.
class OtAttr {
public:
    bool armed() const { return false; }
    static void trackStoreSlow(Core*, GuestSpan) {}
    // Counts a perspective transform for the running guest function; called
    // by the GTE bridge after every RTPS and RTPT.
    static void trackGte(Core*) {}
};
