#pragma once

#include <cstdint>

#include "psx/debug/OtAttr.h"

// The packet attribution's tables as its tests read and set them.
struct OtAttrProbe {
    OtAttr& attribution;

    std::uint32_t spanCount() const { return attribution.spanCount; }
    std::uint32_t spanOverflow() const { return attribution.spanOverflow; }
    bool spansSorted() const { return attribution.spansSorted; }
    std::uint32_t watchWordsUsed() const { return attribution.watchWordsUsed; }
    std::uint32_t& fnStatCount() { return attribution.fnStatCount; }
};
