#pragma once

#include <cstdint>
#include <string>
#include <string_view>

class Core;

namespace psx::game {

// What the title's start-up code would compute, read symbolically from its
// first instructions: the .bss span it clears, where the stack top and the
// stack size come from, the heap base, gp and the routine it calls first.
struct Crt0Scan {
    // The pieces the plan needs; a refused scan names those it lacks.
    struct Resolved {
        bool bssZeroLo = false;
        bool bssZeroHi = false;
        bool stackTopBase = false;
        bool stackBias = false;
        bool stackTopBase2 = false;
        bool heapBase = false;
        bool gp = false;
        bool libcInit = false;
        bool prologue = false;
    };

    static constexpr int kScanLimit = 96;

    // Scans guest words from the entry pc through the machine's loads.
    static Crt0Scan read(Core& core, unsigned entryPc);

    // The unresolved pieces, comma-separated in a fixed order; empty when none.
    std::string unresolved() const;

    std::string_view stopReason = "scan limit";  // "scan limit", "jr", "break" or "jal (libcInit)"
    std::int32_t instructions = 0;               // zero words included
    std::int32_t zeroWords = 0;
    std::uint32_t bssLow = 0;
    std::uint32_t bssHigh = 0;
    std::uint32_t stackTopWord = 0;  // address of the word the stack top is loaded from
    std::int32_t stackBias = 0;
    std::uint32_t stackSizeWord = 0;  // address of the word the stack size is loaded from
    std::uint32_t heapBase = 0;       // the raw constant
    std::uint32_t gp = 0;
    std::uint32_t libcInit = 0;
    std::uint32_t heapSizeStore = 0;
    std::uint32_t heapBaseStore = 0;
    Resolved resolved;
    bool heapSizeStorePresent = false;
    bool heapBaseStorePresent = false;
    bool a1Live = false;         // a1 holds the computed heap size at the call
    bool a0Bump = false;         // the call's delay slot adds 4 to a0
    bool initHeapThunk = false;  // the called routine is the BIOS InitHeap thunk
};

}  // namespace psx::game
