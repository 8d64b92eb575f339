#pragma once

#include <cstdint>

#include "psx/core/GuestAddressRange.h"
#include "psx/core/GuestStore.h"
#include "psx/core/memory_map.h"

class Core;

namespace psx::debug {

// Who writes a piece of guest memory: every guest store whose physical
// address falls into one range is counted, and the first few are logged on
// "cw" with the writer's pc, ra and sp. It sits on the path of every store,
// so an unarmed watch costs one test and an armed one two comparisons for a
// store outside its range. Armed from ORVANTA_CW when its Core is built, or
// by the watch verb.
class StoreWatch {
public:
    // The hit limit and flags from the settings, then the configured range if any.
    void configure();
    // Watches [begin, end) as physical addresses; {0, 0} turns the watch off.
    void arm(psx::core::GuestAddressRange range);

    bool armed() const { return hi_ != 0; }
    void observe(Core& core, psx::core::GuestStore store) {
        const std::uint32_t physical = psx::core::physicalOf(store.address);
        if (physical >= lo_ && physical < hi_) {
            hit(core, store);
        }
    }
    std::uint32_t hits() const { return hits_; }

private:
    void hit(Core& core, psx::core::GuestStore store);

    std::uint32_t lo_ = 0;
    std::uint32_t hi_ = 0;  // exclusive; 0 while off
    std::uint32_t hits_ = 0;
    std::uint32_t maxHits_ = 0;  // stores logged; 0 logs all
    bool dumpRegisters_ = false;
    bool backtrace_ = false;
};

// An address as the watch shows it: main RAM and its mirrors in the cached
// segment, everything else (scratchpad, devices, BIOS) physical.
std::uint32_t kseg0Address(std::uint32_t address);

}  // namespace psx::debug
