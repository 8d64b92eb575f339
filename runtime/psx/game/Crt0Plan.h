#pragma once

#include <cstdint>

#include "keplin/log.h"
#include "psx/game/Crt0Scan.h"

namespace psx::game {

// The start-up plan and boot log here, so a refusal and the boot that follows it share one channel.
inline constinit const keplin::Channel kCrt0Channel{"crt0"};

// What the native start-up does in place of the title's crt0: clear .bss,
// store the heap words, set gp, sp, fp, a0 and a1, and call libcInit.
struct Crt0Plan {
    bool ok = false;
    std::uint32_t bssLow = 0;
    std::uint32_t bssHigh = 0;
    std::uint32_t sp = 0;  // fp too
    std::uint32_t gp = 0;
    std::uint32_t a0 = 0;  // the heap base as the library receives it
    std::uint32_t a1 = 0;  // the heap size
    std::uint32_t libcInit = 0;
    bool heapSizeStorePresent = false;
    std::uint32_t heapSizeStore = 0;
    bool heapBaseStorePresent = false;
    std::uint32_t heapBaseStore = 0;
    std::uint32_t heapBase = 0;  // physical
};

// Turns a scan and the current guest words at its stack-top and stack-size
// addresses into a plan; a refusal logs why on "crt0" (each line prefixed
// with name) and is not ok.
Crt0Plan planCrt0(const Crt0Scan& scan, unsigned stackTopWord, unsigned stackSizeWord, const char* name);

}  // namespace psx::game
