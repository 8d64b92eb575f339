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
    // A new logic frame's attribution begins with the frame's first present.
    void resetIfNewFrame(unsigned) {}

    // The title's packet pool is read again before the next tracked store.
    bool poolStale = true;
};
